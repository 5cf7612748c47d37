// Grain coverage: the data of the mandatory disclosure of fixed slots on which
// a chosen dataset covers more than the question asks for (a finer grain,
// platforms or ad types summed in). Only Chinese labels go into it, since the
// disclosure sentence shown to the user must be wholly Chinese.
#include "scout.hpp"

namespace scout {
namespace {

// Labels of `values` in ascending order of the values themselves.
nb::list value_labels(nb::handle schema, nb::handle rules, nb::handle name, nb::handle sorted_values) {
    nb::list labels;
    for (nb::handle value : nb::borrow(sorted_values))
        labels.append(schema.attr("slot_value_label")(rules, name, value));
    return labels;
}

nb::object extra_slot_terms(nb::object profile, nb::object slots, nb::object rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    nb::dict result;
    nb::object supported_by = vx::get(profile, "slots");
    nb::object modes = vx::get(profile, "slot_modes");
    for (nb::handle entry : vx::items(slots)) {
        nb::object name = entry[0], requested = entry[1];
        if (supported_by.is_none() || !vx::has_key(supported_by, name))
            continue;
        nb::object mode = modes.is_none() ? nb::object(nb::none()) : vx::get(modes, name);
        // Values beyond the request of a filterable slot can be filtered out.
        if (!vx::is_str(mode) || PyUnicode_CompareWithASCIIString(mode.ptr(), "fixed") != 0)
            continue;
        nb::object supported = vx::call("_expanded_values", name, supported_by[name], rules);
        nb::object wanted = vx::call("_expanded_values", name, requested, rules);
        nb::list surplus;
        for (nb::handle value : supported)
            if (!vx::has_key(wanted, value))
                surplus.append(value);
        if (nb::len(surplus) == 0)
            continue;
        if (PyList_Sort(surplus.ptr()) != 0)
            vx::rethrow();
        nb::object schema = vx::global("schema");
        nb::object slot_label = schema.attr("slot_label")(name);
        nb::list requested_zh = value_labels(schema, rules, name, vx::sorted(requested));
        nb::list surplus_zh = value_labels(schema, rules, name, surplus);
        result[name] = vx::make_dict({
            {"slot_label_zh", slot_label},
            {"requested_zh", requested_zh},
            {"surplus_zh", surplus_zh},
        });
    }
    return result;
}

nb::object attach_slot_coverage(nb::object candidates, nb::object profiles, nb::object slot_readings,
                                nb::object rules) {
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    vx::expect_list(slot_readings, "slot_readings");
    vx::expect_dict(rules, "rules");
    nb::dict by_alias;
    for (nb::handle profile : profiles)
        by_alias[vx::item(vx::item(profile, "card"), "dataset_alias")] = profile;
    for (nb::handle candidate : candidates) {
        nb::object alias = vx::get(candidate, "dataset_alias");
        PyObject* found = nullptr;
        int r = PyDict_GetItemRef(by_alias.ptr(), alias.ptr(), &found);
        if (r < 0)
            vx::rethrow();
        if (r == 0)
            continue;
        nb::object profile = nb::steal(found);
        // Per slot, the reading that discloses more wins; on a tie the
        // earlier reading stays. A whole detail is taken from one reading.
        nb::dict merged;
        for (nb::handle reading : slot_readings) {
            nb::object extra = vx::call("_extra_slot_terms", profile, reading, rules);
            for (nb::handle entry : vx::items(extra)) {
                nb::object slot = entry[0], detail = entry[1];
                if (merged.contains(slot) &&
                    vx::length(vx::item(detail, "surplus_zh")) <= vx::length(vx::item(merged[slot], "surplus_zh")))
                    continue;
                merged[slot] = detail;
            }
        }
        candidate[vx::lit("grain_coverage")] = merged;
    }
    return candidates;
}

nb::object raw_slot_reading(nb::object query, nb::object rules) {
    vx::expect_str(query, "query");
    vx::expect_dict(rules, "rules");
    nb::object semantics = vx::call("extract_query_semantics", query, rules);
    nb::dict reading;
    for (nb::handle entry : vx::items(vx::item(semantics, "slots"))) {
        reading[entry[0]] = vx::make_set(entry[1]);
    }
    return reading;
}

}  // namespace

void define_grain_coverage(nb::module_& m) {
    m.def("_extra_slot_terms", &extra_slot_terms, vx::arg("profile"), vx::arg("slots"), vx::arg("rules"));
    m.def("_attach_slot_coverage", &attach_slot_coverage, vx::arg("candidates"), vx::arg("profiles"),
          vx::arg("slot_readings"), vx::arg("rules"));
    m.def("_raw_slot_reading", &raw_slot_reading, vx::arg("query"), vx::arg("rules"));
}

}  // namespace scout
