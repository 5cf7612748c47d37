// The planning entry: argument checks, validation, the blank question, the
// scope guard and the two naming tiers; the semantic tier takes over when no
// dataset is named.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key unknown_intent{"unknown"}, query_code{"query"};
constinit vx::Key direct_dataset{"direct_dataset"}, direct_description{"direct_description"};
constinit vx::Key out_of_scope{"dataset_not_available_in_current_scope"};

// The scope guard refuses a question that refers to a dataset outside the
// account's cards. A technical name counts as inside the scope when a card
// carries it as its name or as its alias: aliases such as "sale_trend_set"
// have the same shape as technical names, and refusing an authorized alias
// would turn away questions that name their dataset exactly. The cards are
// read only when the question refers to some dataset.
bool outside_scope(nb::handle normalized_query, nb::handle validated_cards) {
    nb::object aliases = vx::findall(op::ALIAS_REFERENCE_RE.get(), normalized_query);
    nb::object names = vx::findall(op::TECHNICAL_DATASET_NAME_RE.get(), normalized_query);
    if (!vx::truth(aliases) && !vx::truth(names))
        return false;
    nb::set authorized_aliases, authorized_names;
    for (nb::handle card : validated_cards) {
        authorized_aliases.add(vx::casefold(vx::item(card, word::dataset_alias)));
        authorized_names.add(vx::casefold(vx::item(card, word::dataset_name)));
    }
    for (nb::handle alias : aliases)
        if (!authorized_aliases.contains(alias))
            return true;
    for (nb::handle name : names)
        if (!authorized_names.contains(name) && !authorized_aliases.contains(name))
            return true;
    return false;
}

nb::object clarify(const vx::Key& intent, const vx::Key& missing) {
    return op::_result(word::clarify_required, intent, nb::dict(), nb::list(), missing);
}

// How a naming tier found its datasets; the two tiers settle alike and
// differ only in the order of their checks.
enum class NamedBy { identifier, description };

struct NamingTier {
    NamedBy by;
    nb::handle query;  // as written
    nb::handle normalized_query;
    nb::handle validated_rules;
    nb::handle profiles;
    Py_ssize_t candidate_limit;
};

// Settles a question whose datasets the tier found by name or description.
nb::object settle_naming_tier(Plan& plan, const NamingTier& t, nb::handle candidates) {
    // The datasets' own identity must not be read as requested slot values.
    nb::object semantic_query =
        op::_semantic_query_without_candidate_identity(plan, t.normalized_query, candidates, t.profiles);
    nb::object semantics = op::extract_query_semantics(semantic_query, t.validated_rules);
    nb::object domains = vx::make_set(vx::item(semantics, word::domains));
    nb::object host_slots = vx::item(semantics, word::slots);
    nb::dict slots = slot_reading(host_slots);
    nb::object raw_reading = op::_raw_slot_reading(t.normalized_query, t.validated_rules);
    op::_attach_slot_coverage(candidates, t.profiles, vx::make_list({slots, raw_reading}), t.validated_rules);

    nb::object top = candidates[0];
    auto component_blocked = [&] {
        return vx::equal(vx::item(top, word::dataset_category), word::query_component) &&
               !op::_permission_enum_requested(t.query);
    };
    auto constraints_hold = [&] {
        return op::_description_candidates_cover_constraints(plan, candidates, t.profiles, domains, slots,
                                                             t.validated_rules);
    };
    const bool several = vx::length(candidates) > 1;
    const vx::Key* missing = nullptr;
    if (t.by == NamedBy::identifier) {
        // Evaluated up front: a blocked component outranks the constraints.
        const bool blocked = component_blocked();
        if (several || blocked)
            missing = &word::business_dataset;
        else if (!constraints_hold())
            missing = &word::dataset_constraints;
    } else {
        if (several)
            missing = &word::dataset_selection;
        else if (!constraints_hold())
            missing = &word::dataset_constraints;
        else if (component_blocked())
            missing = &word::business_dataset;
    }
    const vx::Key& intent = t.by == NamedBy::identifier ? direct_dataset : direct_description;
    return op::_result(missing ? word::clarify_required : word::candidate_ready, intent, host_slots,
                       vx::head(candidates, t.candidate_limit), missing ? missing->get() : nb::none());
}

