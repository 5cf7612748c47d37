// Grain coverage: the data of the mandatory disclosure of fixed slots on which
// a chosen dataset covers more than the question asks for (a finer grain,
// platforms or ad types summed in). Only Chinese labels go into it, since the
// disclosure sentence shown to the user must be wholly Chinese.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key slot_label{"slot_label"}, slot_value_label{"slot_value_label"};
constinit vx::Key slot_label_zh{"slot_label_zh"}, requested_zh{"requested_zh"}, surplus_zh{"surplus_zh"};

// Labels of `values` in the order given (ascending value order).
nb::list value_labels(nb::handle schema, nb::handle rules, nb::handle name, nb::handle values) {
    nb::list labels;
    for (nb::handle value : values)
        labels.append(vx::call_method(schema, slot_value_label, rules, name, value));
    return labels;
}

}  // namespace

nb::dict extra_slot_terms(nb::handle profile, nb::handle slots, nb::handle rules) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    nb::dict result;
    nb::object supported_by = vx::get(profile, word::slots);
    nb::object modes = vx::get(profile, word::slot_modes);
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        if (supported_by.is_none() || !vx::contains(supported_by, name))
            return;
        nb::object mode = modes.is_none() ? nb::none() : vx::get(modes, name);
        // Values beyond the request of a filterable slot can be filtered out.
        if (!vx::is_str(mode) || !vx::str_equal(mode, word::fixed))
            return;
        nb::object supported = op::_expanded_values(name, vx::item(supported_by, name), rules);
        nb::object wanted = op::_expanded_values(name, requested, rules);
        nb::list surplus;
        for (nb::handle value : supported)
            if (!vx::contains(wanted, value))
                surplus.append(value);
        if (vx::length(surplus) == 0)
            return;
        if (PyList_Sort(surplus.ptr()) != 0)
            vx::rethrow();
        // Looked up on the host module at each call.
        nb::object schema = op::schema.get();
        nb::object label = vx::call_method(schema, slot_label, name);
        nb::list requested_labels = value_labels(schema, rules, name, vx::sorted(requested));
        nb::list surplus_labels = value_labels(schema, rules, name, surplus);
        result[name] = vx::make_dict(
            {{slot_label_zh, label}, {requested_zh, requested_labels}, {surplus_zh, surplus_labels}});
    });
    return result;
}

nb::object attach_slot_coverage(nb::handle candidates, nb::handle profiles, nb::handle slot_readings,
                                nb::handle rules) {
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    vx::expect_list(slot_readings, "slot_readings");
    vx::expect_dict(rules, "rules");
    nb::dict by_alias = profiles_by_alias(profiles);
    for (nb::handle candidate : candidates) {
        nb::object profile = vx::get(by_alias, vx::get(candidate, word::dataset_alias), nb::handle());
        if (!profile.is_valid())
            continue;
        // Per slot, the reading that discloses more wins; on a tie the
        // earlier reading stays. A whole detail is taken from one reading.
        nb::dict merged;
        for (nb::handle reading : slot_readings) {
            for_each_item(op::_extra_slot_terms(profile, reading, rules), [&](nb::handle slot, nb::handle detail) {
                nb::object kept = vx::get(merged, slot, nb::handle());
                if (kept.is_valid() &&
                    vx::length(vx::item(detail, surplus_zh)) <= vx::length(vx::item(kept, surplus_zh)))
                    return;
                merged[slot] = detail;
            });
        }
        candidate[word::grain_coverage.get()] = merged;
    }
    return nb::borrow(candidates);
}

nb::dict raw_slot_reading(nb::handle query, nb::handle rules) {
    vx::expect_str(query, "query");
    vx::expect_dict(rules, "rules");
    nb::object semantics = op::extract_query_semantics(query, rules);
    return slot_reading(vx::item(semantics, word::slots));
}

}  // namespace scout
