// Which component dataset enumerates a filter field of the chosen dataset,
// and whether that dataset has a field at all. The contract's own list is cut
// to a few components, so a field it leaves out is rebuilt from the metadata
// rows: a bare value without its label most needs the check.
#include "keys.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_filter_components{"filter_components"};
constinit vx::Key k_current_dataset_alias{"current_dataset_alias"};
constinit vx::Key k_column_name{"column_name"};
constinit vx::Key k_component_dataset_alias{"component_dataset_alias"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_table_id{"table_id"};
constinit vx::Key k_extract{"extract"};
constinit vx::Key k_select_columns_rows{"select_columns_rows"};
constinit vx::Key k_datasets_rows{"datasets_rows"};
constinit vx::Key k_fields_rows{"fields_rows"};

// Rows are compared exactly as text, without any normal form.
bool row_is(nb::handle row, const vx::Key& key, nb::handle expected) {
    return vx::str_equal(vx::entry_text(row, key), expected);
}

nb::str chosen_alias(nb::handle execution) {
    nb::object alias = vx::get(execution, k_dataset_alias);
    return vx::truth(alias) ? vx::text_or_empty(alias) : nb::borrow<nb::str>(k_empty.get());
}

// The first row whose two keys hold the two texts, or null.
nb::object first_row(nb::handle rows, const vx::Key& key_a, nb::handle a, const vx::Key& key_b, nb::handle b) {
    for (nb::handle row : rows)
        if (row_is(row, key_a, a) && row_is(row, key_b, b))
            return nb::borrow(row);
    return nb::none();
}

// The backend table of a component dataset as its row stores it.
nb::object component_table(nb::handle adapter, nb::handle component_alias) {
    nb::object rows = vx::call_method(adapter, k_datasets_rows);
    for (nb::handle row : rows)
        if (row_is(row, k_dataset_alias, component_alias))
            return vx::get(row, k_table_id, k_empty);
    return nb::borrow(k_empty.get());
}

}  // namespace

nb::object component_of(nb::handle execution, nb::handle field_name) {
    vx::expect_dict(execution, "execution");
    vx::expect_str(field_name, "field_name");
    nb::object components = vx::get(execution, k_filter_components);
    if (!vx::truth(components))
        return nb::none();
    for (nb::handle entry : components)
        if (PyDict_Check(entry.ptr()) && vx::equal(vx::get(entry, k_field_name), field_name))
            return nb::borrow(entry);
    return nb::none();
}

nb::object lookup_component(nb::handle execution, nb::handle field_name, nb::handle adapter) {
    vx::expect_dict(execution, "execution");
    vx::expect_str(field_name, "field_name");
    nb::object listed = op::_component_of(execution, field_name);
    if (vx::truth(listed))
        return listed;
    nb::str alias = chosen_alias(execution);
    if (adapter.is_none() || vx::str_len(alias) == 0)
        return nb::none();
    nb::object rows = vx::call_method(adapter, k_select_columns_rows);
    nb::object column = first_row(rows, k_current_dataset_alias, alias, k_column_name, field_name);
    if (column.is_none())
        return nb::none();
    nb::str component_alias = vx::entry_text(column, k_component_dataset_alias);
    nb::object table_id = component_table(adapter, component_alias);
    if (table_id.is_none() || vx::equal(table_id, k_empty))
        return nb::none();
    return vx::make_dict({{k_field_name, field_name},
                          {k_label_zh, vx::entry_text(column, k_verbose_name)},
                          {k_component_dataset_alias, component_alias},
                          {k_component_table_id, table_id}});
}

bool dataset_has_field(nb::handle execution, nb::handle field_name, nb::handle adapter) {
    vx::expect_dict(execution, "execution");
    vx::expect_str(field_name, "field_name");
    nb::str alias = chosen_alias(execution);
    if (adapter.is_none() || vx::str_len(alias) == 0)
        return false;
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    return !first_row(rows, k_dataset_alias, alias, k_field_name, field_name).is_none();
}

bool has_text_level_detector(nb::handle spec) {
    vx::expect_dict(spec, "spec");
    return !vx::get(spec, k_extract).is_none();
}

}  // namespace blueprint
