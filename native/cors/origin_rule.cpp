#include "ops.hpp"

namespace cors {

nb::object local_prototype_origins() {
    return vx::str_tuple({"http://127.0.0.1:4173", "http://localhost:4173"});
}

// Browsers send the origin without a path; a trailing "/" or any other port
// is a different origin and stays refused. `\d` keeps the host's Unicode
// meaning; over Latin-1 header text it is exactly 0-9.
nb::str private_lan_prototype_origin() {
    return vx::lit(
        R"(^http://(?:10(?:\.\d{1,3}){3}|192\.168(?:\.\d{1,3}){2}|172\.(?:1[6-9]|2\d|3[01])(?:\.\d{1,3}){2}):4173$)");
}

nb::object is_allowed_prototype_origin(nb::handle origin) {
    static constinit vx::Key fullmatch{"fullmatch"};
    vx::expect_str(origin, "origin");
    for (nb::handle allowed : op::LOCAL_PROTOTYPE_ORIGINS.get())
        if (vx::equal(origin, allowed))
            return vx::py_bool(true);
    // fullmatch, not search: "$" alone would still let a trailing line break through.
    nb::object match = vx::fullmatch(op::_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN.get(), origin);
    return vx::py_bool(!match.is_none());
}

}  // namespace cors
