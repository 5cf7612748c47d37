#include "vexlor/common.hpp"

namespace vx {

void rethrow() {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw nb::python_error();
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

void raise_value(const char* message) { raise(PyExc_ValueError, message); }
void raise_type(const char* message) { raise(PyExc_TypeError, message); }
void raise_runtime(const char* message) { raise(PyExc_RuntimeError, message); }

void raise_key(nb::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    throw nb::python_error();
}

void raise_wrong_kind(const char* param, const char* expected, nb::handle got) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 param, expected, Py_TYPE(got.ptr())->tp_name);
    throw nb::python_error();
}

void expect_exact(nb::handle value, PyTypeObject* type, const char* param, const char* expected,
                  bool none_ok) {
    if (Py_TYPE(value.ptr()) == type)
        return;
    if (none_ok && value.is_none())
        return;
    raise_wrong_kind(param, expected, value);
}

}  // namespace vx
