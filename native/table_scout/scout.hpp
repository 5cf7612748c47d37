// The dataset selection planner: validates the account's dataset cards and
// chooses one dataset for a question in three tiers. Operations reach each
// other and the host through ops.hpp.
#pragma once

#include "plan.hpp"
#include "words.hpp"

#include <type_traits>

namespace scout {

// Tables and patterns, built at load.
nb::object technical_dataset_name_pattern();
nb::str default_dataset_display_name();
nb::tuple dataset_business_hints();
nb::object token_pattern();
nb::str identifier_boundary();
nb::tuple query_prefixes();
nb::tuple query_suffixes();
nb::object stop_tokens();
nb::tuple permission_enum_terms();
nb::tuple default_dataset_rejection_terms();

// Operations, in the module's attribute order.
bool identifier_in_query(Plan& plan, nb::handle query, nb::handle identifier);
nb::object validate_string_list(nb::handle value, nb::handle label);
nb::list validate_cards(nb::handle cards);
nb::list explicit_candidates(Plan& plan, nb::handle query, nb::handle profiles);
bool permission_enum_requested(nb::handle query);
nb::list description_candidates(Plan& plan, nb::handle query, nb::handle profiles);
nb::list description_candidate_profiles(nb::handle candidates, nb::handle profiles);
nb::object semantic_query_without_candidate_identity(Plan& plan, nb::handle query, nb::handle candidates,
                                                     nb::handle profiles);
bool domains_are_covered(Plan& plan, nb::handle profile, nb::handle domains, nb::handle rules);
bool description_candidates_cover_constraints(Plan& plan, nb::handle candidates, nb::handle profiles,
                                              nb::handle domains, nb::handle slots, nb::handle rules);
bool has_chinese_metric_evidence(Plan& plan, nb::handle query, nb::handle profile);
bool default_ad_report(Plan& plan, nb::handle profile, nb::handle slots, nb::handle query);
nb::list query_tokens(Plan& plan, nb::handle query, nb::handle matched_terms);
nb::object expanded_values(nb::handle name, nb::handle values, nb::handle rules);
bool slot_is_covered(nb::handle profile, nb::handle name, nb::handle requested, nb::handle rules);
nb::dict extra_slot_terms(nb::handle profile, nb::handle slots, nb::handle rules);
nb::object attach_slot_coverage(nb::handle candidates, nb::handle profiles, nb::handle slot_readings,
                                nb::handle rules);
nb::dict raw_slot_reading(nb::handle query, nb::handle rules);
bool covers(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots, nb::handle rules);
bool is_default_dataset_profile(Plan& plan, nb::handle profile);
nb::object default_dataset_candidate(Plan& plan, nb::handle profiles, nb::handle domains, nb::handle slots,
                                     nb::handle metrics, nb::handle rules);
nb::object with_default_dataset_recommendation(nb::handle result, nb::handle candidate,
                                               nb::handle override_existing);
nb::object slot_extra_count(nb::handle profile, nb::handle slots, nb::handle rules, nb::handle names);
nb::object unrequested_specificity(nb::handle profile, nb::handle slots);
nb::object unrequested_business_specificity(nb::handle profile, nb::handle slots);
nb::list business_hint_targets(Plan& plan, nb::handle query);
nb::object dataset_business_hint(Plan& plan, nb::handle profile, nb::handle query);
bool covers_requested_metrics(nb::handle profile, nb::handle metric_terms);
nb::tuple semantic_rank(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots, nb::handle rules,
                        nb::handle query, nb::handle metric_terms);
bool semantics_are_compatible(nb::handle slots, nb::handle rules);
nb::list matching_fragments(Plan& plan, nb::handle fragments, nb::handle text);
nb::dict score_profile(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots,
                       nb::handle residual_terms, nb::handle rules, nb::handle query, nb::handle metric_terms);
nb::dict selection_result(nb::handle status, nb::handle intent, nb::handle slots, nb::handle candidates,
                          nb::handle missing);
nb::object plan_query(nb::handle query, nb::handle cards, nb::handle rules, nb::handle top_n,
                      nb::handle recommend_default_dataset);
nb::object load_authorized_cards(nb::handle adapter);

// The business hints `query` names, as _business_hint_targets answers: the
// plan's own list while that operation is the module's (not to be changed),
// else what the replacement returns.
nb::object business_hints_named(Plan& plan, nb::handle query);

// The third selection tier of plan_query; returns the selection result.
nb::object semantic_tier(Plan& plan, nb::handle query, nb::handle validated_rules, nb::handle profiles,
                         Py_ssize_t candidate_limit, bool default_dataset_rejected, bool recommend_default_dataset);

// Pieces several operations share: candidates, profiles by alias, metric
// and slot coverage, slot readings and the walk over a mapping.

// A dataset candidate of a card: its alias, name and category, the score
// and the reasons, in this key order.
nb::dict candidate_of(nb::handle card, nb::handle score, nb::handle reasons);
// Sorts a list of candidates in place, stably: by score, highest first, then
// by the case-folded alias in code-point order.
void sort_candidates(nb::handle candidates);
// Each profile under its card's alias; a later profile of an alias wins.
nb::dict profiles_by_alias(nb::handle profiles);
// Whether term_lexicon finds every metric term among the card's terms.
bool covers_metric_terms(nb::handle card_terms, nb::handle metric_terms);
// Whether the card's `supported` values of slot `name` hold every value that
// `value` stands for, both in member form (see _expanded_values). While that
// operation is the module's own, `offered` keeps the supported values in
// member form from one value of the slot to the next; a replacement is
// asked for both sets each time.
bool offers_value(nb::handle name, nb::handle value, nb::handle supported, nb::handle rules, nb::object& offered);
// Each slot of the host's slots mapping, in its order, with the set of its values.
nb::dict slot_reading(nb::handle host_slots);

// Calls f(key, value) for each entry of a mapping, in its order, until f
// returns false (when it returns bool): a dict directly, any other mapping
// through its items(). The walk holds each entry, so host code run by f
// cannot pull it away.
template <typename F>
void for_each_item(nb::handle mapping, F&& f) {
    auto visit = [&](nb::handle key, nb::handle value) {
        nb::object k = nb::borrow(key), v = nb::borrow(value);
        if constexpr (std::is_same_v<decltype(f(k, v)), bool>)
            return f(k, v);
        else
            return f(k, v), true;
    };
    if (PyDict_CheckExact(mapping.ptr())) {
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(mapping.ptr(), &position, &key, &value))
            if (!visit(key, value))
                return;
        return;
    }
    for (nb::handle entry : vx::call_method(mapping, word::items))
        if (!visit(nb::object(entry[0]), nb::object(entry[1])))
            return;
}

}  // namespace scout
