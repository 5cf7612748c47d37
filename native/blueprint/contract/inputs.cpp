// First phase of the projection: read the internal plan and the question and
// settle the working values, running each clarification decision at its
// fixed point so that it sees the values as the steps before left them.
#include "projection.hpp"
#include "words.hpp"

#include <utility>
#include <vector>

namespace blueprint::projection {
namespace {

constinit vx::Key k_selection{"selection"};
constinit vx::Key k_requested_platform_scope{"requested_platform_scope"};
constinit vx::Key k_enum_resolution{"enum_resolution"};
constinit vx::Key k_component_lookup{"component_lookup"};
constinit vx::Key k_missing_information{"missing_information"};
constinit vx::Key k_parse{"parse"};
constinit vx::Key k_field_guidance{"field_guidance"};
constinit vx::Key k_is_snapshot{"is_snapshot"};
constinit vx::Key k_semantic_alias{"semantic_alias"};
constinit vx::Key k_blank{" "};

void read_inputs(Projection& p) {
    p.selection = vx::or_new_dict(vx::get(p.internal, k_selection));
    p.guidance = vx::or_new_dict(vx::get(p.internal, words::selected_dataset_guidance));
    p.dataset = vx::or_new_dict(vx::get(p.guidance, words::dataset));
    p.platform = vx::or_new_dict(vx::get(p.internal, k_requested_platform_scope));
    p.resolution = vx::or_new_dict(vx::get(p.platform, k_enum_resolution));
}

// A word of the chosen dataset's own name (账单销售趋势数据集) is not a
// request: the name and the alias give way to one space each, the longer
// first so that neither leaves a piece of itself.
void blank_dataset_name(Projection& p) {
    p.request_query = p.query;
    nb::str alias = vx::entry_text(p.dataset, words::dataset_alias);
    if (vx::str_len(alias) == 0)
        return;
    nb::object name = p.names_zh.is_none() ? nb::none() : vx::get(p.names_zh, alias);
    std::vector<nb::object> names;
    if (vx::is_str(name) && vx::str_len(name) > 0)
        names.push_back(name);
    names.push_back(alias);
    if (names.size() == 2 && vx::str_len(names[1]) > vx::str_len(names[0]))
        std::swap(names[0], names[1]);
    for (const nb::object& text : names)
        p.request_query = vx::replace(p.request_query, text, k_blank);
}

// The selection's reason codes come first, as text, empty ones skipped and
// repeats kept.
void seed_clarification_reasons(Projection& p) {
    for (nb::handle code : vx::or_new_list(vx::get(p.selection, k_missing_information))) {
        if (vx::truth(code))
            p.clarification_reasons.append(nb::str(code));
    }
}

void select_fields(Projection& p) {
    auto [dims, mets, rec_dims, rec_mets] =
        vx::unpack_listed<4>(op::_selected_fields(p.forms, p.guidance, p.request_query, p.field_labels));
    p.dimensions = dims;
    p.metrics = mets;
    p.recommended_dims = rec_dims;
    p.recommended_mets = rec_mets;
}

// Records whose label names several physical fields leave the named lists;
// the recommended lists keep theirs.
nb::list without_labels(nb::handle records, nb::handle keys) {
    nb::list kept;
    for (nb::handle record : records) {
        nb::object label = op::_normalize(vx::get(record, words::verbose_name));
        if (!vx::contains(keys, label))
            kept.append(record);
    }
    return kept;
}

void drop_ambiguous_labels(Projection& p) {
    p.ambiguous_field_labels = op::_ambiguous_natural_field_labels(p.forms, p.guidance, p.request_query);
    // A word that several labels end in (各SKU: 公司SKU, 渠道SKU) names none of them either.
    nb::list endings =
        ambiguous_label_endings(p.forms, p.request_query, vx::or_new_list(vx::get(p.field_labels, words::dimensions)));
    if (endings.size() > 0)
        p.ambiguous_field_labels = vx::concatenated(p.ambiguous_field_labels, endings);
    if (!vx::truth(p.ambiguous_field_labels))
        return;
    decide_field_identity(p);
    nb::set keys;
    for (nb::handle label : p.ambiguous_field_labels)
        keys.add(op::_normalize(label));
    p.dimensions = without_labels(p.dimensions, keys);
    p.metrics = without_labels(p.metrics, keys);
}

void read_field_guidance(Projection& p) {
    nb::object field_guidance = vx::or_new_dict(vx::get(p.guidance, k_field_guidance));
    for (nb::handle entry : vx::or_new_list(vx::get(field_guidance, words::date_fields))) {
        p.date_fields.append(vx::make_dict({{words::field_name, vx::item(entry, words::field_name)},
                                            {words::label_zh, vx::get(entry, words::verbose_name, words::empty)}}));
    }
    for (nb::handle name : vx::or_new_list(vx::get(field_guidance, words::unknown_requested_fields)))
        p.unknown_fields.append(nb::str(name));
}

// A trend or daily request, or rows asked by month, week, quarter or year
// (每月, 按周), without a chosen time-grain dimension gets the primary date
// field, taken from the authorized dimensions, appended last.
void add_daily_grain_dimension(Projection& p) {
    if (vx::length(p.date_fields) == 0)
        return;
    nb::object period = op::_period_grain_requested(p.forms, p.request_query);
    if ((period.is_none() && !op::_daily_grain_requested(p.forms, p.request_query)) ||
        names_time_grain(p.dimensions))
        return;
    nb::object primary = vx::item(p.date_fields[0], words::field_name);
    nb::object authorized = vx::or_new_list(vx::get(p.field_labels, words::dimensions));
    for (nb::handle record : authorized) {
        if (!vx::equal(vx::get(record, words::field_name), primary))
            continue;
        nb::dict copy;
        vx::update(copy, record);
        copy[words::selection_source.get()] = k_semantic_alias.get();
        nb::list extended = vx::to_list(p.dimensions);
        extended.append(copy);
        p.dimensions = extended;
        if (period.is_none())
            p.daily_grain_applied = true;
        else
            p.period_grain = period;
        return;
    }
}

// The conditions on a metric's value the question writes, the compared
// metric one of the plan's metrics (by its label) or a metric word.
void read_metric_conditions(Projection& p) {
    nb::list labels;
    for (nb::handle metric : vx::or_new_list(p.metrics))
        labels.append(vx::entry_text(metric, words::verbose_name));
    p.metric_conditions = op::_metric_conditions(p.forms, p.request_query, labels);
}

void check_metric_words(Projection& p) {
    p.requested_metric_terms = op::_requested_metric_terms(p.request_query);
    if (!vx::truth(p.requested_metric_terms))
        return;
    p.dimensions = op::_drop_dimensions_swallowed_by_metric_terms(p.dimensions, p.requested_metric_terms,
                                                                  p.normalized_query_text);
    decide_metric_not_in_dataset(p);
}

void map_field_aliases(Projection& p) {
    nb::list named = vx::concatenated(p.dimensions, p.metrics);
    p.field_alias_mappings = op::_field_alias_mappings(named, p.normalized_query_text);
}

void collect_snapshot_metrics(Projection& p) {
    p.snapshot_policy = nb::none();
    for (nb::handle record : p.metrics) {
        if (vx::truth(vx::get(record, k_is_snapshot)))
            p.snapshot_metrics.append(record);
    }
}

}  // namespace

void settle_working_values(Projection& p) {
    read_inputs(p);
    blank_dataset_name(p);
    seed_clarification_reasons(p);
    p.status = op::_status(p.internal);
    p.data_ready = vx::equal(vx::get(p.internal, words::data_state), words::ready);
    p.platform_state = op::_platform_filter_state(p.platform, vx::py_bool(p.data_ready));
    p.component = vx::or_new_dict(vx::get(p.platform, k_component_lookup));
    select_fields(p);
    drop_ambiguous_labels(p);
    p.scope = p.data_ready ? vx::call_method(op::time_scope.get(), k_parse, p.query) : nb::none();
    read_field_guidance(p);
    p.execution_path_ready =
        vx::str_equal(vx::entry_text(p.internal, words::next_action), words::construct_query);
    p.normalized_query_text = op::_normalize(p.query);
    add_daily_grain_dimension(p);
    check_metric_words(p);
    decide_dimension_not_in_dataset(p);
    decide_metric_unresolved(p);
    map_field_aliases(p);
    read_metric_conditions(p);
    p.unsupported_currencies = op::_detect_unsupported_currencies(p.forms, p.query);
    decide_unsupported_currency(p);
    collect_snapshot_metrics(p);
    decide_snapshot_window(p);
    decide_default_dataset(p);
    rewrite_dimension_only_window(p);
    decide_dataset_without_date_field(p);
    decide_default_window(p);
    decide_recommended_fields(p);
    decide_unexplained_clarification(p);
}

}  // namespace blueprint::projection
