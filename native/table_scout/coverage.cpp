// Coverage and compatibility: whether a dataset can serve a question at all.
// Coverage is recall first: a dataset that supports more than was asked still
// covers the request; the surplus is disclosed as grain coverage instead.
#include "ops.hpp"

#include <vector>

namespace scout {
namespace {

// The rules' platform groups: each group value with its member platforms.
nb::object platform_members(nb::handle rules) {
    return vx::item(vx::item(rules, word::platform_scope), word::members);
}

bool all_in(nb::handle values, nb::handle container) {
    for (nb::handle value : values)
        if (!vx::contains(container, value))
            return false;
    return true;
}

// Whether a domain's evidence lies inside one of the card's field terms.
bool shown_in_fields(const Plan::Evidence& evidence, const Plan::FieldTerms& fields) {
    for (const nb::object& term : *fields)
        if (evidence.inside(term.ptr()))
            return true;
    return false;
}

}  // namespace

nb::object expanded_values(nb::handle name, nb::handle values, nb::handle rules) {
    vx::expect_str(name, "name");
    vx::expect_set(values, "values");
    vx::expect_dict(rules, "rules");
    if (!vx::str_equal(name, word::platform))
        return nb::borrow(values);
    nb::object members = platform_members(rules);
    nb::set expanded;
    for (nb::handle value : values) {
        if (!vx::contains(members, value)) {
            expanded.add(value);
            continue;
        }
        // One level deep: a member that is itself a group stays as it is.
        for (nb::handle member : vx::item(members, value))
            expanded.add(member);
    }
    return expanded;
}

bool offers_value(nb::handle name, nb::handle value, nb::handle supported, nb::handle rules, nb::object& offered) {
    if (!op::_expanded_values.owned()) {
        nb::set single;
        single.add(value);
        nb::object wanted = op::_expanded_values(name, single, rules);
        return all_in(wanted, op::_expanded_values(name, supported, rules));
    }
    if (!offered.is_valid())
        offered = expanded_values(name, supported, rules);
    if (!vx::str_equal(name, word::platform))
        return vx::contains(offered, value);
    nb::object members = platform_members(rules);
    if (!vx::contains(members, value))
        return vx::contains(offered, value);
    return all_in(vx::item(members, value), offered);
}

bool slot_is_covered(nb::handle profile, nb::handle name, nb::handle requested, nb::handle rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_str(name, "name");
    vx::expect_set(requested, "requested");
    vx::expect_dict(rules, "rules");
    nb::object supported = vx::item(vx::item(profile, word::slots), name);
    nb::object mode = vx::item(vx::item(profile, word::slot_modes), name);
    if (vx::equal(mode, word::unsupported) || vx::equal(mode, word::unknown) || !vx::truth(supported))
        return false;
    nb::object have = op::_expanded_values(name, supported, rules);
    nb::object want = op::_expanded_values(name, requested, rules);
    return all_in(want, have);
}

bool domains_are_covered(Plan& plan, nb::handle profile, nb::handle domains, nb::handle rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(rules, "rules");
    nb::object own = vx::item(profile, word::domains);
    std::vector<nb::object> missing;
    for (nb::handle domain : domains)
        if (!vx::contains(own, domain))
            missing.push_back(nb::borrow(domain));
    if (missing.empty())
        return true;

    // A domain the description does not show may still show in the fields: a
    // rule term that lies inside one of the card's field terms.
    nb::object card = vx::item(profile, word::card);
    Plan::FieldTerms field_terms = plan.field_terms(card);
    nb::object records = vx::item(rules, word::domains);
    for (const nb::object& domain : missing)
        if (!shown_in_fields(*plan.domain_evidence(vx::item(records, domain)), field_terms))
            return false;
    return true;
}

bool covers(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots, nb::handle rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    if (!op::_domains_are_covered(plan, profile, domains, rules))
        return false;
    bool covered = true;
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        return covered = op::_slot_is_covered(profile, name, requested, rules);
    });
    return covered;
}

bool semantics_are_compatible(nb::handle slots, nb::handle rules) {
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    nb::object requested = vx::get(slots, word::platform, nb::handle());
    if (!requested.is_valid())
        requested = nb::set();
    nb::object platforms = op::_expanded_values(word::platform, requested, rules);
    // Without a named platform every ad type is compatible.
    if (!vx::truth(platforms))
        return true;
    nb::object allowed = vx::item(vx::item(rules, word::compatibility), word::ad_type_platform);
    nb::object ad_types = vx::get(slots, word::ad_type, nb::handle());
    if (!ad_types.is_valid())
        return true;
    for (nb::handle ad_type : ad_types) {
        // The allowed lists stand as written: a group listed there allows none of its members.
        if (!all_in(platforms, vx::item(allowed, ad_type)))
            return false;
    }
    return true;
}

}  // namespace scout
