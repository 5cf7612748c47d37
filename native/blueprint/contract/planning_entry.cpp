// The planner's default entry: one question in, one contract out for the
// agent. Chart questions leave before any metadata is read; every other
// question is planned, projected into the model contract, given the one
// automatic platform enumeration, its component filters, currency templates
// and fallback guidance, and stamped by the host when it can run.
#include "projection.hpp"
#include "words.hpp"

#include <array>
#include <vector>

namespace blueprint {
namespace {

namespace words = projection::words;

constinit vx::Key k_field_type{"field_type"};
constinit vx::Key k_dimension{"dimension"};
constinit vx::Key k_description{"description"};
constinit vx::Key k_dataset_name{"dataset_name"};
constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_datasets_rows{"datasets_rows"};
constinit vx::Key k_compact_field{"_compact_field"};
constinit vx::Key k_authorized_query_label{"authorized_query_label"};
constinit vx::Key k_contract_mode{"contract"};
constinit vx::Key k_upgrade_performed_this_call{"upgrade_performed_this_call"};
constinit vx::Key k_query_platform_permission_enum{"query_platform_permission_enum"};
constinit vx::Key k_platform_enum_source{"platform_enum_source"};
constinit vx::Key k_auto_enum_service{"auto_enum_service"};
constinit vx::Key k_attach{"attach"};
constinit vx::Key k_dimensions_word{" 个维度、"};
constinit vx::Key k_metrics_word{" 个指标"};
constinit vx::Key k_representatives{"；代表字段："};

constexpr Py_ssize_t kRepresentativeFields = 3;

// The arguments one planning call plans with, checked and settled, and
// what the call reads of its question.
struct Call {
    QuestionForms& forms;
    nb::handle query, requested_fields, authorized_platform_values, enum_fn, rules;
    nb::object top_n;
    bool auto_enum = true;
    nb::object adapter;  // the one readiness settled on
};

// What the projection needs of the metadata beside the plan.
struct ProjectionInputs {
    nb::list dimensions, metrics;
    nb::dict field_labels = vx::make_dict({{words::dimensions, dimensions}, {words::metrics, metrics}});
    nb::dict names_zh;
    nb::dict summaries_zh;
};

// The first distinct non-empty labels of one kind of field, as many as a
// summary can show: repeats and empty labels never change the representatives.
struct Representatives {
    std::array<nb::object, kRepresentativeFields> labels;
    size_t count = 0;

