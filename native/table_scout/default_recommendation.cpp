// The instant comprehensive dataset: recognised by its display name, offered
// as a candidate when it is unique and covers what the question asks for, and
// recommended for confirmation, never chosen silently.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key default_instant_comprehensive{"default_instant_comprehensive"};
constinit vx::Key default_dataset_recommendation{"default_dataset_recommendation"};
constinit vx::Key kind{"kind"}, instant_comprehensive{"instant_comprehensive"};
constinit vx::Key confirmation_required{"confirmation_required"};

bool intersects(nb::handle a, nb::handle b) {
    for (nb::handle v : a)
        if (vx::contains(b, v))
            return true;
    return false;
}

// True when every requested slot is covered, a platform request also when
// the dataset carries a platform filter field among its select columns.
bool slots_are_served(Plan& plan, nb::handle profile, nb::handle card, nb::handle slots, nb::handle rules) {
    nb::set platform_fields = vx::make_set(vx::item(vx::item(rules, word::filter_fields), word::platform));
    nb::set select_terms;
    for (nb::handle term : vx::item(card, word::select_column_terms))
        select_terms.add(plan.normalize(term));
    bool served = true;
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        served = op::_slot_is_covered(profile, name, requested, rules) ||
                 (vx::str_equal(name, word::platform) && intersects(select_terms, platform_fields));
        return served;
    });
    return served;
}

}  // namespace

nb::str default_dataset_display_name() { return vx::lit("即时综合数据集"); }

bool is_default_dataset_profile(Plan& plan, nb::handle profile) {
    vx::expect_dict(profile, "profile");
    nb::object target = plan.normalize(op::DEFAULT_DATASET_DISPLAY_NAME.get());
    nb::object card = vx::item(profile, word::card);
    if (!vx::equal(vx::item(card, word::dataset_category), word::normal))
        return false;
    nb::object name = plan.normalize(vx::get(card, word::dataset_name));
    nb::object description = plan.normalize(vx::get(card, word::description));
    return vx::equal(target, name) || vx::equal(target, description);
}

nb::object default_dataset_candidate(Plan& plan, nb::handle profiles, nb::handle domains, nb::handle slots,
                                     nb::handle metrics, nb::handle rules) {
    vx::expect_list(profiles, "profiles");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_list(metrics, "metrics");
    vx::expect_dict(rules, "rules");
    nb::object match;
    Py_ssize_t matches = 0;
    for (nb::handle profile : profiles)
        if (op::_is_default_dataset_profile(plan, profile) && ++matches == 1)
            match = nb::borrow(profile);
    // None or several: nothing unambiguous to recommend.
    if (matches != 1)
        return nb::none();
    nb::object card = vx::item(match, word::card);
    if (!op::_domains_are_covered(plan, match, domains, rules))
        return nb::none();
    if (!slots_are_served(plan, match, card, slots, rules))
        return nb::none();
    if (!covers_metric_terms(vx::item(card, word::metric_terms), metrics))
        return nb::none();
    nb::dict candidate =
        candidate_of(card, op::EXPLICIT_DESCRIPTION_SCORE.get(), vx::make_list({default_instant_comprehensive}));
    candidate[word::grain_coverage.get()] = op::_extra_slot_terms(match, slots, rules);
    candidate[word::semantic_rank.get()] = vx::py_int(0);
    return candidate;
}

nb::object with_default_dataset_recommendation(nb::handle result, nb::handle candidate,
                                               nb::handle override_existing) {
    vx::expect_dict(result, "result");
    vx::expect_dict(candidate, "candidate", true);
    if (candidate.is_none())
        return nb::borrow(result);
    nb::object existing = vx::get(result, word::dataset_candidates);
    const bool has_existing = !existing.is_none() && vx::truth(existing);
    // A ready selection led by another dataset stands unless the caller
    // found the default dataset better evidenced for the named metrics.
    if (!vx::truth(override_existing) && vx::equal(vx::get(result, word::planner_status), word::candidate_ready) &&
        has_existing &&
        !vx::equal(vx::get(nb::object(existing[0]), word::dataset_alias),
                   vx::get(candidate, word::dataset_alias)))
        return nb::borrow(result);

    nb::object intent = vx::contains(result, word::intent) ? nb::str(vx::item(result, word::intent))
                                                          : nb::str(word::typed_selection.get());
    nb::object slots = vx::get(result, word::slots);
    nb::object slots_copy = !slots.is_none() && vx::truth(slots) ? vx::dict_of(slots) : nb::dict();
    nb::object reissued =
        op::_result(word::candidate_ready, intent, slots_copy, vx::make_list({candidate}), nb::none());
    // Attached after the size guard of the builder, as the last key.
    nb::dict record = vx::make_dict({{kind, instant_comprehensive}, {confirmation_required, Py_True}});
    reissued[default_dataset_recommendation.get()] = record;
    return reissued;
}

}  // namespace scout
