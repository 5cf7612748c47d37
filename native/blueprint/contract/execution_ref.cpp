// The execution reference: query construction data only, never shown to the
// user. It carries the chosen dataset and table, the execution fields, the
// platform component and values, the filter components, the execution window,
// the platform enumeration command and, for a runnable plan, the query
// template with its order and row limit filled in.
#include "projection.hpp"
#include "words.hpp"

namespace blueprint::projection {
namespace {

// Stored as false at the head of every execution reference to mark it as internal data.
constinit vx::Key k_user_visible{"user_visible"};
constinit vx::Key k_platform_component_alias{"platform_component_alias"};
constinit vx::Key k_component_dataset_alias{"component_dataset_alias"};
constinit vx::Key k_component_table_id{"component_table_id"};
constinit vx::Key k_resolved_platform_values{"resolved_platform_values"};
constinit vx::Key k_resolved_filter_values{"resolved_filter_values"};
constinit vx::Key k_platform_semantic_keys{"platform_semantic_keys"};
constinit vx::Key k_filter_components{"filter_components"};
constinit vx::Key k_filter_value_match_policy{"filter_value_match_policy"};
constinit vx::Key k_normalizations{"normalizations"};
constinit vx::Key k_time_scope{"time_scope"};
constinit vx::Key k_resolution_source{"resolution_source"};
constinit vx::Key k_year_source{"year_source"};
constinit vx::Key k_comparison_type{"comparison_type"};
constinit vx::Key k_comparison_start{"comparison_start"};
constinit vx::Key k_comparison_end{"comparison_end"};
constinit vx::Key k_type{"type"};
constinit vx::Key k_requires_permission_enum{"requires_permission_enum"};
constinit vx::Key k_platform_enum_command{"platform_enum_command"};
constinit vx::Key k_platform_enum_return_hint_zh{"platform_enum_return_hint_zh"};
constinit vx::Key k_query_template{"query_template"};
constinit vx::Key k_query_template_fill_rules_zh{"query_template_fill_rules_zh"};
constinit vx::Key k_order_by{"orderBy"};
constinit vx::Key k_limit{"limit"};
constinit vx::Key k_field{"field"};
constinit vx::Key k_desc{"desc"};
constinit vx::Key k_default_filters{"default_filters"};
constinit vx::Key k_recommended{"recommended"};

// Written only together with a platform enumeration command.
constinit vx::Key k_enum_command_hint{
    "该命令仅供排错核对当前账号平台授权值；正式规划由内核自动枚举并回灌，无需也不能手工回传平台值。"
    "仍为待枚举时先恢复登录态或等待组件服务可用，再原样重跑本规划命令。"};
// Written only together with a query template, so a plan without a template carries no fill rules.
constinit vx::Key k_fill_rules{
    "模板已预填授权字段、时间窗与排序行数（日期过滤为 >=/<= 两行实测形态）。时间窗由 Python 按 execution_ref.time_scope "
    "的参考日期生成，禁止自行心算、猜测年份或改写。普通指标默认 SUM 按用户口径调整；公式/快照指标不带 aggregation。"
    "排序与行数已由规划器按用户原文解析写入 orderBy（形态 [{\"field\":\"<结果alias>\",\"desc\":true/false}]，desc 布尔、"
    "true 降序）与 limit，Agent 不得改写；含时间粒度维度且用户未点名排序时默认按该时间维度升序。未下发时以 answer_contract "
    "的披露为准。不需要的键（null 值）必须删除后再执行。selection_source=recommended 的字段须先向用户说明再采用。"
    "数据集默认条件（若有）由服务端查询时自动应用，请勿手动加入 filters；仅需在回答中向用户披露 default_filters_zh。"};

// The combined field lists, in execution form, used for the execution reference's fields and for
// the query template.
struct ExecutionFields {
    nb::object dimensions, metrics;
};

// Records with an empty or missing field_name add nothing to the set.
void collect_names(nb::handle records, nb::set& names) {
    for (nb::handle record : records) {
        nb::object name = vx::get(record, words::field_name);
        if (vx::truth(name))
            names.add(name);
    }
}

// Fields are updated in place. The match is by field_name only, so a named field sharing a name
// with a recommended one is also marked recommended.
void mark_recommended(nb::handle fields, nb::handle names) {
    for (nb::handle field : fields) {
        if (vx::contains(names, vx::get(field, words::field_name)))
            field[words::selection_source.get()] = k_recommended;
    }
}

// Named fields first, then the recommended ones; the recommended ones are
// marked so that the agent explains them before using them.
ExecutionFields execution_fields(const Projection& p) {
    ExecutionFields out;
    // Named fields precede recommended ones in each list before conversion to execution form.
    out.dimensions = op::_execution_fields(vx::concatenated(p.dimensions, p.recommended_dims));
    out.metrics = op::_execution_fields(vx::concatenated(p.metrics, p.recommended_mets));
    nb::set names;
    collect_names(p.recommended_dims, names);
    collect_names(p.recommended_mets, names);
    mark_recommended(out.dimensions, names);
    mark_recommended(out.metrics, names);
    return out;
}

// The module's policy table, with a list of its own for the normalizations so
// that no contract holds the table's objects.
nb::dict match_policy_copy() {
    // Only the normalizations entry is rebuilt as a list; every other entry is placed into the
    // copy as it is.
    nb::object table = op::FILTER_VALUE_MATCH_POLICY.get();
    nb::dict copy;
    for (nb::handle key : table) {
        nb::object value = vx::item(table, key);
        copy[key] = vx::str_equal(key, k_normalizations) ? nb::object(vx::to_list(value)) : value;
    }
    return copy;
}

nb::dict execution_time_scope(nb::handle scope) {
    // A missing comparison becomes an empty dict, so the three comparison_* entries come out empty
    // rather than raising.
    nb::object comparison = vx::or_new_dict(vx::get(scope, words::comparison));
    return vx::make_dict({
        {words::start, vx::item(scope, words::start)},
        {words::end, vx::item(scope, words::end)},
        {words::unbounded, vx::py_bool(vx::truth(vx::get(scope, words::unbounded)))},
        {words::is_default, vx::item(scope, words::is_default)},
        {words::reference_date, vx::item(scope, words::reference_date)},
        {words::reference_year, vx::item(scope, words::reference_year)},
        {k_resolution_source, vx::item(scope, k_resolution_source)},
        {k_year_source, vx::item(scope, k_year_source)},
        {k_comparison_type, vx::get(comparison, k_type)},
        {k_comparison_start, vx::get(comparison, words::start)},
        {k_comparison_end, vx::get(comparison, words::end)},
    });
}

// The field name is tested first; the label regex is consulted only when the name does not match.
bool names_time_grain(nb::handle field) {
    nb::object name = vx::entry_text(field, words::field_name);
    if (vx::found(op::_TIME_GRAIN_NAME_RE.get(), name))
        return true;
    nb::object label = vx::entry_text(field, words::label_zh);
    return vx::found(op::_TIME_GRAIN_LABEL_RE.get(), label);
}

// Without an asked order, rows run up the first time-grain dimension; the
// default order never adds a row limit.
nb::object default_order(nb::handle dimensions) {
    // For example, with dimensions [store, order_date] where only order_date matches, the result
    // is [{"field":"order_date","desc":false}]. With no match it returns none and no orderBy is
    // set.
    for (nb::handle field : dimensions) {
        if (names_time_grain(field))
            return vx::make_list({vx::make_dict({{k_field, vx::get(field, words::field_name)},
                                                 {k_desc, vx::py_bool(false)}})});
    }
    return nb::none();
}

void write_platform(Projection& p) {
    nb::object members = vx::get(p.platform, words::semantic_members);
    // Written only when the platform has semantic members; texts turns them into their text form.
    if (vx::truth(members))
        p.execution_ref[k_platform_semantic_keys.get()] = texts(members);
}

void write_filter_components(Projection& p) {
    nb::object components = op::_filter_components(p.guidance);
    if (!vx::truth(components))
        return;
    // The components and the match policy are written together or not at all.
    p.execution_ref[k_filter_components.get()] = components;
    p.execution_ref[k_filter_value_match_policy.get()] = match_policy_copy();
}

void write_enum_command(Projection& p) {
    // The command is offered only while platform values still need enumeration under the account's
    // permissions, and only if a command could be built.
    if (!vx::str_equal(p.platform_state, k_requires_permission_enum))
        return;
    nb::object command = op::_platform_enum_command(vx::get(p.component, k_component_table_id));
    if (!vx::truth(command))
        return;
    p.execution_ref[k_platform_enum_command.get()] = command;
    p.execution_ref[k_platform_enum_return_hint_zh.get()] = k_enum_command_hint.get();
}

void write_query_template(Projection& p, const ExecutionFields& fields, nb::handle platform_values) {
    // A template is built only for a planned plan whose next action is query construction; any
    // other status leaves query_template out.
    if (!vx::str_equal(p.status, words::planned) ||
        !vx::str_equal(vx::entry_text(p.internal, words::next_action), words::construct_query))
        return;
    nb::object currency = op::_detect_global_currency(p.forms, p.query);
    nb::object template_ = op::_build_query_template(vx::get(p.dataset, words::table_id), fields.dimensions,
                                                     fields.metrics, p.date_fields, p.scope, platform_values, currency);
    // When no template can be built, nothing else is written, and order_unresolved keeps the empty
    // value set before this call.
    if (template_.is_none())
        return;
    // Order and limit are parsed from the NFKC form of the question against the execution fields.
    nb::object resolved = op::_resolve_order_and_limit(p.forms, p.forms.nfkc(p.query), fields.dimensions, fields.metrics);
    auto [order, limit, reason] = vx::unpack_listed<3>(resolved);
    p.order_unresolved = reason;
    // The default time order is used only when the question neither gave an order nor left one
    // unresolved. An unresolved reason suppresses any order.
    if (!vx::truth(order) && !vx::truth(reason))
        order = default_order(fields.dimensions);
    // A falsy order or limit leaves the template's own value for that key untouched.
    if (vx::truth(order))
        template_[k_order_by.get()] = order;
    if (vx::truth(limit))
        template_[k_limit.get()] = limit;
    p.execution_ref[k_query_template.get()] = template_;
    p.execution_ref[k_query_template_fill_rules_zh.get()] = k_fill_rules.get();
}

void write_default_filters(Projection& p) {
    // default_filter_refs stays on the Projection because append_disclosures later tests it to add
    // the default-filter sentence.
    p.default_filter_refs = op::_default_filters_ref(p.guidance);
    if (!vx::truth(p.default_filter_refs))
        return;
    p.execution_ref[k_default_filters.get()] = p.default_filter_refs;
    p.model_view[words::default_filters_zh.get()] = op::_default_filters_zh(p.default_filter_refs);
}

}  // namespace

void build_execution_ref(Projection& p) {
    ExecutionFields fields = execution_fields(p);
    // With no resolved filter values, an empty list is written, and the same list goes to the
    // query template.
    nb::object platform_values = vx::get(p.resolution, k_resolved_filter_values, nb::list());
    p.execution_ref = vx::make_dict({
        {k_user_visible, vx::py_bool(false)},
        {words::dataset_alias, vx::get(p.dataset, words::dataset_alias)},
        {words::table_id, vx::get(p.dataset, words::table_id)},
        {k_platform_component_alias, vx::get(p.component, k_component_dataset_alias)},
        {words::platform_component_table_id, vx::get(p.component, k_component_table_id)},
        {k_resolved_platform_values, platform_values},
        {words::dimensions, fields.dimensions},
        {words::metrics, fields.metrics},
    });
    write_platform(p);
    // date_fields is included only when the dataset has at least one date field.
    if (vx::length(p.date_fields) != 0)
        p.execution_ref[words::date_fields.get()] = p.date_fields;
    write_filter_components(p);
    // time_scope is written only when the plan has a scope.
    if (vx::truth(p.scope))
        p.execution_ref[k_time_scope.get()] = execution_time_scope(p.scope);
    write_enum_command(p);
    // Reset before the template step, so a plan that gets no template yields an empty, and
    // therefore undisclosed, order reason.
    p.order_unresolved = nb::borrow(words::empty.get());
    write_query_template(p, fields, platform_values);
    write_default_filters(p);
}

}  // namespace blueprint::projection