    bool full() const { return count == labels.size(); }
    void offer(nb::handle label) {
        if (!vx::truth(label))
            return;
        for (size_t i = 0; i < count; ++i)
            if (vx::equal(labels[i], label))
                return;
        labels[count++] = nb::borrow(label);
    }
};

// One dataset alias of the field rows: its row counts and representatives.
struct LabelGroup {
    nb::object alias;
    bool chosen = false;
    Py_ssize_t dimension_rows = 0, metric_rows = 0;
    Representatives dimensions, metrics;
};

void enforce_size(nb::handle contract) {
    if (vx::compact_json_size(contract) > vx::as_index(op::MAX_OUTPUT_BYTES.get()))
        vx::raise_runtime("blueprint_output_too_large");
}

nb::object plan(const Call& c, nb::handle authorized_platform_values) {
    return op::build_blueprint(c.forms, c.adapter, c.query, c.requested_fields, authorized_platform_values, c.rules,
                               c.top_n, nb::none());
}

nb::object project(const Call& c, nb::handle internal, const ProjectionInputs& in) {
    return op::build_model_contract(c.forms, internal, c.query, in.field_labels, in.names_zh,
                                    in.summaries_zh);
}

nb::object chosen_alias(nb::handle internal) {
    nb::object guidance = vx::or_new_dict(vx::get(internal, words::selected_dataset_guidance));
    nb::object dataset = vx::or_new_dict(vx::get(guidance, words::dataset));
    return vx::entry_text(dataset, words::dataset_alias);
}

// The group of `alias`; rows of one dataset usually come together, so the
// last group is tried before the index.
LabelGroup& group_of(std::vector<LabelGroup>& groups, nb::dict& index, nb::handle alias, nb::handle chosen) {
    if (!groups.empty() && vx::str_equal(groups.back().alias, alias))
        return groups.back();
    nb::object position = vx::get(index, alias);
    if (!position.is_none())
        return groups[(size_t)vx::as_index(position)];
    index[alias] = vx::py_int((long long)groups.size());
    LabelGroup& group = groups.emplace_back();
    group.alias = nb::borrow(alias);
    group.chosen = vx::truth(chosen) && vx::str_equal(alias, chosen);
    return group;
}

// "3 个维度、1 个指标；代表字段：店铺、日期、销售额". The representatives are
// the de-duplicated dimension labels followed by the metric labels, cut to
// three; handing over only each kind's first distinct labels gives the same.
nb::str summary_text(const LabelGroup& group) {
    nb::list labels;
    for (const Representatives* kind : {&group.dimensions, &group.metrics})
        for (size_t i = 0; i < kind->count; ++i)
            labels.append(kind->labels[i]);
    nb::object representatives = vx::head(op::_deduplicate(labels), kRepresentativeFields);
    nb::str head = vx::concat({vx::decimal(group.dimension_rows), k_dimensions_word, vx::decimal(group.metric_rows),
                               k_metrics_word});
    if (!vx::truth(representatives))
        return head;
    return vx::concat({head, k_representatives, vx::join(words::list_sep, representatives)});
}

void read_dataset_names(const Call& c, ProjectionInputs& in) {
    nb::object rows = vx::call_method(c.adapter, k_datasets_rows);
    for (nb::handle row : rows) {
        nb::object alias = vx::entry_text(row, words::dataset_alias);
        nb::object name = vx::truth(vx::get(row, k_description)) ? vx::entry_text(row, k_description)
                                                                  : vx::entry_text(row, k_dataset_name);
        if (vx::truth(alias) && vx::truth(name))
            in.names_zh[alias] = name;
    }
}

// One pass over the field rows: the chosen dataset's field records for the
// authorized labels, and every dataset's counts and representatives for its
// summary. A label is read only while its kind still lacks representatives.
ProjectionInputs read_projection_inputs(const Call& c, nb::handle internal) {
    ProjectionInputs in;
    nb::object rows = vx::call_method(c.adapter, k_fields_rows);
    nb::object chosen = chosen_alias(internal);
    nb::object compact_field =
        vx::truth(chosen) ? nb::getattr(op::dataset_guidance.get(), k_compact_field)
                          : nb::none();
    std::vector<LabelGroup> groups;
    nb::dict index;
    for (nb::handle row : rows) {
        LabelGroup& group = group_of(groups, index, vx::entry_text(row, words::dataset_alias), chosen);
        const bool dimension = vx::equal(vx::get(row, k_field_type), k_dimension);
        if (group.chosen) {
            nb::object record = vx::call(compact_field, {row, k_authorized_query_label, k_contract_mode});
            (dimension ? in.dimensions : in.metrics).append(record);
        }
        ++(dimension ? group.dimension_rows : group.metric_rows);
        Representatives& kind = dimension ? group.dimensions : group.metrics;
        if (!kind.full())
            kind.offer(vx::entry_text(row, words::verbose_name));
    }
    read_dataset_names(c, in);
    for (const LabelGroup& group : groups)
        in.summaries_zh[group.alias] = summary_text(group);
    return in;
}

bool auto_enum_applies(const Call& c, nb::handle internal) {
    return c.auto_enum && !vx::truth(vx::get(internal, k_upgrade_performed_this_call)) &&
           !vx::truth(c.authorized_platform_values) &&
           vx::equal(vx::get(internal, words::next_action), k_query_platform_permission_enum);
}

nb::object platform_table_id(nb::handle contract) {
    nb::object execution = vx::get(contract, words::execution_ref);
    if (!vx::is_dict(execution))
        return nb::none();
    return vx::get(execution, words::platform_component_table_id);
}

// The one automatic platform enumeration: values found plan the question
// again with them, and the new contract replaces the first.
nb::object with_platform_enumeration(const Call& c, nb::handle internal, nb::object contract,
                                     const ProjectionInputs& in) {
    if (!auto_enum_applies(c, internal))
        return contract;
    nb::object values = op::_auto_enum_platform_values(c.enum_fn, platform_table_id(contract));
    if (!vx::truth(values))
        return contract;
    nb::object replanned = plan(c, values);
    nb::object rebuilt = project(c, replanned, in);
    vx::item(rebuilt, words::execution_ref)[k_platform_enum_source.get()] = k_auto_enum_service;
    return rebuilt;
}

bool runnable(nb::handle contract) {
    return vx::equal(vx::get(contract, words::status), words::planned) &&
           vx::equal(vx::get(contract, words::query_mode), words::dataset_query);
}

nb::object plan_dataset_query(Call& c, nb::handle adapter, nb::handle refresh_fn) {
    auto [ready_adapter, ready, refreshed] = vx::unpack_listed<3>(op::_ensure_ready_adapter(adapter, refresh_fn));
    c.adapter = ready_adapter;
    nb::object internal = plan(c, c.authorized_platform_values);
    // Readiness is settled again by the plan itself; only the refresh counts here.
    if (vx::truth(refreshed))
        internal[k_upgrade_performed_this_call.get()] = vx::py_bool(true);

    const bool data_ready = vx::equal(vx::get(internal, words::data_state), words::ready);
    ProjectionInputs in = data_ready ? read_projection_inputs(c, internal) : ProjectionInputs{};
    nb::object contract = project(c, internal, in);
    contract = with_platform_enumeration(c, internal, contract, in);

    contract = op::_resolve_component_filters(c.forms, contract, c.query, c.enum_fn, vx::py_bool(c.auto_enum),
                                              c.adapter);
    contract = pinned_members_as_dimensions(c.forms, contract, c.query, c.adapter);
    contract = named_groupings_as_dimensions(c.forms, contract, c.query, c.adapter);
    // Fields the caller asks for stay as asked.
    if (!vx::truth(c.requested_fields))
        contract = labelled_members_ungrouped(c.forms, contract, c.query);
    contract = op::_attach_multi_currency_templates(c.forms, contract, c.query);
    contract = op::_attach_fallback_guidance(contract);
    if (runnable(contract))
        vx::call_method(op::plan_integrity.get(), k_attach, contract);
    return contract;
}

}  // namespace

nb::object build_model_blueprint(nb::handle adapter, nb::handle query, nb::handle requested_fields,
                                 nb::handle authorized_platform_values, nb::handle refresh_fn, nb::handle enum_fn,
                                 nb::handle auto_enum, nb::handle rules, nb::handle top_n) {
    vx::expect_str(query, "query");
    vx::expect_dict(rules, "rules", true);
    QuestionForms forms(query);
    Call c{forms, query, requested_fields, authorized_platform_values,
           enum_fn, rules, vx::integer_arg(top_n, "top_n"), vx::truth(auto_enum), nb::none()};

    nb::object charts = op::_extract_chart_uuids(query);
    nb::object contract = vx::truth(charts) ? op::_build_chart_query_contract(query, charts)
                                            : plan_dataset_query(c, adapter, refresh_fn);
    enforce_size(contract);
    return contract;
}

}  // namespace blueprint
