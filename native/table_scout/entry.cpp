// The planning entry: argument checks, validation, the blank question, the
// scope guard and the two naming tiers; the semantic tier takes over when no
// dataset is named.
#include "scout.hpp"

namespace scout {
namespace {

// top_n as an integer: integers (booleans included) as they are, any other
// number truncated toward zero, anything else a kind error.
nb::object integer_top_n(nb::handle top_n) {
    PyNumberMethods* nm = Py_TYPE(top_n.ptr())->tp_as_number;
    const bool integral = nm && nm->nb_index;
    if (!integral && !(nm && nm->nb_int))
        vx::raise_wrong_kind("top_n", "int", top_n);
    PyObject* r = integral ? PyNumber_Index(top_n.ptr()) : PyNumber_Long(top_n.ptr());
    if (!r)
        vx::rethrow();
    return nb::steal(r);
}

// Every match of a pattern in the text, as a set (order plays no part in
// the guard's decision).
nb::set matches(nb::handle pattern, nb::handle text) {
    nb::set found;
    for (nb::handle m : pattern.attr("findall")(text))
        found.add(m);
    return found;
}

// The scope guard refuses a question that refers to a dataset outside the
// account's cards. A technical name counts as inside the scope when a card
// carries it as its name or as its alias: aliases such as "sale_trend_set"
// have the same shape as technical names, and refusing an authorized alias
// would turn away questions that name their dataset exactly.
bool outside_scope(nb::handle normalized_query, nb::handle validated_cards) {
    nb::set authorized_aliases, authorized_names;
    for (nb::handle card : validated_cards) {
        authorized_aliases.add(vx::casefold(card["dataset_alias"]));
        authorized_names.add(vx::casefold(card["dataset_name"]));
    }
    nb::set referenced_aliases = matches(vx::global("ALIAS_REFERENCE_RE"), normalized_query);
    nb::set referenced_names = matches(vx::global("TECHNICAL_DATASET_NAME_RE"), normalized_query);
    for (nb::handle alias : referenced_aliases)
        if (!authorized_aliases.contains(alias))
            return true;
    for (nb::handle name : referenced_names)
        if (!authorized_names.contains(name) && !authorized_aliases.contains(name))
            return true;
    return false;
}

nb::object clarify(const char* intent, const char* missing) {
    return vx::call("_result", vx::lit("clarify_required"), vx::lit(intent), nb::dict(), nb::list(),
                    vx::lit(missing));
}

enum class Tier { explicit_identifier, description };

struct NamingTier {
    Tier tier;
    nb::handle query;             // as written
    nb::handle normalized_query;
    nb::handle validated_rules;
    nb::handle profiles;
    Py_ssize_t candidate_limit;
};

// Settles a question whose datasets the tier found by name or description.
nb::object settle_naming_tier(const NamingTier& t, nb::handle candidates) {
    // The datasets' own identity must not be read as requested slot values.
    nb::object semantic_query =
        vx::call("_semantic_query_without_candidate_identity", t.normalized_query, candidates, t.profiles);
    nb::object semantics = vx::call("extract_query_semantics", semantic_query, t.validated_rules);
    nb::object domains = vx::make_set(semantics["domains"]);
    nb::object host_slots = semantics["slots"];
    nb::dict slots;
    for (nb::handle pair : host_slots.attr("items")()) {
        slots[pair[0]] = vx::make_set(pair[1]);
    }
    nb::object raw_reading = vx::call("_raw_slot_reading", t.normalized_query, t.validated_rules);
    vx::call("_attach_slot_coverage", candidates, t.profiles, vx::make_list({slots, raw_reading}),
             t.validated_rules);

    nb::object top = candidates[0];
    auto component_blocked = [&] {
        return vx::equal(top["dataset_category"], vx::lit("query_component")) &&
               !vx::truth(vx::call("_permission_enum_requested", t.query));
    };
    auto constraints_hold = [&] {
        return vx::truth(vx::call("_description_candidates_cover_constraints", candidates, t.profiles, domains,
                                  slots, t.validated_rules));
    };
    const bool several = vx::length(candidates) > 1;
    const char* intent = "direct_dataset";
    const char* missing = nullptr;
    if (t.tier == Tier::explicit_identifier) {
        // Evaluated up front: a blocked component outranks the constraints.
        const bool blocked = component_blocked();
        if (several || blocked)
            missing = "business_dataset";
        else if (!constraints_hold())
            missing = "dataset_constraints";
    } else {
        intent = "direct_description";
        if (several)
            missing = "dataset_selection";
        else if (!constraints_hold())
            missing = "dataset_constraints";
        else if (component_blocked())
            missing = "business_dataset";
    }
    nb::object listed = nb::steal(PySequence_GetSlice(candidates.ptr(), 0, t.candidate_limit));
    if (!listed.is_valid())
        vx::rethrow();
    return vx::call("_result", vx::lit(missing ? "clarify_required" : "candidate_ready"), vx::lit(intent),
                    host_slots, listed, missing ? nb::object(vx::lit(missing)) : nb::none());
}

bool rejects_default_dataset(nb::handle normalized_query) {
    for (nb::handle term : vx::global("DEFAULT_DATASET_REJECTION_TERMS")) {
        int found = PySequence_Contains(normalized_query.ptr(), term.ptr());
        if (found < 0)
            vx::rethrow();
        if (found)
            return true;
    }
    return false;
}

// The description matches without the default dataset's cards.
nb::list without_default_dataset(nb::handle matches, nb::handle profiles) {
    nb::list default_aliases;
    for (nb::handle profile : profiles)
        if (vx::truth(vx::call("_is_default_dataset_profile", profile)))
            default_aliases.append(profile["card"]["dataset_alias"]);
    nb::list kept;
    for (nb::handle match : matches) {
        int is_default = PySequence_Contains(default_aliases.ptr(), nb::object(match["dataset_alias"]).ptr());
        if (is_default < 0)
            vx::rethrow();
        if (!is_default)
            kept.append(match);
    }
    return kept;
}

nb::object plan_query(nb::object query, nb::object cards, nb::object rules, nb::object top_n,
                      nb::object recommend_default_dataset) {
    vx::expect_str(query, "query");
    vx::expect_list(cards, "cards");
    vx::expect_dict(rules, "rules");
    nb::object limit = integer_top_n(top_n);
    const bool recommend = vx::truth(recommend_default_dataset);

    if (vx::less(vx::global("MAX_QUERY_CHARS"), vx::py_int(vx::str_len(query))))
        vx::raise_value("query_too_long");
    if (vx::less(limit, vx::py_int(1)))
        vx::raise_value("invalid_top_n");
    nb::object max_candidates = vx::global("MAX_CANDIDATES");
    const Py_ssize_t candidate_limit = vx::as_index(vx::less(max_candidates, limit) ? max_candidates : limit);

    nb::object validated_rules = vx::call("_validate_rules", rules);
    nb::object validated_cards = vx::call("_validate_cards", cards);
    nb::list profiles;
    for (nb::handle card : validated_cards)
        profiles.append(vx::call("_profile_card", card, validated_rules));

    if (vx::is_blank(query))
        return clarify("unknown", "query");

    nb::object normalized_query = vx::call("_normalize", query);
    if (outside_scope(normalized_query, validated_cards))
        return clarify("direct_dataset", "dataset_not_available_in_current_scope");

    NamingTier tier{Tier::explicit_identifier, query, normalized_query, validated_rules, profiles,
                    candidate_limit};
    nb::object explicit_candidates = vx::call("_explicit_candidates", normalized_query, profiles);
    if (vx::length(explicit_candidates) > 0)
        return settle_naming_tier(tier, explicit_candidates);

    // Checked only now, so a question that names the default dataset outright
    // still selects it although it also refuses it.
    const bool default_dataset_rejected = rejects_default_dataset(normalized_query);
    nb::object description_matches = vx::call("_description_candidates", normalized_query, profiles);
    if (default_dataset_rejected)
        description_matches = without_default_dataset(description_matches, profiles);
    if (vx::length(description_matches) > 0) {
        tier.tier = Tier::description;
        return settle_naming_tier(tier, description_matches);
    }

    return semantic_tier(query, validated_rules, profiles, candidate_limit, default_dataset_rejected, recommend);
}

}  // namespace

void define_entry(nb::module_& m) {
    m.def("plan_query", &plan_query, vx::arg("query"), vx::arg("cards"), vx::arg("rules"), vx::arg("top_n") = 3,
          nb::kw_only(), vx::arg("recommend_default_dataset") = true);
}

}  // namespace scout
