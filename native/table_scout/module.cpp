// The dataset selection planner: validates the account's dataset cards and
// chooses one dataset for a question in three tiers.
#include "scout.hpp"

namespace {

// The operations in their defining order; the sources register them by
// concern, so the namespace is put back into this order once all exist.
constexpr const char* kOperations[] = {
    "_identifier_in_query",
    "_validate_string_list",
    "_validate_cards",
    "_explicit_candidates",
    "_permission_enum_requested",
    "_description_candidates",
    "_description_candidate_profiles",
    "_semantic_query_without_candidate_identity",
    "_domains_are_covered",
    "_description_candidates_cover_constraints",
    "_has_chinese_metric_evidence",
    "_default_ad_report",
    "_query_tokens",
    "_expanded_values",
    "_slot_is_covered",
    "_extra_slot_terms",
    "_attach_slot_coverage",
    "_raw_slot_reading",
    "_covers",
    "_is_default_dataset_profile",
    "_default_dataset_candidate",
    "_with_default_dataset_recommendation",
    "_slot_extra_count",
    "_unrequested_specificity",
    "_unrequested_business_specificity",
    "_business_hint_targets",
    "_dataset_business_hint",
    "_covers_requested_metrics",
    "_semantic_rank",
    "_semantics_are_compatible",
    "_matching_fragments",
    "_score_profile",
    "_result",
    "plan_query",
    "load_authorized_cards",
};

void order_operations(nb::module_& m) {
    for (const char* name : kOperations) {
        if (!nb::hasattr(m, name))
            continue;
        nb::object op = m.attr(name);
        nb::delattr(m, name);
        nb::setattr(m, name, op);
    }
}

}  // namespace

NB_MODULE(table_scout, m) {
    vx::init_module(m);
    scout::load_vocabulary(m);
    // The operations, by concern.
    scout::define_explicit_tier(m);
    scout::define_cards(m);
    scout::define_description_tier(m);
    scout::define_identity_masking(m);
    scout::define_coverage(m);
    scout::define_metric_evidence(m);
    scout::define_query_tokens(m);
    scout::define_grain_coverage(m);
    scout::define_default_recommendation(m);
    scout::define_ranking(m);
    scout::define_business_hints(m);
    scout::define_profile_scoring(m);
    scout::define_result(m);
    scout::define_entry(m);
    order_operations(m);
}
