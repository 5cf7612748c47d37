// Raising Python exceptions from C++: each sets the Python error and unwinds
// to nanobind, which hands it to the caller unchanged.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

// An exception of `type` with a fixed message.
[[noreturn]] void raise(PyObject* type, const char* message);
// An exception of `type` whose message is built printf-style, as
// PyErr_Format builds it (%s, %d, %zd, %S, %R, %U ...).
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);
// An exception of `type` whose message is a str object.
[[noreturn]] void raise_str(PyObject* type, nb::handle message);
// An exception instance made elsewhere (a host class's error); anything
// else is the interpreter's TypeError for raising a non-exception.
[[noreturn]] void raise_instance(nb::handle error);

[[noreturn]] void raise_value(const char* message);
[[noreturn]] void raise_type(const char* message);
[[noreturn]] void raise_runtime(const char* message);
[[noreturn]] void raise_key(nb::handle key);
// An ordinary error (an Exception): interrupts and exits are not, and are
// never caught to be turned into a result.
inline bool is_ordinary(const nb::python_error& error) {
    return error.matches(PyExc_Exception);
}

// Rethrows the pending Python error (after a failed C API call).
[[noreturn]] void rethrow();
// Drops the pending Python error when it is an ordinary one; rethrows an
// interrupt or an exit.
void drop_ordinary_error();

// The C API's "new reference or null" convention: the result owned, or the
// pending error rethrown.
inline nb::object checked(PyObject* result) {
    if (!result)
        rethrow();
    return nb::steal(result);
}

}  // namespace vx
