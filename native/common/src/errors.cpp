/*
 * Helpers that set a host exception and then throw nb::python_error, so the C++ stack unwinds and
 * nanobind hands the pending error back to the host. rethrow turns an error that is already set
 * into that throw. The raise variants set the error first, from a C string, a format, a str object
 * or an exception instance.
 */
#include "vexlor/common.hpp"

#include <cstdarg>

namespace vx {

void rethrow() {
    // Throwing with no error set would leave nanobind nothing to report, so a SystemError is
    // supplied.
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw nb::python_error();
}

void drop_ordinary_error() {
    // This needs an error to be set already. Only Exception subclasses are cleared; others, such
    // as KeyboardInterrupt or SystemExit, propagate.
    if (!PyErr_ExceptionMatches(PyExc_Exception))
        rethrow();
    PyErr_Clear();
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

void raise_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyErr_FormatV(type, format, args);
    va_end(args);
    throw nb::python_error();
}

void raise_str(PyObject* type, nb::handle message) {
    PyErr_SetObject(type, message.ptr());
    throw nb::python_error();
}

void raise_instance(nb::handle error) {
    if (!PyExceptionInstance_Check(error.ptr()))
        raise(PyExc_TypeError, "exceptions must derive from BaseException");
    // Passing the instance together with its own type makes the host raise that instance as it is,
    // instead of building a new one.
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    throw nb::python_error();
}

void raise_value(const char* message) { raise(PyExc_ValueError, message); }
void raise_type(const char* message) { raise(PyExc_TypeError, message); }
void raise_runtime(const char* message) { raise(PyExc_RuntimeError, message); }

void raise_key(nb::handle key) {
    // A tuple key would be unpacked into the exception's arguments.
    PyObject* args = PyTuple_Pack(1, key.ptr());
    // If packing fails, a MemoryError is already set.
    if (!args)
        rethrow();
    PyErr_SetObject(PyExc_KeyError, args);
    Py_DECREF(args);
    throw nb::python_error();
}

}  // namespace vx
