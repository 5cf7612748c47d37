#include "cors.hpp"

namespace cors {
namespace {

// Browsers send the origin without a path; a trailing "/" or any other port
// is a different origin and stays refused. `\d` keeps the host's Unicode
// meaning; over Latin-1 header text it is exactly 0-9.
constexpr std::string_view kPrivateLanOrigin =
    R"(^http://(?:10(?:\.\d{1,3}){3}|192\.168(?:\.\d{1,3}){2}|172\.(?:1[6-9]|2\d|3[01])(?:\.\d{1,3}){2}):4173$)";

nb::object is_allowed_prototype_origin(nb::object origin) {
    vx::expect_str(origin, "origin");
    for (nb::handle allowed : vx::global("LOCAL_PROTOTYPE_ORIGINS"))
        if (vx::equal(origin, allowed))
            return vx::py_bool(true);
    // fullmatch, not search: "$" alone would still let a trailing line break through.
    nb::object match = vx::global("_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN").attr("fullmatch")(origin);
    return vx::py_bool(!match.is_none());
}

}  // namespace

void load_origin_rule() {
    vx::bind_value("LOCAL_PROTOTYPE_ORIGINS",
                   vx::str_tuple({"http://127.0.0.1:4173", "http://localhost:4173"}));
    nb::str pattern = vx::lit(kPrivateLanOrigin);
    vx::bind_value("PRIVATE_LAN_PROTOTYPE_ORIGIN", pattern);
    vx::bind_value("_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN", vx::global("re").attr("compile")(pattern));
}

void define_origin_rule(nb::module_& m) {
    m.def("is_allowed_prototype_origin", &is_allowed_prototype_origin, vx::arg("origin"));
}

}  // namespace cors
