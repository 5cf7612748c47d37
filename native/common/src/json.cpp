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

Py_ssize_t compact_json_size(nb::handle obj) {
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
