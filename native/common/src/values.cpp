#include "vexlor/common.hpp"

namespace vx {

bool truth(nb::handle v) {
    int r = PyObject_IsTrue(v.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

Py_ssize_t as_index(nb::handle v) {
    Py_ssize_t r = PyNumber_AsSsize_t(v.ptr(), PyExc_OverflowError);
    if (r == -1 && PyErr_Occurred())
        rethrow();
    return r;
}

nb::object py_int(long long v) { return checked(PyLong_FromLongLong(v)); }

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

nb::object get(nb::handle mapping, nb::handle key, nb::handle fallback) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = nullptr;
        int r = PyDict_GetItemRef(mapping.ptr(), key.ptr(), &v);
        if (r < 0)
            rethrow();
        return r ? nb::steal(v) : nb::borrow(fallback);
    }
    static Key get_name{"get"};
    PyObject* args[] = {mapping.ptr(), key.ptr(), fallback.ptr()};
    return checked(PyObject_VectorcallMethod(get_name.ptr(), args, 3, nullptr));
}

nb::object item(nb::handle mapping, nb::handle key) { return checked(PyObject_GetItem(mapping.ptr(), key.ptr())); }

bool contains(nb::handle container, nb::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

nb::object head(nb::handle sequence, Py_ssize_t n) {
    return checked(PySequence_GetSlice(sequence.ptr(), 0, n));
}

nb::list sorted(nb::handle iterable) {
    nb::list out = to_list(iterable);
    if (PyList_Sort(out.ptr()) != 0)
        rethrow();
    return out;
}

nb::list to_list(nb::handle iterable) { return nb::steal<nb::list>(checked(PySequence_List(iterable.ptr())).release()); }

nb::set make_set(nb::handle iterable) { return nb::steal<nb::set>(checked(PySet_New(iterable.ptr())).release()); }

void set_add(nb::handle set, nb::handle value) {
    if (PySet_Add(set.ptr(), value.ptr()) != 0)
        rethrow();
}

void close_quietly(nb::handle obj) {
    static Key close_name{"close"};
    PyObject* args[] = {obj.ptr()};
    PyObject* r = PyObject_VectorcallMethod(close_name.ptr(), args, 1, nullptr);
    if (r)
        Py_DECREF(r);
    else
        PyErr_Clear();
}

}  // namespace vx
