// The instant comprehensive dataset: recognised by its display name, offered
// as a candidate when it is unique and covers what the question asks for, and
// recommended for confirmation, never chosen silently.
#include "scout.hpp"

namespace scout {
namespace {

bool intersects(nb::handle a, nb::handle b) {
    for (nb::handle v : vx::to_list(a))
        if (vx::has_key(b, v))
            return true;
    return false;
}

nb::object is_default_dataset_profile(nb::object profile) {
    vx::expect_dict(profile, "profile");
    nb::object normalize = vx::global("_normalize");
    nb::object target = normalize(vx::global("DEFAULT_DATASET_DISPLAY_NAME"));
    nb::object card = vx::item(profile, "card");
    if (!vx::equal(vx::item(card, "dataset_category"), vx::lit("normal")))
        return vx::py_bool(false);
    nb::object name = normalize(vx::get(card, "dataset_name"));
    nb::object description = normalize(vx::get(card, "description"));
    return vx::py_bool(vx::equal(target, name) || vx::equal(target, description));
}

// True when every requested slot is covered, a platform request also when
// the dataset carries a platform filter field among its select columns.
bool slots_are_served(nb::handle profile, nb::handle card, nb::handle slots, nb::handle rules) {
    nb::object platform_fields = vx::make_set(vx::item(vx::item(rules, "filter_fields"), "platform"));
    nb::object normalize = vx::global("_normalize");
    nb::object select_terms = vx::make_set(nb::list());
    for (nb::handle term : vx::to_list(vx::item(card, "select_column_terms")))
        if (PySet_Add(select_terms.ptr(), normalize(term).ptr()) != 0)
            vx::rethrow();
    nb::str platform = vx::lit("platform");
    for (nb::handle entry : vx::items(slots)) {
        nb::object name = entry[0];
        if (vx::truth(vx::call("_slot_is_covered", profile, name, entry[1], rules)))
            continue;
        if (vx::equal(name, platform) && intersects(select_terms, platform_fields))
            continue;
        return false;
    }
    return true;
}

nb::object default_dataset_candidate(nb::object profiles, nb::object domains, nb::object slots,
                                     nb::object metrics, nb::object rules) {
    vx::expect_list(profiles, "profiles");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_list(metrics, "metrics");
    vx::expect_dict(rules, "rules");
    nb::list matches;
    for (nb::handle profile : vx::to_list(profiles))
        if (vx::truth(vx::call("_is_default_dataset_profile", profile)))
            matches.append(profile);
    // None or several: nothing unambiguous to recommend.
    if (matches.size() != 1)
        return nb::none();
    nb::object profile = matches[0];
    nb::object card = vx::item(profile, "card");
    if (!vx::truth(vx::call("_domains_are_covered", profile, domains, rules)))
        return nb::none();
    if (!slots_are_served(profile, card, slots, rules))
        return nb::none();
    nb::object covered = vx::global("term_lexicon").attr("metric_term_is_covered");
    for (nb::handle term : vx::to_list(metrics))
        if (!vx::truth(covered(term, vx::item(card, "metric_terms"))))
            return nb::none();
    nb::object alias = vx::item(card, "dataset_alias");
    nb::object name = vx::item(card, "dataset_name");
    nb::object category = vx::item(card, "dataset_category");
    return vx::make_dict({{"dataset_alias", alias},
                          {"dataset_name", name},
                          {"dataset_category", category},
                          {"score", vx::global("EXPLICIT_DESCRIPTION_SCORE")},
                          {"reasons", vx::str_list({"default_instant_comprehensive"})},
                          {"grain_coverage", vx::call("_extra_slot_terms", profile, slots, rules)},
                          {"_semantic_rank", vx::py_int(0)}});
}

nb::object with_default_dataset_recommendation(nb::object result, nb::object candidate,
                                               nb::object override_existing) {
    vx::expect_dict(result, "result");
    vx::expect_dict(candidate, "candidate", true);
    if (candidate.is_none())
        return result;
    nb::object existing = vx::get(result, "dataset_candidates");
    bool has_existing = !existing.is_none() && vx::truth(existing);
    // A ready selection led by another dataset stands unless the caller
    // found the default dataset better evidenced for the named metrics.
    if (!vx::truth(override_existing) &&
        vx::equal(vx::get(result, "planner_status"), vx::lit("candidate_ready")) && has_existing &&
        !vx::equal(vx::get(existing[0], "dataset_alias"), vx::get(candidate, "dataset_alias")))
        return result;

    nb::str intent_key = vx::lit("intent");
    nb::object intent = vx::lit("typed_selection");
    if (vx::has_key(result, intent_key)) {
        PyObject* text = PyObject_Str(vx::item(result, "intent").ptr());
        if (!text)
            vx::rethrow();
        intent = nb::steal(text);
    }
    nb::object slots = vx::get(result, "slots");
    nb::object slots_copy = (!slots.is_none() && vx::truth(slots)) ? vx::builtin("dict")(slots)
                                                                   : nb::object(nb::dict());
    nb::object reissued = vx::call("_result", vx::lit("candidate_ready"), intent, slots_copy,
                                   vx::make_list({candidate}), nb::none());
    // Attached after the size guard of the builder, as the last key.
    reissued[vx::lit("default_dataset_recommendation")] =
        vx::make_dict({{"kind", vx::lit("instant_comprehensive")},
                       {"confirmation_required", vx::py_bool(true)}});
    return reissued;
}

}  // namespace

void define_default_recommendation(nb::module_& m) {
    m.def("_is_default_dataset_profile", &is_default_dataset_profile, vx::arg("profile"));
    m.def("_default_dataset_candidate", &default_dataset_candidate, vx::arg("profiles"),
          vx::arg("domains"), vx::arg("slots"), vx::arg("metrics"), vx::arg("rules"));
    m.def("_with_default_dataset_recommendation", &with_default_dataset_recommendation,
          vx::arg("result"), vx::arg("candidate"), nb::kw_only(),
          vx::arg("override_existing") = false);
}

}  // namespace scout
