// The clarification decisions and window rewrites of the first phase. A
// decision that fires turns the status into "clarify_required", adds its
// code and, except for field identity, the question the agent must put to the
// user. Gated decisions only fire on a planned plan whose execution path is
// ready, so the first one that fires silences the gated ones after it.
#include "projection.hpp"
#include "words.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace blueprint::projection {
namespace {

constinit vx::Key k_field_identity{"field_identity"};
constinit vx::Key k_metric_not_in_dataset{"metric_not_in_dataset"};
constinit vx::Key k_dimension_not_in_dataset{"dimension_not_in_dataset"};
constinit vx::Key k_unsupported_currency{"unsupported_currency"};
constinit vx::Key k_snapshot_metric_window_conflict{"snapshot_metric_window_conflict"};
constinit vx::Key k_default_dataset_confirmation{"default_dataset_confirmation"};
constinit vx::Key k_time_comparison_unsupported{"time_comparison_unsupported"};
constinit vx::Key k_time_scope_confirmation{"time_scope_confirmation"};
constinit vx::Key k_recommended_fields_confirmation{"recommended_fields_confirmation"};
constinit vx::Key k_dataset_constraints{"dataset_constraints"};
constinit vx::Key k_metric_unresolved{"metric_unresolved"};

constinit vx::Key k_metric_head{"当前数据集没有请求的指标（"};
constinit vx::Key k_metric_tail{"），请更换数据集或改用该数据集已有的指标"};
constinit vx::Key k_dimension_head{"当前数据集没有请求的分组维度（"};
constinit vx::Key k_dimension_tail{"），请更换数据集或改用该数据集已有的维度"};
constinit vx::Key k_amount_head{"问题问的“"};
constinit vx::Key k_amount_tail{"”没有对应到当前数据集的指标，请确认要查询的指标："};
constinit vx::Key k_amount_more{"等"};
constinit vx::Key k_currency_head{"请求的币种（"};
constinit vx::Key k_currency_tail{"）不在支持范围，仅支持 USD/GBP/CAD/EUR/JPY/CNY：请改用支持的币种，或确认按默认币种查询"};
constinit vx::Key k_snapshot_head{"请求同时包含快照指标（"};
constinit vx::Key k_snapshot_tail{"）与流量指标：快照指标只能取某一天的切面，请按日期维度分组查看，或拆成两次查询"};
constinit vx::Key k_default_dataset_text{"确认是否使用推荐的即时综合数据集"};
constinit vx::Key k_time_comparison_text{"该数据集没有日期字段，无法做环比或同比：确认改为不限时间的整体查询，或更换数据集"};
constinit vx::Key k_default_window_text{"确认是否采用默认近30天时间范围"};
constinit vx::Key k_recommended_fields_text{"确认是否采用系统推荐的维度和指标"};

constinit vx::Key k_guidance_status{"guidance_status"};
constinit vx::Key k_default_dataset_recommendation{"default_dataset_recommendation"};
constinit vx::Key k_matched{"matched"};
constinit vx::Key k_policy{"policy"};
constinit vx::Key k_latest_complete_snapshot_day{"latest_complete_snapshot_day"};
constinit vx::Key k_dimension_only_label{"全部时间（仅维度查询，原文未限定时间，不加日期筛选）"};
constinit vx::Key k_no_date_field_label{"全部时间（该数据集没有日期字段，无法按时间筛选）"};

void clarify(Projection& p, const vx::Key& code) {
    p.status = nb::borrow(words::clarify_required.get());
    p.clarification_reasons.append(code.get());
}

void clarify(Projection& p, const vx::Key& code, nb::handle question) {
    clarify(p, code);
    p.pending_confirmations_zh.append(question);
}

nb::str listed(const vx::Key& head, nb::handle items, const vx::Key& tail) {
    return vx::concat({head, vx::join(words::list_sep, items), tail});
}

void add_unknown_terms(Projection& p, nb::handle terms) {
    for (nb::handle term : terms) {
        if (!vx::contains(p.unknown_fields, term))
            p.unknown_fields.append(term);
    }
}

bool truthy_key(nb::handle mapping, nb::handle key) { return vx::truth(vx::get(mapping, key)); }

// A window over all time: a copy of the window whose bounds, flags and
// comparison are cleared and whose label says why.
nb::dict all_time_window(nb::handle scope, const vx::Key& label) {
    nb::dict window;
    vx::update(window, scope);
    window[words::start.get()] = nb::none();
    window[words::end.get()] = nb::none();
    window[words::unbounded.get()] = vx::py_bool(true);
    window[words::is_default.get()] = vx::py_bool(false);
    window[k_matched.get()] = vx::py_bool(false);
    window[words::comparison.get()] = nb::none();
    window[words::label_zh.get()] = label.get();
    return window;
}

// Snapshot metrics can only be read on one day: the rule applies to a bounded
// window of the question that no time-grain dimension splits by day.
bool snapshot_rule_applies(const Projection& p) {
    if (vx::length(p.snapshot_metrics) == 0 || !vx::truth(p.scope))
        return false;
    if (!truthy_key(p.scope, words::start) || !truthy_key(p.scope, words::end) ||
        truthy_key(p.scope, words::unbounded))
        return false;
    return !names_time_grain(p.dimensions);
}

nb::list snapshot_metric_texts(nb::handle metrics, const vx::Key& key) {
    nb::list out;
    for (nb::handle record : metrics)
        out.append(vx::entry_text(record, key));
    return out;
}

// The metric words of the question name no metric of the dataset.
void ask_for_metric(Projection& p) {
    clarify(p, k_metric_not_in_dataset);
    add_unknown_terms(p, p.requested_metric_terms);
    p.pending_confirmations_zh.append(listed(k_metric_head, p.requested_metric_terms, k_metric_tail));
}

// The first amount word of the lexicon (利润, 营业额, 流水, 业绩)
// the question writes outside its negated stretches and the labels of the
// plan's dimensions, as [from, to); none where it asks only which members
// there are (有哪些店铺, 一部的店铺清单).
std::optional<std::pair<size_t, size_t>> amount_asked(Projection& p, nb::handle normalized) {
    using wording::W;
    const wording::TokenStream& stream = p.forms.stream(normalized);
    if (!stream.holds(W::amount) || stream.holds(W::lists_members))
        return std::nullopt;
    std::vector<std::u32string> labels;
    for (nb::handle record : p.dimensions) {
        std::u32string label = vx::code_points(vx::text_or_empty(op::_normalize(vx::get(record, words::verbose_name))));
        if (label.size() > 1)
            labels.push_back(std::move(label));
    }
    const std::u32string& text = stream.points();
    auto inside_label = [&](size_t from, size_t to) {
        for (const std::u32string& label : labels)
            for (size_t at = text.find(label); at != std::u32string::npos && at <= from; at = text.find(label, at + 1))
                if (at + label.size() >= to)
                    return true;
        return false;
    };
    const std::vector<QuestionForms::Range>& negated = p.forms.negated_ranges(normalized);
    for (size_t i = 0; i < stream.size(); ++i) {
        const size_t length = stream.word_at(i, W::amount);
        if (length == 0)
            continue;
        const bool hidden = std::any_of(negated.begin(), negated.end(), [&](const QuestionForms::Range& r) {
            return r.from <= i && i + length <= r.to;
        });
        if (!hidden && !inside_label(i, i + length))
            return std::make_pair(i, i + length);
        i += length - 1;
    }
    return std::nullopt;
}

// The labels of the chosen dataset's metrics, each once, the first few of them.
nb::list offered_metrics(Projection& p, bool* more) {
    constexpr Py_ssize_t kOffered = 10;
    nb::list labels;
    nb::set seen;
    *more = false;
    for (nb::handle record : vx::or_new_list(vx::get(p.field_labels, words::metrics))) {
        if (!PyDict_Check(record.ptr()))
            continue;
        nb::object label = vx::text_or_empty(vx::get(record, words::verbose_name));
        if (vx::str_len(label) == 0 || vx::contains(seen, label))
            continue;
        if (vx::length(labels) == kOffered) {
            *more = true;
            break;
        }
        seen.add(label);
        labels.append(label);
    }
    return labels;
}

}  // namespace

