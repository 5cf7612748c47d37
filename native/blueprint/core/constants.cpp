// The planner's contract identifiers, output cap, caps on listed items, the
// supported reporting currencies and the two token patterns of filter values.
#include "../ops.hpp"

namespace blueprint {

nb::object internal_contract() { return vx::lit("blueprint_contract_v1"); }
nb::object model_contract() { return vx::lit("blueprint_model_contract_v2"); }

// Bytes of compact UTF-8 JSON that a plan or a returned contract may take.
nb::object max_output_bytes() { return vx::py_int(24000); }

nb::object max_recommended_fields() { return vx::py_int(3); }
nb::object max_candidate_cards() { return vx::py_int(3); }
nb::object max_filter_components() { return vx::py_int(6); }
nb::object max_component_candidates() { return vx::py_int(30); }

nb::object supported_global_currencies() { return vx::str_tuple({"USD", "GBP", "CAD", "EUR", "JPY", "CNY"}); }

// An alphanumeric run of 9 to 20 characters that touches no other letter or
// digit: the tokens among which literal product identifiers are found.
nb::object asin_token_re() { return vx::compile(R"re((?<![0-9A-Za-z])[0-9A-Za-z]{9,20}(?![0-9A-Za-z]))re"); }

// The separator between listed filter values.
nb::object value_separator() { return vx::compile(R"re(\s*(?:、|,|，|/|或)\s*)re"); }

}  // namespace blueprint
