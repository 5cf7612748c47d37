// Internal interface of the dataset selection planner. Operations call each
// other through the module namespace (vx::call), so a replaced attribute is
// seen by the next call; only the semantic tier, which is no operation of its
// own, is reached directly.
#pragma once

#include "vexlor/common.hpp"

namespace scout {

// Load: bindings, constants, patterns and word tables, in load order.
void load_vocabulary(nb::module_& m);

// Operations, grouped by concern; each registers its module attributes.
void define_cards(nb::module_& m);                   // _validate_string_list, _validate_cards, load_authorized_cards
void define_explicit_tier(nb::module_& m);           // _identifier_in_query, _explicit_candidates, _permission_enum_requested
void define_description_tier(nb::module_& m);        // _description_candidates, _description_candidate_profiles,
                                                     // _description_candidates_cover_constraints
void define_identity_masking(nb::module_& m);        // _semantic_query_without_candidate_identity
void define_coverage(nb::module_& m);                // _domains_are_covered, _expanded_values, _slot_is_covered,
                                                     // _covers, _semantics_are_compatible
void define_grain_coverage(nb::module_& m);          // _extra_slot_terms, _attach_slot_coverage, _raw_slot_reading
void define_metric_evidence(nb::module_& m);         // _has_chinese_metric_evidence, _default_ad_report
void define_query_tokens(nb::module_& m);            // _query_tokens, _matching_fragments
void define_default_recommendation(nb::module_& m);  // _is_default_dataset_profile, _default_dataset_candidate,
                                                     // _with_default_dataset_recommendation
void define_ranking(nb::module_& m);                 // _slot_extra_count, _unrequested_specificity,
                                                     // _unrequested_business_specificity, _covers_requested_metrics,
                                                     // _semantic_rank
void define_business_hints(nb::module_& m);          // _business_hint_targets, _dataset_business_hint
void define_profile_scoring(nb::module_& m);         // _score_profile
void define_result(nb::module_& m);                  // _result
void define_entry(nb::module_& m);                   // plan_query

// The memo of the business hints a question names, open while one run of the
// semantic tier lasts on this thread (kept with the business hints).
struct HintMemo;
HintMemo* open_hint_memo();
void close_hint_memo(HintMemo* memo) noexcept;

// The third selection tier of plan_query; returns the selection result.
nb::object semantic_tier(nb::handle query, nb::handle validated_rules, nb::handle profiles,
                         Py_ssize_t candidate_limit, bool default_dataset_rejected,
                         bool recommend_default_dataset);

}  // namespace scout
