// How the host's registration layer finds a tool's description: an explicit
// "description" keyword wins, else the first line of the documentation string.
#include "ops.hpp"

namespace roster {
namespace {

constinit vx::Key description_key{"description"}, doc_name{"__doc__"};

// Index of the first line break, with the same breaks as str.splitlines.
Py_ssize_t first_line_break(nb::handle text) {
    Py_ssize_t n = vx::str_len(text);
    int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (Py_UNICODE_ISLINEBREAK(PyUnicode_READ(kind, data, i)))
            return i;
    }
    return n;
}

}  // namespace

nb::object extract_description(nb::object fn, nb::object kwargs) {
    vx::expect_dict(kwargs, "kwargs");
    nb::object given = vx::get(kwargs, description_key);
    if (vx::truth(given))
        return vx::is_str(given) ? given : nb::str(given);

    PyObject* raw = nullptr;
    if (PyObject_GetOptionalAttr(fn.ptr(), doc_name.ptr(), &raw) < 0)
        vx::rethrow();
    nb::object doc = nb::steal(raw);
    // Only a real text counts as documentation.
    if (!doc.is_valid() || !vx::is_str(doc) || vx::str_len(doc) == 0)
        return nb::none();
    nb::str text = vx::strip(doc);
    nb::str first = vx::strip(vx::slice(text, 0, first_line_break(text)));
    if (vx::str_len(first) == 0)
        return nb::none();
    return first;
}

}  // namespace roster
