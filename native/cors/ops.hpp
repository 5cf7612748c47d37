// The CORS rule's module globals and operations, called by name.
#pragma once

#include "cors.hpp"

namespace cors::op {

// These are the module global names that module.cpp binds when the module loads.
inline constinit vx::Global re{"re"};
inline constinit vx::Global Scope{"Scope"};
inline constinit vx::Global LOCAL_PROTOTYPE_ORIGINS{"LOCAL_PROTOTYPE_ORIGINS"};
inline constinit vx::Global PRIVATE_LAN_PROTOTYPE_ORIGIN{"PRIVATE_LAN_PROTOTYPE_ORIGIN"};
inline constinit vx::Global _PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN{"_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN"};

// Each Op pairs a C++ function with the name it is exported under in the module.
inline constinit vx::Op<&cors::is_allowed_prototype_origin> is_allowed_prototype_origin{
    "is_allowed_prototype_origin"};
inline constinit vx::Op<&cors::cors_headers_for_scope> cors_headers_for_scope{"cors_headers_for_scope"};

}  // namespace cors::op
