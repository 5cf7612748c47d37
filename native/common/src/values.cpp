/*
 * Wrappers around host object protocols that return C values and turn the host's error signal into
 * a thrown exception. Each checks the sentinel its C API uses: either a negative result, or -1
 * together with a pending error.
 */
#include "vexlor/common.hpp"

namespace vx {

bool truth(nb::handle v) {
    int r = PyObject_IsTrue(v.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

Py_ssize_t as_index(nb::handle v) {
    // A value outside the range of Py_ssize_t raises OverflowError.
    Py_ssize_t r = PyNumber_AsSsize_t(v.ptr(), PyExc_OverflowError);
    if (r == -1 && PyErr_Occurred())
        rethrow();
    return r;
}

nb::object py_int(long long v) { return checked(PyLong_FromLongLong(v)); }

nb::object plain_integer_arg(nb::handle value, const char* param) {
    PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
    // __index__ is tried first, then __int__, which may truncate a float (3.7 gives 3). A value
    // with neither gets the wrong-kind error naming param.
    if (number && number->nb_index)
        return checked(PyNumber_Index(value.ptr()));
    if (number && number->nb_int)
        return checked(PyNumber_Long(value.ptr()));
    raise_wrong_kind(param, "int", value);
}

nb::object integer_arg(nb::handle value, const char* param) {
    if (is_int(value))
        return nb::borrow(value);
    return plain_integer_arg(value, param);
}

bool equal(nb::handle a, nb::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0)
        rethrow();
    return r == 1;
}

bool less(nb::handle a, nb::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0)
        rethrow();
    return r == 1;
}

Py_ssize_t length(nb::handle v) {
    Py_ssize_t n = PyObject_Length(v.ptr());
    if (n < 0)
        rethrow();
    return n;
}

void close_quietly(nb::handle obj) {
    static Key close_name{"close"};
    PyObject* args[] = {obj.ptr()};
    // close() is called and its result discarded.
    PyObject* r = PyObject_VectorcallMethod(close_name.ptr(), args, 1, nullptr);
    if (r)
        Py_DECREF(r);
    else
        drop_ordinary_error();
}

}  // namespace vx
