// CORS rule of the local web prototype: which origins belong to it and which
// response headers an ASGI request from one of them deserves.
#include "ops.hpp"

VX_MODULE(cors, m) {
    using namespace cors;

    vx::bind_module(op::re, "re");
    vx::bind_name(op::Scope, "vexlor.api.asgi", "Scope");

    vx::bind_value(op::LOCAL_PROTOTYPE_ORIGINS, local_prototype_origins());
    nb::str lan_origin = private_lan_prototype_origin();
    vx::bind_value(op::PRIVATE_LAN_PROTOTYPE_ORIGIN, lan_origin);
    vx::bind_value(op::_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN, vx::compile(vx::utf8(lan_origin)));

    vx::def(m, op::is_allowed_prototype_origin, vx::arg("origin"));
    vx::def(m, op::cors_headers_for_scope, vx::arg("scope"));
}
