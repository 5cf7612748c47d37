// The semantic ranking key: seven counts, smaller is better, that put the
// dataset whose scope fits the request most closely first. The score never
// enters it; it only orders candidates of equal key.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key metric_term_is_covered{"metric_term_is_covered"};

// Supported values, in member form, of the requested slots that `counted`
// accepts, beyond what the request asks for.
template <typename Counted>
long long surplus(nb::handle profile, nb::handle slots, nb::handle rules, Counted&& counted) {
    long long extra = 0;
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        if (!counted(name))
            return;
        nb::object supported = op::_expanded_values(name, vx::item(vx::item(profile, word::slots), name), rules);
        nb::object wanted = op::_expanded_values(name, requested, rules);
        for (nb::handle value : supported)
            extra += !vx::contains(wanted, value);
    });
    return extra;
}

// _slot_extra_count over the given slot names, for arguments the caller has
// checked: a set of the names is made only for a replaced operation.
nb::object slot_surplus(nb::handle profile, nb::handle slots, nb::handle rules,
                        std::initializer_list<const vx::Key*> names) {
    auto named = [&](nb::handle name) {
        for (const vx::Key* key : names)
            if (vx::str_equal(name, *key))
                return true;
        return false;
    };
    if (op::_slot_extra_count.owned())
        return vx::py_int(surplus(profile, slots, rules, named));
    nb::set set;
    for (const vx::Key* key : names)
        set.add(key->get());
    return op::_slot_extra_count(profile, slots, rules, set);
}

}  // namespace

nb::object slot_extra_count(nb::handle profile, nb::handle slots, nb::handle rules, nb::handle names) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    vx::expect_set(names, "names");
    return vx::py_int(surplus(profile, slots, rules, [&](nb::handle name) { return vx::contains(names, name); }));
}

nb::object unrequested_specificity(nb::handle profile, nb::handle slots) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    long long count = 0;
    for_each_item(vx::item(profile, word::slots), [&](nb::handle name, nb::handle values) {
        if (vx::contains(slots, name))
            return;
        // Several platforms behind a platform filter can be narrowed by the
        // filter, so they restrict nothing; a single platform still does.
        if (vx::equal(name, word::platform) &&
            vx::equal(vx::item(vx::item(profile, word::slot_modes), word::platform), word::filterable) &&
            vx::length(values) > 1)
            return;
        count += vx::length(values);
    });
    return vx::py_int(count);
}

nb::object unrequested_business_specificity(nb::handle profile, nb::handle slots) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    long long count = 0;
    for (const vx::Key* name : {&word::ad_type, &word::grain})
        if (!vx::contains(slots, *name))
            count += vx::length(vx::item(vx::item(profile, word::slots), *name));
    return vx::py_int(count);
}

bool covers_metric_terms(nb::handle card_terms, nb::handle metric_terms) {
    nb::object lexicon = op::term_lexicon.get();
    for (nb::handle term : metric_terms)
        if (!vx::truth(vx::call_method(lexicon, metric_term_is_covered, term, card_terms)))
            return false;
    return true;
}

bool covers_requested_metrics(nb::handle profile, nb::handle metric_terms) {
    vx::expect_dict(profile, "profile");
    return covers_metric_terms(vx::item(vx::item(profile, word::card), word::metric_terms), metric_terms);
}

nb::tuple semantic_rank(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots, nb::handle rules,
                        nb::handle query, nb::handle metric_terms) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    vx::expect_str(query, "query");

    const bool metric_penalty = vx::truth(metric_terms) && !op::_covers_requested_metrics(profile, metric_terms);
    const bool hint_penalty = vx::truth(business_hints_named(plan, query)) &&
                              op::_dataset_business_hint(plan, profile, query).is_none();

    long long filter_penalty = 0;
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        if (vx::equal(vx::item(vx::item(profile, word::slot_modes), name), word::filterable))
            filter_penalty += vx::length(requested);
    });

    nb::object business_surplus = slot_surplus(profile, slots, rules, {&word::ad_type, &word::grain});
    nb::object unrequested = op::_unrequested_specificity(profile, slots);
    nb::object platform_surplus = slot_surplus(profile, slots, rules, {&word::platform});

    long long domain_surplus = 0;
    for (nb::handle domain : vx::item(profile, word::domains))
        domain_surplus += !vx::contains(domains, domain);

    return vx::make_tuple({vx::py_int(metric_penalty), vx::py_int(hint_penalty), business_surplus, unrequested,
                           platform_surplus, vx::py_int(filter_penalty), vx::py_int(domain_surplus)});
}

}  // namespace scout
