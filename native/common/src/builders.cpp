#include "vexlor/common.hpp"

namespace vx {

nb::dict make_dict(std::initializer_list<Entry> entries) {
    nb::dict d;
    for (const Entry& e : entries)
        if (PyDict_SetItem(d.ptr(), e.key.ptr(), e.value.ptr()) != 0)
            rethrow();
    return d;
}

nb::list make_list(std::initializer_list<nb::handle> items) {
    nb::list l = nb::steal<nb::list>(checked(PyList_New((Py_ssize_t)items.size())).release());
    Py_ssize_t i = 0;
    for (nb::handle h : items)
        PyList_SET_ITEM(l.ptr(), i++, h.inc_ref().ptr());
    return l;
}

nb::tuple make_tuple(std::initializer_list<nb::handle> items) {
    nb::tuple t = nb::steal<nb::tuple>(checked(PyTuple_New((Py_ssize_t)items.size())).release());
    Py_ssize_t i = 0;
    for (nb::handle h : items)
        PyTuple_SET_ITEM(t.ptr(), i++, h.inc_ref().ptr());
    return t;
}

nb::list str_list(std::initializer_list<std::string_view> items) {
    nb::list l;
    for (std::string_view s : items)
        l.append(lit(s));
    return l;
}

nb::tuple str_tuple(std::initializer_list<std::string_view> items) {
    nb::tuple t = nb::steal<nb::tuple>(checked(PyTuple_New((Py_ssize_t)items.size())).release());
    Py_ssize_t i = 0;
    for (std::string_view s : items)
        PyTuple_SET_ITEM(t.ptr(), i++, lit(s).release().ptr());
    return t;
}

nb::object mapping_proxy(nb::handle d) { return checked(PyDictProxy_New(d.ptr())); }

nb::object frozen_set(nb::handle iterable) { return checked(PyFrozenSet_New(iterable.ptr())); }

}  // namespace vx
