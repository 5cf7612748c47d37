// The two views of the selected fields: Chinese names for the model, and
// execution fields for the query builder.
#include "../ops.hpp"
#include "records.hpp"

namespace blueprint {
using namespace fields;

namespace {
constinit vx::Key k_label_zh{"label_zh"};
constinit vx::Key k_is_formula{"is_formula"};
constinit vx::Key k_is_snapshot{"is_snapshot"};
constinit vx::Key k_aggregation_policy{"aggregation_policy"};
}  // namespace

// Labels as written (not normalized), first seen, without empty ones.
nb::object field_names(nb::handle fields) {
    nb::list labels;
    for (nb::handle record : fields)
        labels.append(vx::entry_text(record, k_verbose_name));
    return op::_deduplicate(labels);
}

// One execution field per field name; formula and snapshot fields carry their
// aggregation policy so that the query stage neither aggregates them twice
// nor across periods.
nb::object execution_fields(nb::handle fields) {
    nb::list out;
    nb::set seen;
    for (nb::handle record : fields) {
        nb::object name = field_name_of(record);
        if (is_empty_text(name) || vx::contains(seen, name))
            continue;
        seen.add(name);
        const bool formula = vx::truth(vx::get(record, k_is_formula));
        const bool snapshot = vx::truth(vx::get(record, k_is_snapshot));
        nb::dict field = vx::make_dict({{k_field_name, name},
                                        {k_label_zh, vx::entry_text(record, k_verbose_name)},
                                        {k_is_formula, vx::py_bool(formula)},
                                        {k_is_snapshot, vx::py_bool(snapshot)}});
        if (formula || snapshot)
            field[k_aggregation_policy.get()] = vx::get(record, k_aggregation_policy);
        out.append(field);
    }
    return out;
}

}  // namespace blueprint
