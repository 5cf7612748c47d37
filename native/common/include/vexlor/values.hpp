// Python values: kinds, truth, numbers, comparison.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

inline bool is_none(nb::handle v) { return v.is_none(); }
inline bool is_str(nb::handle v) { return PyUnicode_Check(v.ptr()); }  // subtypes too
inline bool is_exact_str(nb::handle v) { return PyUnicode_CheckExact(v.ptr()); }
inline bool is_dict(nb::handle v) { return PyDict_Check(v.ptr()); }
inline bool is_list(nb::handle v) { return PyList_Check(v.ptr()); }
inline bool is_int(nb::handle v) { return PyLong_Check(v.ptr()); }
inline bool is_bool(nb::handle v) { return PyBool_Check(v.ptr()); }

// Python truth value of an object (may run the object's __bool__/__len__).
bool truth(nb::handle v);
// An int (bool included) as Py_ssize_t, raising OverflowError beyond the C
// range, like operator.index.
Py_ssize_t as_index(nb::handle v);
nb::object py_int(long long v);
inline nb::object py_bool(bool v) { return nb::borrow(v ? Py_True : Py_False); }
// An integer argument read as int() reads a number: an int as it is (a bool
// or another int subclass too), any other number through __index__, else
// truncated toward zero through __int__; anything else is the argument-kind
// error of `param` (expected "int").
nb::object integer_arg(nb::handle value, const char* param);
// The same, always a plain int: a bool or an int subclass gives its value.
nb::object plain_integer_arg(nb::handle value, const char* param);

// Equality and ordering with Python semantics.
bool equal(nb::handle a, nb::handle b);
bool less(nb::handle a, nb::handle b);
// len(obj)
Py_ssize_t length(nb::handle v);

// obj.close(), ignoring its ordinary failure: for cleanup once the outcome is
// known, so that closing never hides the error or result that matters. An
// interrupt goes on.
void close_quietly(nb::handle obj);

}  // namespace vx
