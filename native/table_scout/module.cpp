// The dataset selection planner: validates the account's dataset cards and
// chooses one dataset for a question in three tiers.
#include "scout.hpp"

NB_MODULE(table_scout, m) {
    vx::init_module(m);
    scout::load_vocabulary(m);
    // The operations, in their load order.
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
}
