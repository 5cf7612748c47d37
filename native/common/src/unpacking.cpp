/*
 * Unpacks a host value into a fixed count of objects, raising the same errors as Python's own `a,
 * b = value`. An exact tuple of the right size is taken directly. Otherwise unpack_into pulls
 * items one by one from an iterator, while unpack_listed_into first copies the whole value into a
 * tuple and then compares sizes.
 */
#include "vexlor/common.hpp"

namespace vx {
namespace {

[[noreturn]] void too_few(size_t count, size_t got) {
    raise_format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", count, got);
}

[[noreturn]] void too_many(size_t count) {
    raise_format(PyExc_ValueError, "too many values to unpack (expected %zu)", count);
}

// The items of an exact tuple of the right size, taken as they stand.
bool take_tuple(nb::handle value, nb::object* out, size_t count) {
    if (!PyTuple_CheckExact(value.ptr()) || (size_t)PyTuple_GET_SIZE(value.ptr()) != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = nb::borrow(PyTuple_GET_ITEM(value.ptr(), (Py_ssize_t)i));
    return true;
}

}  // namespace

void unpack_into(nb::handle value, nb::object* out, size_t count) {
    if (take_tuple(value, out, count))
        return;
    // A TypeError from GetIter is replaced by Python's unpack message; any other error propagates
    // as it is.
    PyObject* it = PyObject_GetIter(value.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            rethrow();
        PyErr_Clear();
        raise_format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value.ptr())->tp_name);
    }
    nb::object iterator = nb::steal(it);
    for (size_t i = 0; i < count; ++i) {
        PyObject* item = PyIter_Next(it);
        if (!item) {
            if (PyErr_Occurred())
                rethrow();
            too_few(count, i);
        }
        out[i] = nb::steal(item);
    }
    // One more item is fetched only to prove none is left. If there is none and no error is
    // pending, unpacking ends normally.
    nb::object extra = nb::steal(PyIter_Next(it));
    if (extra.is_valid())
        too_many(count);
    if (PyErr_Occurred())
        rethrow();
}

void unpack_listed_into(nb::handle value, nb::object* out, size_t count) {
    if (take_tuple(value, out, count))
        return;
    // The whole value is read before the sizes are compared, so the too-few message can report the
    // exact count received.
    nb::object items = checked(PySequence_Tuple(value.ptr()));
    const size_t got = (size_t)PyTuple_GET_SIZE(items.ptr());
    if (got > count)
        too_many(count);
    if (got < count)
        too_few(count, got);
    for (size_t i = 0; i < count; ++i)
        out[i] = nb::borrow(PyTuple_GET_ITEM(items.ptr(), (Py_ssize_t)i));
}

}  // namespace vx
