#include <cstring>

#include "ops.hpp"

namespace cors {
namespace {

nb::object new_bytes(std::string_view text) {
    return vx::checked(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// The answer's constant parts, made once; the ("vary", "Origin") tuple is the
// very same object in every answer.
struct AnswerParts {
    nb::object allow_origin_name = new_bytes("access-control-allow-origin");
    nb::object vary_origin_pair = vx::make_tuple({new_bytes("vary"), new_bytes("Origin")});
};
const AnswerParts& answer_parts() {
    static const AnswerParts* parts = new AnswerParts();
    return *parts;
}

// Unpacks `pair` into exactly two items with the interpreter's own errors
// for `name, value = pair`.
void unpack_pair(nb::handle pair, nb::object& name, nb::object& value) {
    if (PyTuple_CheckExact(pair.ptr()) && PyTuple_GET_SIZE(pair.ptr()) == 2) {
        name = nb::borrow(PyTuple_GET_ITEM(pair.ptr(), 0));
        value = nb::borrow(PyTuple_GET_ITEM(pair.ptr(), 1));
        return;
    }
    PyObject* it = PyObject_GetIter(pair.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            vx::rethrow();
        PyErr_Clear();
        vx::raise_format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(pair.ptr())->tp_name);
    }
    nb::object iter = nb::steal(it);
    nb::object items[2];
    for (int i = 0; i < 2; ++i) {
        PyObject* v = PyIter_Next(it);
        if (!v) {
            if (PyErr_Occurred())
                vx::rethrow();
            vx::raise_format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
        }
        items[i] = nb::steal(v);
    }
    if (nb::object extra = nb::steal(PyIter_Next(it)); extra.is_valid())
        vx::raise_value("too many values to unpack (expected 2)");
    if (PyErr_Occurred())
        vx::rethrow();
    name = std::move(items[0]);
    value = std::move(items[1]);
}

// bytes.lower() == b"origin": only A-Z fold, and a text name never matches.
bool is_origin_name(nb::handle name) {
    if (!PyBytes_Check(name.ptr()) || PyBytes_GET_SIZE(name.ptr()) != 6)
        return false;
    const char* s = PyBytes_AS_STRING(name.ptr());
    static constexpr char kOrigin[] = "origin";
    for (int i = 0; i < 6; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kOrigin[i])
            return false;
    }
    return true;
}

}  // namespace

nb::object cors_headers_for_scope(nb::handle scope) {
    static constinit vx::Key headers_key{"headers"};
    nb::object headers = vx::get(scope, headers_key, nb::list());
    PyObject* it = PyObject_GetIter(headers.ptr());
    if (!it)
        vx::rethrow();
    nb::object iter = nb::steal(it);
    nb::object origin_bytes;
    while (PyObject* raw = PyIter_Next(it)) {
        nb::object pair = nb::steal(raw);
        nb::object name, value;
        unpack_pair(pair, name, value);
        if (is_origin_name(name)) {
            origin_bytes = std::move(value);
            break;
        }
    }
    if (PyErr_Occurred())
        vx::rethrow();
    if (!origin_bytes.is_valid())
        return nb::list();
    if (!PyBytes_Check(origin_bytes.ptr()))
        vx::raise_format(PyExc_TypeError, "origin header value must be bytes, not %.200s",
                         Py_TYPE(origin_bytes.ptr())->tp_name);
    // Latin-1 maps every byte to one code point, so no header can fail to decode.
    nb::object origin = vx::checked(PyUnicode_DecodeLatin1(PyBytes_AS_STRING(origin_bytes.ptr()),
                                                           PyBytes_GET_SIZE(origin_bytes.ptr()), nullptr));
    if (!vx::truth(op::is_allowed_prototype_origin(origin)))
        return nb::list();
    const AnswerParts& parts = answer_parts();
    nb::tuple allow = vx::make_tuple({parts.allow_origin_name, origin_bytes});
    return vx::make_list({allow, parts.vary_origin_pair});
}

}  // namespace cors