void decide_field_identity(Projection& p) { clarify(p, k_field_identity); }

// An amount asked (各部门利润, 各店铺流水) that names no metric of the dataset
// is no list of members: the plan asks which metric is meant, offering the
// dataset's own.
void decide_metric_unresolved(Projection& p) {
    if (!p.gate_open() || !p.has_table_id() || vx::truth(p.metrics) || vx::truth(p.recommended_mets) ||
        vx::truth(p.requested_metric_terms))
        return;
    nb::object normalized = op::_normalize(p.request_query);
    const std::optional<std::pair<size_t, size_t>> amount = amount_asked(p, normalized);
    if (!amount)
        return;
    bool more = false;
    nb::list offered = offered_metrics(p, &more);
    if (vx::length(offered) == 0)
        return;
    nb::object word = vx::slice(normalized, static_cast<Py_ssize_t>(amount->first),
                                static_cast<Py_ssize_t>(amount->second));
    nb::object listed_metrics = vx::join(words::list_sep, offered);
    if (more)
        listed_metrics = vx::concat({listed_metrics, k_amount_more});
    clarify(p, k_metric_unresolved, vx::concat({k_amount_head, word, k_amount_tail, listed_metrics}));
}

void decide_metric_not_in_dataset(Projection& p) {
    if (!p.gate_open() || vx::truth(p.metrics) || vx::truth(p.recommended_mets))
        return;
    ask_for_metric(p);
}

