#include "vexlor/common.hpp"

namespace vx {
namespace {

// The bound encode method of one compact encoder: the same text as
// json.dumps(obj, ensure_ascii=False, separators=(",", ":")), without a new
// encoder per call.
PyObject* compact_encode() {
    static PyObject* encode = nullptr;
    if (encode)
        return encode;
    static Stdlib encoder_type{"json", "JSONEncoder"};
    nb::object kwargs = checked(Py_BuildValue("{s:O,s:(ss)}", "ensure_ascii", Py_False, "separators", ",", ":"));
    nb::object args = checked(PyTuple_New(0));
    nb::object encoder = checked(PyObject_Call(encoder_type.get().ptr(), args.ptr(), kwargs.ptr()));
    encode = checked(PyObject_GetAttrString(encoder.ptr(), "encode")).release().ptr();
    return encode;
}

}  // namespace

nb::str compact_json(nb::handle obj) {
    PyObject* args[] = {obj.ptr()};
    PyObject* r = PyObject_Vectorcall(compact_encode(), args, 1, nullptr);
    return nb::steal<nb::str>(checked(r).release());
}

namespace {

constexpr int kDeepest = 64;

Py_ssize_t str_size(PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    Py_ssize_t bytes = 2;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            bytes += 2;
        else if (c < 0x20)
            bytes += 6;  // \u00XX
        else
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

Py_ssize_t int_size(PyObject* o) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow)
        return -1;
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    Py_ssize_t digits = 1;
    while (u >= 10) {
        u /= 10;
        ++digits;
    }
    return digits + (v < 0);
}

// The UTF-8 size of the compact JSON of the plain values the modules build
// (exact dicts with str keys, lists, tuples, strs, ints, bools and None), or
// -1 where the host's encoder must decide: any other kind, which it may
// refuse or write its own way, a container met again inside itself (which it
// refuses at once), and deep nesting. Only exact built-in containers are
// read, so no host code runs meanwhile. `path` holds the enclosing
// containers.
Py_ssize_t plain_size(PyObject* o, PyObject** path, int depth) {
    if (o == Py_None || o == Py_True)
        return 4;
    if (o == Py_False)
        return 5;
    if (PyUnicode_CheckExact(o))
        return str_size(o);
    if (PyLong_CheckExact(o))
        return int_size(o);
    if (depth == kDeepest)
        return -1;
    for (int i = 0; i < depth; ++i)
        if (path[i] == o)
            return -1;
    path[depth] = o;
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
        Py_ssize_t bytes = n > 0 ? n + 1 : 2;  // brackets and commas
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_ssize_t item = plain_size(PySequence_Fast_GET_ITEM(o, i), path, depth + 1);
            if (item < 0)
                return -1;
            bytes += item;
        }
        return bytes;
    }
    if (PyDict_CheckExact(o)) {
        const Py_ssize_t n = PyDict_GET_SIZE(o);
        Py_ssize_t bytes = n > 0 ? 2 * n + 1 : 2;  // braces, colons and commas
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(o, &position, &key, &value)) {
            if (!PyUnicode_CheckExact(key))
                return -1;
            const Py_ssize_t item = plain_size(value, path, depth + 1);
            if (item < 0)
                return -1;
            bytes += str_size(key) + item;
        }
        return bytes;
    }
    return -1;
}

}  // namespace

Py_ssize_t compact_json_size(nb::handle obj) {
    PyObject* path[kDeepest];
    if (const Py_ssize_t bytes = plain_size(obj.ptr(), path, 0); bytes >= 0)
        return bytes;
    nb::str text = compact_json(obj);
    PyObject* s = text.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    if (kind == PyUnicode_1BYTE_KIND && PyUnicode_IS_ASCII(s))
        return n;
    const void* data = PyUnicode_DATA(s);
    Py_ssize_t bytes = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

}  // namespace vx
