#include "vexlor/common.hpp"

namespace vx {
namespace {

PyObject* unicodedata_normalize() {
    static PyObject* fn = nullptr;
    if (!fn) {
        PyObject* mod = PyImport_ImportModule("unicodedata");
        if (!mod)
            rethrow();
        fn = PyObject_GetAttrString(mod, "normalize");
        Py_DECREF(mod);
        if (!fn)
            rethrow();
    }
    return fn;
}

nb::str call_str_method(nb::handle s, const char* method) {
    PyObject* r = PyObject_CallMethod(s.ptr(), method, nullptr);
    if (!r)
        rethrow();
    return nb::steal<nb::str>(r);
}

}  // namespace

nb::str lit(std::string_view utf8) {
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), (Py_ssize_t)utf8.size(), "strict");
    if (!s)
        rethrow();
    return nb::steal<nb::str>(s);
}

std::string_view utf8(nb::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p)
        rethrow();
    return {p, (size_t)n};
}

nb::str nfkc(nb::handle s) {
    static PyObject* form = PyUnicode_InternFromString("NFKC");
    PyObject* r = PyObject_CallFunctionObjArgs(unicodedata_normalize(), form, s.ptr(), nullptr);
    if (!r)
        rethrow();
    return nb::steal<nb::str>(r);
}

nb::str casefold(nb::handle s) { return call_str_method(s, "casefold"); }
nb::str lower(nb::handle s) { return call_str_method(s, "lower"); }
nb::str strip(nb::handle s) { return call_str_method(s, "strip"); }

nb::str fold(nb::handle s) { return strip(casefold(nfkc(s))); }

bool is_blank(nb::handle s) { return str_len(strip(s)) == 0; }

Py_ssize_t str_len(nb::handle s) {
    Py_ssize_t n = PyUnicode_GetLength(s.ptr());
    if (n < 0)
        rethrow();
    return n;
}

Py_ssize_t find(nb::handle s, nb::handle needle, Py_ssize_t start, Py_ssize_t end) {
    Py_ssize_t r = PyUnicode_Find(s.ptr(), needle.ptr(), start, end, 1);
    if (r == -2)
        rethrow();
    return r;
}

bool contains(nb::handle s, nb::handle needle) {
    int r = PyUnicode_Contains(s.ptr(), needle.ptr());
    if (r < 0)
        rethrow();
    return r == 1;
}

bool tail_match(nb::handle s, nb::handle affix, int direction) {
    Py_ssize_t r = PyUnicode_Tailmatch(s.ptr(), affix.ptr(), 0, PY_SSIZE_T_MAX, direction);
    if (r < 0)
        rethrow();
    return r == 1;
}

nb::str slice(nb::handle s, Py_ssize_t start, Py_ssize_t end) {
    Py_ssize_t n = str_len(s);
    if (start < 0)
        start = 0;
    if (end > n)
        end = n;
    if (end < start)
        end = start;
    PyObject* r = PyUnicode_Substring(s.ptr(), start, end);
    if (!r)
        rethrow();
    return nb::steal<nb::str>(r);
}

bool str_equal(nb::handle a, nb::handle b) {
    if (PyUnicode_Check(a.ptr()) && PyUnicode_Check(b.ptr()))
        return PyUnicode_Compare(a.ptr(), b.ptr()) == 0;
    return equal(a, b);
}

nb::str concat(std::initializer_list<nb::handle> parts) {
    nb::list items;
    for (nb::handle p : parts)
        items.append(p);
    return join(std::string_view(""), items);
}

nb::str join(nb::handle sep, nb::handle iterable) {
    PyObject* r = PyUnicode_Join(sep.ptr(), iterable.ptr());
    if (!r)
        rethrow();
    return nb::steal<nb::str>(r);
}

nb::str join(std::string_view sep, nb::handle iterable) { return join(lit(sep), iterable); }

Py_UCS4 char_at(nb::handle s, Py_ssize_t i) {
    Py_UCS4 c = PyUnicode_ReadChar(s.ptr(), i);
    if (c == (Py_UCS4)-1 && PyErr_Occurred())
        rethrow();
    return c;
}

nb::object compile(std::string_view pattern, long flags) {
    static PyObject* re_compile = nullptr;
    if (!re_compile) {
        PyObject* mod = PyImport_ImportModule("re");
        if (!mod)
            rethrow();
        re_compile = PyObject_GetAttrString(mod, "compile");
        Py_DECREF(mod);
        if (!re_compile)
            rethrow();
    }
    nb::str p = lit(pattern);
    PyObject* r = PyObject_CallFunction(re_compile, "Ol", p.ptr(), flags);
    if (!r)
        rethrow();
    return nb::steal(r);
}

long re_flag(const char* name) {
    nb::object re = import_module("re");
    return PyLong_AsLong(re.attr(name).ptr());
}

}  // namespace vx
