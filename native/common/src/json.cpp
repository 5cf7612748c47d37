#include "vexlor/common.hpp"

namespace vx {

nb::str compact_json(nb::handle obj) {
    static PyObject* dumps = nullptr;
    static PyObject* kwargs = nullptr;
    if (!dumps) {
        PyObject* mod = PyImport_ImportModule("json");
        if (!mod)
            rethrow();
        dumps = PyObject_GetAttrString(mod, "dumps");
        Py_DECREF(mod);
        if (!dumps)
            rethrow();
        kwargs = Py_BuildValue("{s:O,s:(ss)}", "ensure_ascii", Py_False, "separators", ",", ":");
        if (!kwargs)
            rethrow();
    }
    PyObject* args = PyTuple_Pack(1, obj.ptr());
    if (!args)
        rethrow();
    PyObject* r = PyObject_Call(dumps, args, kwargs);
    Py_DECREF(args);
    if (!r)
        rethrow();
    return nb::steal<nb::str>(r);
}

Py_ssize_t compact_json_size(nb::handle obj) {
    nb::str text = compact_json(obj);
    PyObject* s = text.ptr();
    Py_ssize_t n = PyUnicode_GetLength(s);
    int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    Py_ssize_t bytes = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

}  // namespace vx
