/*
 * Raises the interpreter's argument-kind TypeError, and checks that an argument has exactly the
 * expected type, letting None through only when the caller allows it.
 */
#include "vexlor/args.hpp"

#include "vexlor/common.hpp"

namespace vx {

void raise_wrong_kind(const char* param, const char* expected, nb::handle got) {
    raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", param,
                 expected, Py_TYPE(got.ptr())->tp_name);
}

void expect_exact_slow(nb::handle value, PyTypeObject* type, const char* param, const char* expected,
                       bool none_ok) {
    // Only the exact type passes; a subclass of `type` falls through to the error.
    if (Py_TYPE(value.ptr()) == type)
        return;
    if (none_ok && value.is_none())
        return;
    raise_wrong_kind(param, expected, value);
}

}  // namespace vx
