// Small reading helpers of the plan core: shared read-only defaults, and
// unpacking a fixed number of items as the interpreter does it, for results
// that a host or a replaced operation may hand back as any iterable.
#include "keys.hpp"

namespace blueprint {

nb::handle nothing_to_iterate() {
    static nb::handle empty = nb::tuple().release();
    return empty;
}

nb::handle nothing_to_look_up() {
    static nb::handle empty = vx::mapping_proxy(nb::dict()).release();
    return empty;
}

void unpack(nb::handle value, nb::object* out, size_t count) {
    PyObject* it = PyObject_GetIter(value.ptr());
    if (!it) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            vx::raise_format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                             Py_TYPE(value.ptr())->tp_name);
        }
        vx::rethrow();
    }
    nb::object iterator = nb::steal(it);
    for (size_t i = 0; i < count; ++i) {
        PyObject* item = PyIter_Next(iterator.ptr());
        if (!item) {
            if (PyErr_Occurred())
                vx::rethrow();
            vx::raise_format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", count, i);
        }
        out[i] = nb::steal(item);
    }
    nb::object extra = nb::steal(PyIter_Next(iterator.ptr()));
    if (extra.is_valid())
        vx::raise_format(PyExc_ValueError, "too many values to unpack (expected %zu)", count);
    if (PyErr_Occurred())
        vx::rethrow();
}

}  // namespace blueprint
