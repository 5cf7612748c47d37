// CORS rule of the local web prototype: which origins belong to it and which
// response headers an ASGI request from one of them deserves.
#include "cors.hpp"

NB_MODULE(cors, m) {
    vx::init_module(m);
    vx::bind_module("re", "re");
    vx::bind_name("Scope", "vexlor.api.asgi", "Scope");
    cors::load_answer_headers();
    cors::load_origin_rule();
    cors::define_origin_rule(m);
    cors::define_scope_headers(m);
}
