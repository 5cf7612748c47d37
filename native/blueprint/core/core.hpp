// Plan core: the internal plan entry, metadata readiness and refresh, the
// module's contract identifiers and message tables, the text normal forms and
// the platform scope.
#pragma once

#include "vexlor/common.hpp"

#include "question_forms.hpp"

namespace blueprint {

// Tables, constants and patterns, built once at load.
nb::object internal_contract();            // INTERNAL_CONTRACT
nb::object model_contract();               // MODEL_CONTRACT
nb::object max_output_bytes();             // MAX_OUTPUT_BYTES
nb::object max_recommended_fields();       // MAX_RECOMMENDED_FIELDS
nb::object max_candidate_cards();          // MAX_CANDIDATE_CARDS
nb::object max_filter_components();        // MAX_FILTER_COMPONENTS
nb::object max_component_candidates();     // MAX_COMPONENT_CANDIDATES
nb::object supported_global_currencies();  // SUPPORTED_GLOBAL_CURRENCIES
nb::object clarification_messages();       // CLARIFICATION_MESSAGES
nb::object business_dataset_messages();    // BUSINESS_DATASET_MESSAGES
nb::object block_reason_messages();        // BLOCK_REASON_MESSAGES
nb::object disclosure_messages();          // DISCLOSURE_MESSAGES
nb::object forbidden_output_messages();    // FORBIDDEN_OUTPUT_MESSAGES
nb::object platform_member_labels();       // PLATFORM_MEMBER_LABELS
nb::object metadata_upgrade_command();     // METADATA_UPGRADE_COMMAND
nb::object refresh_recovery();             // _REFRESH_RECOVERY
nb::object filter_value_match_policy();    // FILTER_VALUE_MATCH_POLICY
nb::object asin_token_re();                // _ASIN_TOKEN_RE
nb::object value_separator();              // _VALUE_SEPARATOR

// Operations.
nb::object build_blueprint(QuestionForms& forms, nb::handle adapter, nb::handle query,
                           nb::handle requested_fields,
                           nb::handle authorized_platform_values, nb::handle rules, nb::handle top_n,
                           nb::handle refresh_fn);                           // build_blueprint
nb::object ensure_ready_adapter(nb::handle adapter, nb::handle refresh_fn);  // _ensure_ready_adapter
nb::object refresh_contract(nb::handle recovery_state);                      // _refresh_contract
nb::object next_action(nb::handle selection, nb::handle guidance, nb::handle platform_scope);  // _next_action
nb::object load_rules_resource();             // _load_rules_resource
nb::object normalize(nb::handle value);       // _normalize
nb::object normalize_enum(nb::handle value);  // _normalize_enum
nb::object deduplicate(nb::handle values);    // _deduplicate
nb::object platform_scope(QuestionForms& forms, nb::handle selection, nb::handle rules,
                          nb::handle authorized_platform_values, nb::handle query);  // _platform_scope
nb::object resolve_platform_enum(nb::handle semantic_members, nb::handle authorized_values,
                                 nb::handle rules);  // _resolve_platform_enum
nb::object platform_component_lookup(nb::handle adapter, nb::handle dataset_alias,
                                     nb::handle query);  // _platform_component_lookup

}  // namespace blueprint