void decide_dimension_not_in_dataset(Projection& p) {
    if (!p.has_table_id())
        return;
    nb::object authorized = vx::or_new_list(vx::get(p.field_labels, words::dimensions));
    nb::object terms = op::_unmatched_group_dimension_terms(p.forms, p.query, authorized, p.requested_metric_terms);
    if (!vx::truth(terms))
        return;
    clarify(p, k_dimension_not_in_dataset);
    add_unknown_terms(p, terms);
    p.pending_confirmations_zh.append(listed(k_dimension_head, terms, k_dimension_tail));
}

void decide_unsupported_currency(Projection& p) {
    if (!p.gate_open() || !vx::truth(p.unsupported_currencies))
        return;
    clarify(p, k_unsupported_currency, listed(k_currency_head, p.unsupported_currencies, k_currency_tail));
}

void decide_snapshot_window(Projection& p) {
    if (!snapshot_rule_applies(p))
        return;
    if (vx::length(p.snapshot_metrics) < vx::length(p.metrics)) {
        if (!p.gate_open())
            return;
        nb::list labels = snapshot_metric_texts(p.snapshot_metrics, words::verbose_name);
        clarify(p, k_snapshot_metric_window_conflict, listed(k_snapshot_head, labels, k_snapshot_tail));
        return;
    }
    nb::object start = vx::item(p.scope, words::start);
    nb::object end = vx::item(p.scope, words::end);
    if (vx::equal(start, end))
        return;
    nb::dict requested_window = vx::make_dict({{words::start, start}, {words::end, end}});
    p.scope = op::_snapshot_scope(p.scope);
    p.snapshot_policy = vx::make_dict({
        {k_policy, k_latest_complete_snapshot_day},
        {words::snapshot_day, vx::item(p.scope, words::end)},
        {words::requested_window, requested_window},
        {words::metrics, snapshot_metric_texts(p.snapshot_metrics, words::field_name)},
    });
}

void decide_default_dataset(Projection& p) {
    nb::object record = vx::get(p.selection, k_default_dataset_recommendation);
    p.default_dataset_recommendation = vx::truth(record) ? record : nb::object(nb::dict());
    p.default_dataset_auto_selected = false;
    nb::handle rec = p.default_dataset_recommendation;
    // The recommended dataset is taken without asking once the question names
    // fields it holds; recommended fields alone do not count.
    if (vx::truth(rec) && vx::equal(vx::get(p.guidance, k_guidance_status), words::ready) &&
        (vx::truth(p.dimensions) || vx::truth(p.metrics))) {
        rec[words::confirmation_required.get()] = vx::py_bool(false);
        rec[words::auto_selected.get()] = vx::py_bool(true);
        p.default_dataset_auto_selected = true;
    }
    if (truthy_key(rec, words::confirmation_required))
        clarify(p, k_default_dataset_confirmation, k_default_dataset_text);
}

void rewrite_dimension_only_window(Projection& p) {
    if (!vx::truth(p.scope) || !truthy_key(p.scope, words::is_default))
        return;
    if (!vx::truth(p.dimensions) || vx::truth(p.metrics) || vx::truth(p.recommended_mets))
        return;
    p.scope = all_time_window(p.scope, k_dimension_only_label);
}

// Only a chosen dataset can lack a date field: without one the window stays
// as the question put it.
void decide_dataset_without_date_field(Projection& p) {
    p.date_scope_unavailable = false;
    if (!p.has_table_id())
        return;
    if (!vx::truth(p.scope) || vx::length(p.date_fields) != 0 || truthy_key(p.scope, words::unbounded))
        return;
    if (truthy_key(p.scope, words::comparison))
        clarify(p, k_time_comparison_unsupported, k_time_comparison_text);
    p.scope = all_time_window(p.scope, k_no_date_field_label);
    p.date_scope_unavailable = true;
}

void decide_default_window(Projection& p) {
    if (!p.gate_open() || !vx::truth(p.scope) || !truthy_key(p.scope, words::is_default))
        return;
    clarify(p, k_time_scope_confirmation, k_default_window_text);
}

void decide_recommended_fields(Projection& p) {
    if (!p.gate_open() || !(vx::truth(p.recommended_dims) || vx::truth(p.recommended_mets)))
        return;
    clarify(p, k_recommended_fields_confirmation, k_recommended_fields_text);
}

// A plan that asks the user always says why. The dataset guidance may ask
// on its own (a metric word the dataset has no metric for, a requested field
// it lacks) while no decision above could fire: the metric words are then the
// reason when they name no metric, else the dataset's fit to the request.
void decide_unexplained_clarification(Projection& p) {
    if (!vx::str_equal(p.status, words::clarify_required) || vx::length(p.clarification_reasons) != 0)
        return;
    if (vx::truth(p.requested_metric_terms) && !vx::truth(p.metrics) && !vx::truth(p.recommended_mets))
        ask_for_metric(p);
    else
        clarify(p, k_dataset_constraints);
}

}  // namespace blueprint::projection