bool rejects_default_dataset(nb::handle normalized_query) {
    for (nb::handle term : op::DEFAULT_DATASET_REJECTION_TERMS.get())
        if (vx::contains(normalized_query, term))
            return true;
    return false;
}

// The description matches without the default dataset's cards.
nb::list without_default_dataset(Plan& plan, nb::handle matches, nb::handle profiles) {
    nb::list default_aliases;
    for (nb::handle profile : profiles)
        if (op::_is_default_dataset_profile(plan, profile))
            default_aliases.append(vx::item(vx::item(profile, word::card), word::dataset_alias));
    nb::list kept;
    for (nb::handle match : matches)
        if (!vx::contains(default_aliases, vx::item(match, word::dataset_alias)))
            kept.append(match);
    return kept;
}

}  // namespace

nb::object technical_dataset_name_pattern() {
    return vx::compile("(?<![a-z0-9_])(?:custom_[a-z0-9_]+|[a-z0-9][a-z0-9_]*_set)(?![a-z0-9_])",
                       vx::re_flag("IGNORECASE"));
}

nb::tuple default_dataset_rejection_terms() {
    return vx::str_tuple({"不使用即时综合数据集", "不要使用即时综合数据集", "不要用即时综合数据集",
                          "不用即时综合数据集", "排除即时综合数据集"});
}

nb::object plan_query(nb::handle query, nb::handle cards, nb::handle rules, nb::handle top_n,
                      nb::handle recommend_default_dataset) {
    vx::expect_str(query, "query");
    vx::expect_list(cards, "cards");
    vx::expect_dict(rules, "rules");
    nb::object limit = vx::plain_integer_arg(top_n, "top_n");
    const bool recommend = vx::truth(recommend_default_dataset);

    if (vx::less(op::MAX_QUERY_CHARS.get(), vx::py_int(vx::str_len(query))))
        vx::raise_value("query_too_long");
    if (vx::less(limit, vx::py_int(1)))
        vx::raise_value("invalid_top_n");
    nb::object max_candidates = op::MAX_CANDIDATES.get();
    const Py_ssize_t candidate_limit = vx::as_index(vx::less(max_candidates, limit) ? max_candidates : limit);

    Plan plan;
    nb::object validated_rules = op::_validate_rules(rules);
    nb::object validated_cards = op::_validate_cards(cards);
    nb::list profiles;
    for (nb::handle card : validated_cards)
        profiles.append(op::_profile_card(card, validated_rules));

    if (vx::is_blank(query))
        return clarify(unknown_intent, query_code);

    nb::object normalized_query = plan.normalize(query);
    if (outside_scope(normalized_query, validated_cards))
        return clarify(direct_dataset, out_of_scope);

    NamingTier tier{NamedBy::identifier, query, normalized_query, validated_rules, profiles, candidate_limit};
    nb::object explicit_matches = op::_explicit_candidates(plan, normalized_query, profiles);
    if (vx::length(explicit_matches) > 0)
        return settle_naming_tier(plan, tier, explicit_matches);

    // Checked only now, so a question that names the default dataset outright
    // still selects it although it also refuses it.
    const bool default_dataset_rejected = rejects_default_dataset(normalized_query);
    nb::object description_matches = op::_description_candidates(plan, normalized_query, profiles);
    if (default_dataset_rejected)
        description_matches = without_default_dataset(plan, description_matches, profiles);
    if (vx::length(description_matches) > 0) {
        tier.by = NamedBy::description;
        return settle_naming_tier(plan, tier, description_matches);
    }

    return semantic_tier(plan, query, validated_rules, profiles, candidate_limit, default_dataset_rejected, recommend);
}

}  // namespace scout
