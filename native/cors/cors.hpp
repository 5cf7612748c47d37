// Internal interface of the prototype CORS rule.
#pragma once

#include "vexlor/common.hpp"

namespace cors {

// Load, in this order: the answer byte strings with the shared ("vary",
// "Origin") pair, then the loopback origins and the private-LAN pattern.
void load_answer_headers();
void load_origin_rule();

// is_allowed_prototype_origin
void define_origin_rule(nb::module_& m);
// cors_headers_for_scope
void define_scope_headers(nb::module_& m);

}  // namespace cors
