/*
 * Builds a report file name from a data dict: the ASIN, reduced to one safe component, then a
 * hyphen, the local time as "%Y%m%d-%H%M%S", and ".md".
 */
#include <string>

#include "ops.hpp"

namespace scribe {
namespace {

constinit vx::Key asin_key{"asin"};
constinit vx::Key now_name{"now"};
constinit vx::Key strftime_name{"strftime"};
constinit vx::Key stamp_format{"%Y%m%d-%H%M%S"};

// Only ASCII letters, digits, "-" and "_" are kept, so the cast to char below never cuts a wider
// code point.
bool keeps(Py_UCS4 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The ASIN as one plain file-name component: separators, dots and anything
// else outside [A-Za-z0-9_-] become "_", so the name never leaves its folder.
std::string asin_part(nb::handle data) {
    nb::object asin = vx::get(data, asin_key);
    if (!vx::truth(asin))
        return "UNKNOWN";
    nb::str upper = vx::upper(vx::strip(nb::str(asin)));
    const Py_ssize_t n = vx::str_len(upper);
    // A value of only whitespace strips to empty and is named "UNKNOWN", as a missing one is.
    if (n == 0)
        return "UNKNOWN";
    std::string out;
    out.reserve(static_cast<size_t>(n));
    // For example, " b0x/1 " becomes "B0X/1" and then "B0X_1".
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = vx::char_at(upper, i);
        out.push_back(keeps(c) ? static_cast<char>(c) : '_');
    }
    return out;
}

}  // namespace

nb::object build_filename(const RufusScribe& /*self*/, nb::handle data) {
    vx::CallGuard guard("RufusScribe._build_filename");
    vx::expect_dict(data, "data");
    std::string name = asin_part(data);
    nb::object stamp =
        vx::call_method(vx::call_method(op::datetime.get(), now_name), strftime_name, stamp_format);
    return vx::concat({vx::lit(name + "-"), stamp, vx::lit(".md")});
}

}  // namespace scribe
