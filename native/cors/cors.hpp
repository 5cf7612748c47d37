// Internal interface of the prototype CORS rule.
#pragma once

#include "vexlor/common.hpp"

namespace cors {

// Tables and patterns, built at load.
nb::object local_prototype_origins();
nb::str private_lan_prototype_origin();

// Operations.
nb::object is_allowed_prototype_origin(nb::handle origin);
nb::object cors_headers_for_scope(nb::handle scope);

}  // namespace cors
