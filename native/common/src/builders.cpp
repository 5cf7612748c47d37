#include "vexlor/common.hpp"

namespace vx {

nb::dict make_dict(std::initializer_list<Entry> entries) {
    nb::dict d;
    for (const Entry& e : entries)
        if (PyDict_SetItemString(d.ptr(), e.key, e.value.ptr()) != 0)
            rethrow();
    return d;
}

nb::list make_list(std::initializer_list<nb::handle> items) {
    nb::list l;
    for (nb::handle h : items)
        l.append(h);
    return l;
}

nb::list str_list(std::initializer_list<std::string_view> items) {
    nb::list l;
    for (std::string_view s : items)
        l.append(lit(s));
    return l;
}

nb::object mapping_proxy(nb::handle d) {
    PyObject* r = PyDictProxy_New(d.ptr());
    if (!r)
        rethrow();
    return nb::steal(r);
}

nb::object frozen_set(nb::handle iterable) {
    PyObject* r = PyFrozenSet_New(iterable.ptr());
    if (!r)
        rethrow();
    return nb::steal(r);
}

nb::tuple make_tuple(std::initializer_list<nb::handle> items) {
    PyObject* t = PyTuple_New((Py_ssize_t)items.size());
    if (!t)
        rethrow();
    Py_ssize_t i = 0;
    for (nb::handle h : items)
        PyTuple_SET_ITEM(t, i++, h.inc_ref().ptr());
    return nb::steal<nb::tuple>(t);
}

nb::tuple str_tuple(std::initializer_list<std::string_view> items) {
    PyObject* t = PyTuple_New((Py_ssize_t)items.size());
    if (!t)
        rethrow();
    Py_ssize_t i = 0;
    for (std::string_view s : items)
        PyTuple_SET_ITEM(t, i++, lit(s).release().ptr());
    return nb::steal<nb::tuple>(t);
}

}  // namespace vx
