// A bare code can be an authorized value of several code fields (a product
// model that is also an SPU); binding it to the first field that finds it
// would answer with data of another meaning, so every code field that holds
// it is named and the user is asked.
#include "keys.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_value_pattern{"value_pattern"};

// A field's label: its Chinese label, or its field name when that is empty.
nb::object label_of(nb::handle spec) {
    nb::object label = vx::get(spec, k_label_zh);
    return vx::truth(label) ? label : vx::item(spec, k_field_name);
}

bool holds(nb::handle values, nb::handle normalized) {
    for (nb::handle value : values)
        if (vx::str_equal(op::_normalize_component_value(value), normalized))
            return true;
    return false;
}

}  // namespace

nb::object cross_field_candidates(nb::handle owner_spec, nb::handle value, nb::handle execution, nb::handle enum_fn,
                                  nb::handle enum_cache, nb::handle adapter) {
    vx::expect_dict(owner_spec, "owner_spec");
    vx::expect_str(value, "value");
    vx::expect_dict(execution, "execution");
    vx::expect_dict(enum_cache, "enum_cache");
    nb::object normalized = op::_normalize_component_value(value);
    nb::list labels;
    labels.append(label_of(owner_spec));
    nb::object owner_field = vx::item(owner_spec, k_field_name);
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        nb::object field_name = vx::item(spec, k_field_name);
        if (vx::equal(field_name, owner_field) || !vx::truth(vx::get(spec, k_value_pattern)))
            continue;
        nb::object component = op::_lookup_component(execution, field_name, adapter);
        if (!vx::truth(component))
            continue;
        nb::object table_id = vx::get(component, k_component_table_id);
        nb::str table_text = vx::text_or_empty(table_id);
        nb::object cache_key = vx::make_tuple({table_text, field_name});
        nb::object others;
        if (vx::contains(enum_cache, cache_key)) {
            others = vx::item(enum_cache, cache_key);
        } else {
            nb::list errors;
            others = op::_auto_enum_component_values(enum_fn, table_id, field_name, errors);
            enum_cache[cache_key] = others;
            enum_cache[vx::make_tuple({k_error, table_text, field_name})] = vx::to_list(errors);
            if (errors.size() > 0)
                continue;
        }
        if (holds(others, normalized))
            labels.append(label_of(spec));
    }
    return labels;
}

}  // namespace blueprint
