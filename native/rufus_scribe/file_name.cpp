#include "scribe.hpp"

#include <string>

namespace scribe {
namespace {

bool keeps(Py_UCS4 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The ASIN as one plain file-name component: separators, dots and anything
// else outside [A-Za-z0-9_-] become "_", so the name never leaves its folder.
std::string asin_part(nb::handle data) {
    nb::object asin = vx::get(data, "asin");
    if (!vx::truth(asin))
        return "UNKNOWN";
    PyObject* text = PyObject_Str(asin.ptr());
    if (!text)
        vx::rethrow();
    nb::object upper = vx::strip(nb::steal(text)).attr("upper")();
    Py_ssize_t n = vx::str_len(upper);
    if (n == 0)
        return "UNKNOWN";
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = vx::char_at(upper, i);
        out.push_back(keeps(c) ? static_cast<char>(c) : '_');
    }
    return out;
}

nb::object build_filename(const RufusScribe& /*self*/, nb::object data) {
    vx::expect_dict(data, "data");
    std::string name = asin_part(data);
    nb::object stamp = vx::global("datetime").attr("now")().attr("strftime")("%Y%m%d-%H%M%S");
    return vx::concat({vx::lit(name), vx::lit("-"), stamp, vx::lit(".md")});
}

}  // namespace

void define_file_name(nb::class_<RufusScribe>& cls) {
    cls.def("_build_filename", &build_filename, vx::arg("data"));
}

}  // namespace scribe
