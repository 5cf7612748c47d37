// The selection result: the one record every planning path returns, with its
// key order fixed (it is serialized in that order) and its size guarded.
#include "scout.hpp"

namespace scout {
namespace {

bool is_private_key(nb::handle key) {
    return vx::is_str(key) && vx::str_len(key) > 0 && vx::char_at(key, 0) == U'_';
}

// The candidate as written into the record: its public keys in its own order.
// The given candidate is left untouched.
nb::dict public_candidate(nb::handle candidate) {
    nb::dict copy;
    nb::object items = vx::is_dict(candidate) ? nb::object(nb::borrow<nb::dict>(candidate).items())
                                              : candidate.attr("items")();
    for (nb::handle pair : items) {
        nb::object key = pair[0];
        if (!is_private_key(key))
            copy[key] = pair[1];
    }
    return copy;
}

nb::object leading(nb::handle list, nb::handle count) {
    nb::object bounds = nb::steal(PySlice_New(nullptr, count.ptr(), nullptr));
    if (!bounds.is_valid())
        vx::rethrow();
    PyObject* part = PyObject_GetItem(list.ptr(), bounds.ptr());
    if (!part)
        vx::rethrow();
    return nb::steal(part);
}

const char* next_action(nb::handle status, nb::handle missing) {
    if (vx::str_equal(status, vx::lit("candidate_ready")))
        return "get_dataset_guidance";
    if (!missing.is_none() && vx::str_equal(missing, vx::lit("query")))
        return "clarify_query";
    return "clarify_dataset";
}

nb::object build_result(nb::object status, nb::object intent, nb::object slots, nb::object candidates,
                        nb::object missing) {
    vx::expect_str(status, "status");
    vx::expect_str(intent, "intent");
    vx::expect_dict(slots, "slots");
    vx::expect_list(candidates, "candidates");
    vx::expect_str(missing, "missing", /*none_ok=*/true);

    nb::list written;
    for (nb::handle candidate : leading(candidates, vx::global("MAX_CANDIDATES")))
        written.append(public_candidate(candidate));
    nb::list missing_information;
    if (!missing.is_none() && vx::str_len(missing) > 0)
        missing_information.append(missing);

    nb::dict record = vx::make_dict({
        {"contract", vx::global("CONTRACT")},
        {"planner_status", status},
        {"query_execution_allowed", vx::py_bool(false)},
        {"intent", intent},
        {"slots", slots},  // shared with the caller's query semantics, not copied
        {"dataset_candidates", written},
        {"missing_information", missing_information},
        {"next_action", vx::lit(next_action(status, missing))},
    });

    nb::object size = vx::py_int(vx::compact_json_size(record));
    if (vx::less(vx::global("MAX_OUTPUT_BYTES"), size))
        vx::raise_value("planner_output_too_large");
    return record;
}

}  // namespace

void define_result(nb::module_& m) {
    m.def("_result", &build_result, vx::arg("status"), vx::arg("intent"), vx::arg("slots"), vx::arg("candidates"),
          vx::arg("missing"));
}

}  // namespace scout
