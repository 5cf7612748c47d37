// The payload of the backend's simple query, and one copy of it per reporting
// currency when a question names several: each copy is run on its own, so no
// currency is ever converted from another's result.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_empty{""};
constinit vx::Key k_field_name{"field_name"};
constinit vx::Key k_is_formula{"is_formula"};
constinit vx::Key k_is_snapshot{"is_snapshot"};
constinit vx::Key k_field{"field"};
constinit vx::Key k_alias{"alias"};
constinit vx::Key k_aggregation{"aggregation"};
constinit vx::Key k_sum{"SUM"};
constinit vx::Key k_operator{"operator"};
constinit vx::Key k_value{"value"};
constinit vx::Key k_at_least{">="};
constinit vx::Key k_at_most{"<="};
constinit vx::Key k_equals{"="};
constinit vx::Key k_in{"in"};
constinit vx::Key k_start{"start"};
constinit vx::Key k_end{"end"};
constinit vx::Key k_comparison{"comparison"};
constinit vx::Key k_platform_name{"platform_name"};

constinit vx::Key k_table_id{"tableId"};
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_metrics{"metrics"};
constinit vx::Key k_filters{"filters"};
constinit vx::Key k_order_by{"orderBy"};
constinit vx::Key k_limit{"limit"};
constinit vx::Key k_data_comparison{"dataComparison"};
constinit vx::Key k_start_date{"startDate"};
constinit vx::Key k_end_date{"endDate"};
constinit vx::Key k_global_currency{"globalCurrency"};

constinit vx::Key k_status{"status"};
constinit vx::Key k_planned{"planned"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_dataset_query{"dataset_query"};
constinit vx::Key k_execution_ref{"execution_ref"};
constinit vx::Key k_query_template{"query_template"};
constinit vx::Key k_requested_global_currencies{"requested_global_currencies"};
constinit vx::Key k_query_templates{"query_templates"};
constinit vx::Key k_currency_execution_contract_zh{"currency_execution_contract_zh"};
constinit vx::Key k_currency_rule{
    "每个 query_templates 项必须分别调用取数服务；禁止用任一结果配合外部汇率或本地换算生成其他币种。"
    "各次查询除 globalCurrency 外的表、字段、时间和筛选必须完全一致。"};

nb::dict condition(nb::handle field, const vx::Key& op, nb::handle value) {
    return vx::make_dict({{k_field, field}, {k_operator, op}, {k_value, value}});
}

nb::list dimension_items(nb::handle dimensions) {
    nb::list items;
    for (nb::handle dimension : dimensions) {
        nb::object name = vx::item(dimension, k_field_name);
        items.append(vx::make_dict({{k_field, name}, {k_alias, name}}));
    }
    return items;
}

// Formula and snapshot metrics carry no aggregation: the server's own rule
// for them applies.
nb::list metric_items(nb::handle metrics) {
    nb::list items;
    for (nb::handle metric : metrics) {
        nb::object name = vx::item(metric, k_field_name);
        nb::dict item = vx::make_dict({{k_field, name}, {k_alias, name}});
        if (!vx::truth(vx::get(metric, k_is_formula)) && !vx::truth(vx::get(metric, k_is_snapshot)))
            item[k_aggregation.get()] = k_sum.get();
        items.append(item);
    }
    return items;
}

// The date window, and the comparison period, only with a date field, a
// scope and a start.
void add_window(nb::dict& tmpl, nb::list& filters, nb::handle date_fields, nb::handle scope) {
    if (vx::length(date_fields) == 0)
        return;
    nb::object date_field = vx::item(date_fields[0], k_field_name);
    if (scope.is_none() || !vx::truth(scope) || !vx::truth(vx::get(scope, k_start)))
        return;
    filters.append(condition(date_field, k_at_least, vx::item(scope, k_start)));
    filters.append(condition(date_field, k_at_most, vx::item(scope, k_end)));
    nb::object comparison = vx::filled(scope, k_comparison);
    if (comparison.is_none())
        return;
    tmpl[k_data_comparison.get()] = vx::make_dict({{k_field, date_field},
                                                   {k_start_date, vx::item(comparison, k_start)},
                                                   {k_end_date, vx::item(comparison, k_end)}});
}

// Trimmed, non-empty platform values; repeats stay.
void add_platform(nb::list& filters, nb::handle platform_values) {
    if (platform_values.is_none())
        return;
    nb::list values = vx::stripped_texts(platform_values, vx::text_form);
    const Py_ssize_t n = vx::length(values);
    if (n == 1)
        filters.append(condition(k_platform_name, k_equals, values[0]));
    else if (n > 1)
        filters.append(condition(k_platform_name, k_in, values));
}
}  // namespace

nb::object build_query_template(nb::handle table_id, nb::handle dimensions, nb::handle metrics, nb::handle date_fields,
                                nb::handle scope, nb::handle platform_values, nb::handle global_currency) {
    vx::expect_list(dimensions, "dimensions");
    vx::expect_list(metrics, "metrics");
    vx::expect_list(date_fields, "date_fields");
    vx::expect_dict(scope, "scope", true);
    vx::expect_list(platform_values, "platform_values", true);
    vx::expect_str(global_currency, "global_currency", true);
    // Only null and "" mean "no table": 0 or a text of blanks is used as is.
    if (table_id.is_none() || vx::equal(table_id, k_empty))
        return nb::none();
    nb::list filters;
    nb::dict tmpl = vx::make_dict({{k_table_id, table_id},
                                   {k_dimensions, dimension_items(dimensions)},
                                   {k_metrics, metric_items(metrics)},
                                   {k_filters, filters},
                                   {k_order_by, nb::none()},
                                   {k_limit, nb::none()}});
    add_window(tmpl, filters, date_fields, scope);
    add_platform(filters, platform_values);
    if (!global_currency.is_none() && vx::str_len(global_currency) > 0)
        tmpl[k_global_currency.get()] = global_currency;
    return tmpl;
}

// Leaves every contract it cannot serve untouched: not a planned dataset
// query, fewer than two currencies, or no template left to copy.
nb::object attach_multi_currency_templates(QuestionForms& forms, nb::handle contract, nb::handle query) {
    vx::expect_dict(contract, "contract");
    vx::expect_str(query, "query");
    if (!vx::equal(vx::get(contract, k_status), k_planned) ||
        !vx::equal(vx::get(contract, k_query_mode), k_dataset_query))
        return nb::borrow(contract);
    nb::object currencies = op::_detect_global_currencies(forms, query);
    if (vx::length(currencies) < 2)
        return nb::borrow(contract);
    nb::object execution = vx::get(contract, k_execution_ref);
    if (!vx::is_dict(execution))
        return nb::borrow(contract);
    nb::object tmpl = vx::get(execution, k_query_template);
    if (!vx::is_dict(tmpl))
        return nb::borrow(contract);
    nb::list copies;
    for (nb::handle code : currencies) {
        nb::object copy = op::deepcopy(tmpl);
        copy[k_global_currency.get()] = code;
        copies.append(copy);
    }
    // The currencies may have given no copy after all (a host's iterable that
    // yields less than its length said).
    if (copies.size() == 0)
        return nb::borrow(contract);
    nb::object first = op::deepcopy(copies[0]);
    execution[k_requested_global_currencies.get()] = currencies;
    execution[k_query_templates.get()] = copies;
    execution[k_query_template.get()] = first;
    execution[k_currency_execution_contract_zh.get()] = k_currency_rule.get();
    return nb::borrow(contract);
}

}  // namespace blueprint
