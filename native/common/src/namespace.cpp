#include "vexlor/common.hpp"

namespace vx {
namespace {
// The module this extension defines; each extension links its own copy of
// the toolkit, so this is per module. Kept alive for the process lifetime.
PyObject* g_module = nullptr;
PyObject* g_dict = nullptr;
}  // namespace

void init_module(nb::module_ m) {
    g_module = m.inc_ref().ptr();
    g_dict = PyModule_GetDict(g_module);  // borrowed, lives with the module
}

nb::module_ module() { return nb::borrow<nb::module_>(g_module); }

nb::object global(const char* name) {
    PyObject* v = PyDict_GetItemString(g_dict, name);  // borrowed
    if (v)
        return nb::borrow(v);
    if (PyErr_Occurred())
        rethrow();
    PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name);
    rethrow();
}

void set_global(const char* name, nb::handle value) {
    if (PyDict_SetItemString(g_dict, name, value.ptr()) != 0)
        rethrow();
}

nb::object import_module(const char* dotted) {
    PyObject* m = PyImport_ImportModule(dotted);
    if (!m)
        rethrow();
    return nb::steal(m);
}

nb::object bind_module(const char* local, const char* dotted) {
    nb::object m = import_module(dotted);
    set_global(local, m);
    return m;
}

nb::object bind_name(const char* local, const char* dotted, const char* name) {
    nb::object m = import_module(dotted);
    PyObject* v = PyObject_GetAttrString(m.ptr(), name);
    if (!v) {
        // Same failure as "from dotted import name".
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%.200s' from '%.200s'", name, dotted);
        rethrow();
    }
    nb::object obj = nb::steal(v);
    set_global(local, obj);
    return obj;
}

nb::object bind_value(const char* local, nb::handle value) {
    set_global(local, value);
    return nb::borrow(value);
}

nb::object builtin(const char* name) {
    static PyObject* builtins = nullptr;
    if (!builtins) {
        builtins = PyImport_ImportModule("builtins");
        if (!builtins)
            rethrow();
    }
    PyObject* v = PyObject_GetAttrString(builtins, name);
    if (!v)
        rethrow();
    return nb::steal(v);
}

}  // namespace vx
