// The enumeration callback, wrapped so that planning never stops because an
// enumeration failed or could not be made: the platform wrapper turns any
// failure into no values, the component wrapper also hands back a one-line
// summary that tells an expired login from a broken component.
#include "keys.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_limit{"limit"};
constinit vx::Key k_platform_name{"platform_name"};
constinit vx::Key k_summary_separator{": "};
constinit vx::Key k_colon{":"};
constinit vx::Key k_name{"__name__"};
constinit vx::Key k_mapping_name{"Mapping"};
constinit vx::Key k_wrong_kind_head{"TypeError: enum_fn returned "};
constinit vx::Key k_wrong_kind_tail{", not a list of values"};
constinit vx::Key k_unprintable{"<exception str() failed>"};
constexpr long kPlatformLimit = 100;
constexpr long kComponentLimit = 500;
constexpr Py_ssize_t kSummaryLength = 200;

// Only null and the empty text mean "no component table"; any other
// identifier, 0 included, goes to the callback as it is.
bool missing_table(nb::handle table_id) {
    return table_id.is_none() || vx::equal(table_id, k_empty);
}

// The error's text, or a stand-in when its __str__ itself fails: an error
// that cannot be printed is still a failed enumeration, never a failed plan.
nb::str error_text(nb::handle value) {
    try {
        return vx::text_or_empty(value);
    } catch (nb::python_error& failure) {
        if (!vx::is_ordinary(failure))
            throw;
        return nb::borrow<nb::str>(k_unprintable.get());
    }
}

// Class name, ": ", message, cut to 200 characters.
nb::str error_summary(nb::python_error& error) {
    nb::handle value = error.value();
    nb::object name = nb::getattr(value.type(), k_name);
    nb::str message = error_text(value);
    return vx::slice(vx::concat({vx::text_or_empty(name), k_summary_separator, message}), 0, kSummaryLength);
}

void record_failure(nb::handle errors, nb::handle summary) {
    if (!errors.is_none())
        nb::borrow<nb::list>(errors).append(summary);
}

// A text or a mapping is not a list of values: read item by item it would
// turn "栖禾" into the two values 栖 and 禾, or a mapping into its keys. A
// result that cannot be iterated at all (a number, a flag, a plain object)
// is none either.
bool is_not_a_value_list(nb::handle result) {
    PyObject* o = result.ptr();
    if (PyList_Check(o) || PyTuple_Check(o))
        return false;
    if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) || PyDict_Check(o))
        return true;
    if (Py_TYPE(o)->tp_iter == nullptr && !PySequence_Check(o))
        return true;
    nb::object mapping = nb::getattr(vx::import_module("collections.abc"), k_mapping_name);
    const int r = PyObject_IsInstance(o, mapping.ptr());
    if (r < 0)
        vx::rethrow();
    return r == 1;
}

// "TypeError: enum_fn returned str, not a list of values", cut like every summary.
nb::str wrong_kind_summary(nb::handle result) {
    nb::object name = nb::getattr(result.type(), k_name);
    return vx::slice(vx::concat({k_wrong_kind_head, vx::text_or_empty(name), k_wrong_kind_tail}), 0,
                     kSummaryLength);
}

// The values of a result that is a list of values, each as trimmed text,
// blanks dropped; a result of another kind is recorded as a failed call.
nb::list read_values(nb::handle result, nb::handle errors) {
    if (result.is_none())
        return nb::list();
    if (is_not_a_value_list(result)) {
        record_failure(errors, wrong_kind_summary(result));
        return nb::list();
    }
    if (!vx::truth(result))
        return nb::list();
    return vx::stripped_texts(result, vx::text_or_empty);
}

// enum_fn(table_id, field_name, limit=limit), its values read and the first
// occurrences kept. An ordinary error of the call, or of reading what it
// returned (an iterator that breaks off, a value whose text form fails),
// gives no values, its summary appended to `errors` when there is a list for
// it; so does a result that is no list of values.
nb::object enumerate(nb::handle enum_fn, nb::handle table_id, nb::handle field_name, long limit,
                     nb::handle errors) {
    nb::list values;
    try {
        nb::object result = vx::call(enum_fn, {table_id, field_name}, {{k_limit, vx::py_int(limit)}});
        values = read_values(result, errors);
    } catch (nb::python_error& error) {
        if (!vx::is_ordinary(error))
            throw;
        record_failure(errors, error_summary(error));
        return nb::list();
    }
    return op::_deduplicate(values);
}

}  // namespace

nb::object auto_enum_platform_values(nb::handle enum_fn, nb::handle component_table_id) {
    if (enum_fn.is_none() || missing_table(component_table_id))
        return nb::list();
    return enumerate(enum_fn, component_table_id, k_platform_name, kPlatformLimit, nb::none());
}

nb::object auto_enum_component_values(nb::handle enum_fn, nb::handle component_table_id, nb::handle field_name,
                                      nb::handle errors) {
    vx::expect_str(field_name, "field_name");
    vx::expect_list(errors, "errors", true);
    if (enum_fn.is_none() || missing_table(component_table_id) || vx::str_len(field_name) == 0)
        return nb::list();
    return enumerate(enum_fn, component_table_id, field_name, kComponentLimit, errors);
}

// The text before the first ":" names the error class of the summary.
bool is_auth_enum_error(nb::handle error_summary) {
    vx::expect_str(error_summary, "error_summary");
    Py_ssize_t colon = vx::find(error_summary, k_colon);
    nb::str name = vx::strip(colon < 0 ? nb::borrow<nb::str>(error_summary) : vx::slice(error_summary, 0, colon));
    return vx::contains(op::_auth_error_type_names(), name);
}

// Read when asked, so that a rename of the host's classes is followed.
nb::object auth_error_type_names() {
    nb::object exceptions = vx::import_module("vexlor.auth.exceptions");
    nb::object names = nb::set();
    for (const char* cls : {"NotAuthenticatedError", "TokenFetchError"}) {
        vx::set_add(names, nb::getattr(nb::getattr(exceptions, cls), k_name));
    }
    return vx::frozen_set(names);
}

}  // namespace blueprint
