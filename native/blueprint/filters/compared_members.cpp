// A comparison of named members is answered member by member: where the plan
// pins two or more values of one field and the question compares them
// (一部和二部的销量对比), the field is also a dimension, so each member's
// figure comes back instead of one sum.
#include "keys.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_alias{"alias"};
constinit vx::Key k_field_type{"field_type"};
constinit vx::Key k_dimension{"dimension"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_dataset_query{"dataset_query"};
// The comparison verbs, as the department noise words know them.
constinit vx::Key k_compare{"对比"};
constinit vx::Key k_weigh{"比较"};

bool compares(nb::handle query) { return vx::find(query, k_compare) >= 0 || vx::find(query, k_weigh) >= 0; }

bool is_dimension_of(nb::handle template_dimensions, nb::handle field) {
    for (nb::handle item : template_dimensions)
        if (PyDict_Check(item.ptr()) && vx::equal(vx::get(item, k_field), field))
            return true;
    return false;
}

// The chosen dataset's own row of a dimension field, or null.
nb::object dimension_row(nb::handle rows, nb::handle alias, nb::handle field) {
    for (nb::handle row : rows)
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias) &&
            vx::str_equal(vx::entry_text(row, k_field_name), field) &&
            vx::str_equal(vx::entry_text(row, k_field_type), k_dimension))
            return nb::borrow(row);
    return nb::none();
}

}  // namespace

nb::object pinned_members_as_dimensions(nb::handle contract, nb::handle query, nb::handle adapter) {
    if (!is_planned(contract) || !vx::equal(vx::get(contract, k_query_mode), k_dataset_query) ||
        adapter.is_none() || !compares(query))
        return nb::borrow(contract);
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::object template_ = PyDict_Check(execution.ptr()) ? vx::get(execution, k_query_template) : nb::none();
    if (!PyDict_Check(template_.ptr()))
        return nb::borrow(contract);
    nb::object filters = vx::get(template_, k_filters);
    if (!PyList_Check(filters.ptr()))
        return nb::borrow(contract);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object rows;  // read when a field first qualifies
    for (nb::handle condition : vx::to_list(filters)) {
        if (!PyDict_Check(condition.ptr()) || !vx::equal(vx::get(condition, k_operator), k_in))
            continue;
        nb::object field = vx::get(condition, k_field);
        nb::object values = vx::get(condition, k_value);
        if (!vx::is_str(field) || !PyList_Check(values.ptr()) || PyList_GET_SIZE(values.ptr()) < 2)
            continue;
        nb::object dimensions = vx::get(template_, k_dimensions);
        if (PyList_Check(dimensions.ptr()) && is_dimension_of(dimensions, field))
            continue;
        if (!rows.is_valid())
            rows = vx::call_method(adapter, k_fields_rows);
        nb::object row = dimension_row(rows, alias, field);
        if (row.is_none())
            continue;
        append_to(template_, k_dimensions, vx::make_dict({{k_field, field}, {k_alias, field}}));
        nb::object records = op::_execution_fields(vx::make_list({row}));
        for (nb::handle record : records)
            append_to(execution, k_dimensions, record);
        nb::object model_view = vx::get(contract, k_model_view);
        nb::str label = vx::entry_text(row, k_verbose_name);
        if (PyDict_Check(model_view.ptr()) && vx::str_len(label) > 0) {
            nb::object labels = vx::get(model_view, k_dimensions);
            if (labels.is_none() || !vx::contains(labels, label))
                append_to(model_view, k_dimensions, label);
        }
    }
    return nb::borrow(contract);
}

}  // namespace blueprint
