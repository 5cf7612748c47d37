// Raising errors whose message or object the installer has built.
#include "fetcher.hpp"

namespace fetcher {

void raise_str(PyObject* type, nb::handle message) {
    PyErr_SetObject(type, message.ptr());
    throw nb::python_error();
}

void raise_instance(nb::handle error) {
    if (!PyExceptionInstance_Check(error.ptr()))
        vx::raise_type("exceptions must derive from BaseException");
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw nb::python_error();
}

}  // namespace fetcher
