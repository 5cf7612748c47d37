// The semantic ranking key: seven counts, smaller is better, that put the
// dataset whose scope fits the request most closely first. The score never
// enters it; it only orders candidates of equal key.
#include "scout.hpp"

namespace scout {
namespace {

long long count_of(nb::handle values) { return (long long)vx::length(values); }

// mapping[key] for a key that is an object; KeyError when absent.
// Expanded supported values of one slot that the expanded request lacks.
long long surplus_of(nb::handle profile, nb::handle name, nb::handle requested, nb::handle rules) {
    nb::object supported_raw = vx::item(vx::item(profile, "slots"), name);
    nb::object supported = vx::call("_expanded_values", name, supported_raw, rules);
    nb::object wanted = vx::call("_expanded_values", name, requested, rules);
    long long extra = 0;
    for (nb::handle value : vx::to_list(supported))
        if (!vx::has_key(wanted, value))
            ++extra;
    return extra;
}

nb::object slot_extra_count(nb::object profile, nb::object slots, nb::object rules, nb::object names) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    vx::expect_set(names, "names");
    long long count = 0;
    for (nb::handle entry : vx::items(slots)) {
        nb::object name = entry[0];
        if (!vx::has_key(names, name))
            continue;
        count += surplus_of(profile, name, entry[1], rules);
    }
    return vx::py_int(count);
}

nb::object unrequested_specificity(nb::object profile, nb::object slots) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    nb::str platform = vx::lit("platform");
    long long count = 0;
    for (nb::handle entry : vx::items(vx::item(profile, "slots"))) {
        nb::object name = entry[0];
        nb::object values = entry[1];
        if (vx::has_key(slots, name))
            continue;
        // Several platforms behind a platform filter can be narrowed by the
        // filter, so they restrict nothing; a single platform still does.
        if (vx::equal(name, platform) &&
            vx::equal(vx::item(vx::item(profile, "slot_modes"), "platform"), vx::lit("filterable")) &&
            vx::length(values) > 1)
            continue;
        count += count_of(values);
    }
    return vx::py_int(count);
}

nb::object unrequested_business_specificity(nb::object profile, nb::object slots) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    long long count = 0;
    for (const char* name : {"ad_type", "grain"}) {
        if (vx::has_key(slots, vx::lit(name)))
            continue;
        count += count_of(vx::item(vx::item(profile, "slots"), name));
    }
    return vx::py_int(count);
}

nb::object covers_requested_metrics(nb::object profile, nb::object metric_terms) {
    vx::expect_dict(profile, "profile");
    nb::object card_terms = vx::item(vx::item(profile, "card"), "metric_terms");
    nb::object covered = vx::global("term_lexicon").attr("metric_term_is_covered");
    for (nb::handle term : vx::to_list(metric_terms))
        if (!vx::truth(covered(term, card_terms)))
            return vx::py_bool(false);
    return vx::py_bool(true);
}

nb::object semantic_rank(nb::object profile, nb::object domains, nb::object slots, nb::object rules,
                         nb::object query, nb::object metric_terms) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    vx::expect_str(query, "query");

    long long metric_penalty = 0;
    if (vx::truth(metric_terms) &&
        !vx::truth(vx::call("_covers_requested_metrics", profile, metric_terms)))
        metric_penalty = 1;

    long long hint_penalty = 0;
    nb::object hint_candidates = vx::call("_business_hint_targets", query);
    if (vx::truth(hint_candidates) && vx::call("_dataset_business_hint", profile, query).is_none())
        hint_penalty = 1;

    long long filter_penalty = 0;
    nb::str filterable = vx::lit("filterable");
    for (nb::handle entry : vx::items(slots)) {
        if (vx::equal(vx::item(vx::item(profile, "slot_modes"), entry[0]), filterable))
            filter_penalty += count_of(entry[1]);
    }

    nb::object business_names = vx::make_set(vx::str_list({"ad_type", "grain"}));
    nb::object platform_names = vx::make_set(vx::str_list({"platform"}));
    nb::object business_surplus = vx::call("_slot_extra_count", profile, slots, rules, business_names);
    nb::object unrequested = vx::call("_unrequested_specificity", profile, slots);
    nb::object platform_surplus = vx::call("_slot_extra_count", profile, slots, rules, platform_names);

    long long domain_surplus = 0;
    for (nb::handle domain : vx::to_list(vx::item(profile, "domains")))
        if (!vx::has_key(domains, domain))
            ++domain_surplus;

    return vx::make_tuple({vx::py_int(metric_penalty), vx::py_int(hint_penalty), business_surplus,
                           unrequested, platform_surplus, vx::py_int(filter_penalty),
                           vx::py_int(domain_surplus)});
}

}  // namespace

void define_ranking(nb::module_& m) {
    m.def("_slot_extra_count", &slot_extra_count, vx::arg("profile"), vx::arg("slots"),
          vx::arg("rules"), vx::arg("names"));
    m.def("_unrequested_specificity", &unrequested_specificity, vx::arg("profile"), vx::arg("slots"));
    m.def("_unrequested_business_specificity", &unrequested_business_specificity, vx::arg("profile"),
          vx::arg("slots"));
    m.def("_covers_requested_metrics", &covers_requested_metrics, vx::arg("profile"),
          vx::arg("metric_terms"));
    m.def("_semantic_rank", &semantic_rank, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"),
          vx::arg("rules"), vx::arg("query") = nb::str(""), vx::arg("metric_terms") = nb::tuple());
}

}  // namespace scout
