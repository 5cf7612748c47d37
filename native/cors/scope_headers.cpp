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
        auto [name, value] = vx::unpack<2>(pair);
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
