// Coverage and compatibility: whether a dataset can serve a question at all.
// Coverage is recall first: a dataset that supports more than was asked still
// covers the request; the surplus is disclosed as grain coverage instead.
#include "scout.hpp"
#include "naming.hpp"

#include <vector>

namespace scout {
namespace {

bool is(nb::handle value, const char* text) {
    return vx::is_str(value) ? PyUnicode_CompareWithASCIIString(value.ptr(), text) == 0
                             : vx::equal(value, vx::lit(text));
}

// A snapshot of a mapping's entries, so that host code run while they are
// walked cannot pull an entry from under the walk.
nb::object expanded_values(nb::object name, nb::object values, nb::object rules) {
    vx::expect_str(name, "name");
    vx::expect_set(values, "values");
    vx::expect_dict(rules, "rules");
    if (!is(name, "platform"))
        return values;
    nb::object members = vx::item(vx::item(rules, "platform_scope"), "members");
    nb::set expanded;
    for (nb::handle value : values) {
        if (!vx::has_key(members, value)) {
            expanded.add(value);
            continue;
        }
        // One level deep: a member that is itself a group stays as it is.
        nb::object group = members[value];
        for (nb::handle member : group)
            expanded.add(member);
    }
    return expanded;
}

nb::object slot_is_covered(nb::object profile, nb::object name, nb::object requested, nb::object rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_str(name, "name");
    vx::expect_set(requested, "requested");
    vx::expect_dict(rules, "rules");
    nb::object supported = vx::item(profile, "slots")[name];
    nb::object mode = vx::item(profile, "slot_modes")[name];
    if (is(mode, "unsupported") || is(mode, "unknown") || !vx::truth(supported))
        return vx::py_bool(false);
    nb::object have = vx::call("_expanded_values", name, supported, rules);
    nb::object want = vx::call("_expanded_values", name, requested, rules);
    for (nb::handle value : want)
        if (!vx::has_key(have, value))
            return vx::py_bool(false);
    return vx::py_bool(true);
}

nb::object domains_are_covered(nb::object profile, nb::object domains, nb::object rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(rules, "rules");
    nb::object own = vx::item(profile, "domains");
    std::vector<nb::object> missing;
    for (nb::handle domain : domains)
        if (!vx::has_key(own, domain))
            missing.push_back(nb::borrow(domain));
    if (missing.empty())
        return vx::py_bool(true);

    // A domain the description does not show may still show in the fields: a
    // rule term that lies inside one of the card's field terms.
    nb::object card = vx::item(profile, "card");
    nb::object term_keys = vx::global("FIELD_TERM_KEYS");
    std::vector<nb::str> field_terms;
    nb::set seen;
    for (nb::handle key : term_keys) {
        nb::object values = vx::get(card, key);
        if (values.is_none())
            continue;
        for (nb::handle value : values) {
            nb::str term = normal_form(value);
            if (vx::has_key(seen, term))
                continue;
            seen.add(term);
            field_terms.push_back(term);
        }
    }

    nb::object records = vx::item(rules, "domains");
    for (const nb::object& domain : missing) {
        nb::object record = records[domain];
        std::vector<nb::str> patterns;
        for (const char* key : {"terms", "description_patterns"}) {
            nb::object listed = vx::item(record, key);
            for (nb::handle value : listed)
                patterns.push_back(normal_form(value));
        }
        bool evidence = false;
        for (const nb::str& pattern : patterns) {
            if (vx::str_len(pattern) == 0)
                continue;
            for (const nb::str& term : field_terms)
                if (vx::contains(term, pattern)) {
                    evidence = true;
                    break;
                }
            if (evidence)
                break;
        }
        if (!evidence)
            return vx::py_bool(false);
    }
    return vx::py_bool(true);
}

nb::object covers(nb::object profile, nb::object domains, nb::object slots, nb::object rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    if (!vx::truth(vx::call("_domains_are_covered", profile, domains, rules)))
        return vx::py_bool(false);
    for (nb::handle entry : vx::items(slots))
        if (!vx::truth(vx::call("_slot_is_covered", profile, entry[0], entry[1], rules)))
            return vx::py_bool(false);
    return vx::py_bool(true);
}

nb::object semantics_are_compatible(nb::object slots, nb::object rules) {
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    nb::object requested = vx::get(slots, "platform", nb::set());
    nb::object platforms = vx::call("_expanded_values", vx::lit("platform"), requested, rules);
    // Without a named platform every ad type is compatible.
    if (!vx::truth(platforms))
        return vx::py_bool(true);
    nb::object allowed = vx::item(vx::item(rules, "compatibility"), "ad_type_platform");
    nb::object ad_types = vx::get(slots, "ad_type", nb::set());
    for (nb::handle ad_type : ad_types) {
        // The allowed lists stand as written: a group listed there allows none of its members.
        nb::object on = allowed[ad_type];
        for (nb::handle platform : platforms)
            if (!vx::has_key(on, platform))
                return vx::py_bool(false);
    }
    return vx::py_bool(true);
}

}  // namespace

void define_coverage(nb::module_& m) {
    m.def("_domains_are_covered", &domains_are_covered, vx::arg("profile"), vx::arg("domains"), vx::arg("rules"));
    m.def("_expanded_values", &expanded_values, vx::arg("name"), vx::arg("values"), vx::arg("rules"));
    m.def("_slot_is_covered", &slot_is_covered, vx::arg("profile"), vx::arg("name"), vx::arg("requested"),
          vx::arg("rules"));
    m.def("_covers", &covers, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"), vx::arg("rules"));
    m.def("_semantics_are_compatible", &semantics_are_compatible, vx::arg("slots"), vx::arg("rules"));
}

}  // namespace scout
