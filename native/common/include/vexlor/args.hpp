// Parameters and their kind checks.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

// A parameter that accepts any object, None included (nanobind refuses None
// for plain nb::arg); kind checks are the operation's own business.
inline auto arg(const char* name) { return nb::arg(name).none(); }

// "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)".
[[noreturn]] void raise_wrong_kind(const char* param, const char* expected, nb::handle got);

// Exact kind checks: a subtype is refused, None only where allowed.
void expect_exact_slow(nb::handle value, PyTypeObject* type, const char* param, const char* expected,
                       bool none_ok);
inline void expect_exact(nb::handle value, PyTypeObject* type, const char* param, const char* expected,
                         bool none_ok = false) {
    if (Py_TYPE(value.ptr()) != type)
        expect_exact_slow(value, type, param, expected, none_ok);
}
inline void expect_str(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyUnicode_Type, param, "str", none_ok);
}
inline void expect_list(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyList_Type, param, "list", none_ok);
}
inline void expect_dict(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyDict_Type, param, "dict", none_ok);
}
inline void expect_set(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PySet_Type, param, "set", none_ok);
}
inline void expect_tuple(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyTuple_Type, param, "tuple", none_ok);
}

}  // namespace vx
