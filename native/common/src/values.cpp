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

nb::object py_int(long long v) {
    PyObject* r = PyLong_FromLongLong(v);
    if (!r)
        rethrow();
    return nb::steal(r);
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

nb::object get(nb::handle mapping, nb::handle key, nb::handle fallback) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = nullptr;
        int r = PyDict_GetItemRef(mapping.ptr(), key.ptr(), &v);
        if (r < 0)
            rethrow();
        return r ? nb::steal(v) : nb::borrow(fallback);
    }
    return mapping.attr("get")(key, fallback);
}

nb::object get(nb::handle mapping, const char* key, nb::handle fallback) {
    return get(mapping, lit(key), fallback);
}

nb::object item(nb::handle mapping, const char* key) { return item(mapping, lit(key)); }

nb::object item(nb::handle mapping, nb::handle key) {
    PyObject* v = PyObject_GetItem(mapping.ptr(), key.ptr());
    if (!v)
        rethrow();
    return nb::steal(v);
}

nb::object path_join(nb::handle base, nb::handle part) {
    PyObject* r = PyNumber_TrueDivide(base.ptr(), part.ptr());
    if (!r)
        rethrow();
    return nb::steal(r);
}

bool has_key(nb::handle mapping, nb::handle key) {
    int r = PySequence_Contains(mapping.ptr(), key.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

nb::list sorted(nb::handle iterable) {
    PyObject* l = PySequence_List(iterable.ptr());
    if (!l)
        rethrow();
    nb::list out = nb::steal<nb::list>(l);
    if (PyList_Sort(l) != 0)
        rethrow();
    return out;
}

nb::list to_list(nb::handle iterable) {
    PyObject* l = PySequence_List(iterable.ptr());
    if (!l)
        rethrow();
    return nb::steal<nb::list>(l);
}

nb::set make_set(nb::handle iterable) {
    PyObject* s = PySet_New(iterable.ptr());
    if (!s)
        rethrow();
    return nb::steal<nb::set>(s);
}

nb::list items(nb::handle mapping) { return to_list(mapping.attr("items")()); }

void close_quietly(nb::handle obj) {
    try {
        obj.attr("close")();
    } catch (nb::python_error&) {
    }
}

}  // namespace vx
