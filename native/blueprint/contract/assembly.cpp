// The answer contract with its disclosures in their fixed order, and the
// model contract assembled from the three layers. build_model_contract runs
// the two phases of the projection in one call.
#include "projection.hpp"
#include "words.hpp"

namespace blueprint {
namespace projection {
namespace {

// The keys and text pieces below build the answer contract's disclosure sentences; the Chinese
// pieces are joined in the order the builder functions list them.
constinit vx::Key k_required_disclosures_zh{"required_disclosures_zh"};
constinit vx::Key k_field_alias_mappings_zh{"field_alias_mappings_zh"};
constinit vx::Key k_snapshot_policy{"snapshot_policy"};
constinit vx::Key k_requested{"requested"};
constinit vx::Key k_field_zh{"field_zh"};

constinit vx::Key k_contract{"contract"};
constinit vx::Key k_missing{"missing"};
constinit vx::Key k_metadata_source{"metadata_source"};
constinit vx::Key k_answer_contract{"answer_contract"};

constinit vx::Key k_clause_sep{"；"};
constinit vx::Key k_default_filters_head{"本次查询已自动应用数据集默认条件："};
constinit vx::Key k_daily_grain_text{"已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"};
constinit vx::Key k_period_grain_head{"已按“按"};
constinit vx::Key k_period_grain_daily{"”诉求加入日期维度：数据集日期为日粒度，结果按日返回，结论须按"};
constinit vx::Key k_period_grain_dated{"”诉求加入日期维度：结论须按"};
constinit vx::Key k_period_grain_tail{"汇总表述，不得只报合计。"};
// Units that mark a date field as coarser than a day. The English units are matched against the
// casefolded field name and the Chinese units against the label, which is not casefolded.
constinit vx::Key k_coarse_date_names[] = {vx::Key{"month"}, vx::Key{"week"}, vx::Key{"quarter"}, vx::Key{"year"},
                                           vx::Key{"月"},    vx::Key{"周"},   vx::Key{"季"},      vx::Key{"年"}};
constinit vx::Key k_conditions_head{"查询模板无法按指标数值筛选，本次查询未应用条件"};
constinit vx::Key k_conditions_tail{"：结果包含全部成员，结论须说明该条件未生效，不得表述为已按该条件筛选。"};
constinit vx::Key k_condition_open{"“"};
constinit vx::Key k_condition_close{"”"};
constinit vx::Key k_condition_sep{"、"};
constinit vx::Key k_alias_head{"字段称呼已按数据集口径对应："};
constinit vx::Key k_alias_tail{"。结论以数据集口径命名并说明该对应关系。"};
constinit vx::Key k_alias_open{"「"};
constinit vx::Key k_alias_between{"」对应「"};
constinit vx::Key k_alias_close{"」"};
constinit vx::Key k_snapshot_head{"快照指标已按最新完整快照日 "};
constinit vx::Key k_snapshot_window{" 取值（请求窗口 "};
constinit vx::Key k_snapshot_tail{"），未跨日累加；结论须说明这是该快照日的库存切面，如需逐日变化请按日期维度查询。"};
constinit vx::Key k_dropped_window_text{
    "该数据集没有日期字段，用户请求的时间范围无法作为查询条件生效：本次为全量口径，结论不得表述为该时间段的数据。"};

// Rows asked by a period over the dataset's date: the rows come by day
// unless the primary date field's name or label holds a coarser unit.
nb::str period_grain_text(const Projection& p) {
    // Only the first date field is read, so the choice of wording depends on how date_fields is
    // ordered.
    nb::object field = vx::get(p.date_fields[0], words::field_name);
    nb::str name = vx::casefold(vx::text_or_empty(field));
    nb::str label = vx::text_or_empty(vx::get(p.date_fields[0], words::label_zh));
    bool daily = true;
    // daily stays true only if no unit appears in either text. For example, the name "order_month"
    // contains "month", so the dated wording is used.
    for (const vx::Key& unit : k_coarse_date_names)
        daily = daily && !vx::contains(name, unit) && !vx::contains(label, unit);
    // The period grain appears twice: once quoted in the head and once just before the tail, where
    // it names the unit the conclusion must be summarised by.
    return vx::concat({k_period_grain_head, nb::str(p.period_grain),
                       daily ? k_period_grain_daily : k_period_grain_dated, nb::str(p.period_grain),
                       k_period_grain_tail});
}

// Each condition is wrapped in Chinese quotation marks, and the quoted conditions are joined with
// the enumeration comma between the fixed head and tail.
nb::str conditions_text(nb::handle conditions) {
    nb::list quoted;
    for (nb::handle condition : conditions)
        quoted.append(vx::concat({k_condition_open, nb::str(condition), k_condition_close}));
    return vx::concat({k_conditions_head, vx::join(k_condition_sep, quoted), k_conditions_tail});
}

// A text already present is skipped. This covers texts already in the answer's disclosures and
// repeats within texts, because each appended text is visible to the next check.
void append_platform_disclosures(nb::list& disclosures, nb::handle texts) {
    for (nb::handle text : texts) {
        if (!vx::contains(disclosures, text))
            disclosures.append(text);
    }
}

// Each mapping must carry both requested and field_zh; each becomes a 「requested」对应「field_zh」
// pair, and the pairs are joined by the full-width semicolon.
nb::str alias_mapping_text(nb::handle mappings) {
    nb::list pieces;
    for (nb::handle mapping : mappings)
        pieces.append(vx::concat({k_alias_open, nb::str(vx::item(mapping, k_requested)), k_alias_between,
                                  nb::str(vx::item(mapping, k_field_zh)), k_alias_close}));
    return vx::concat({k_alias_head, vx::join(k_clause_sep, pieces), k_alias_tail});
}

// Reads the policy written by decide_snapshot_window: snapshot_day, followed by the requested
// window's start and end joined by words::range.
nb::str snapshot_text(nb::handle policy) {
    nb::object window = vx::item(policy, words::requested_window);
    return vx::concat({k_snapshot_head, nb::str(vx::item(policy, words::snapshot_day)), k_snapshot_window,
                       nb::str(vx::item(window, words::start)), words::range,
                       nb::str(vx::item(window, words::end)), k_snapshot_tail});
}

// The disclosures the earlier steps found necessary, after those of the
// disclosure codes, in a fixed order.
void append_disclosures(Projection& p, nb::list disclosures) {
    // Platform disclosures come first, then each condition in this fixed sequence. Reordering
    // these steps changes the order of the sentences the agent must repeat.
    append_platform_disclosures(disclosures, p.platform_disclosures);
    if (vx::truth(p.default_filter_refs)) {
        // default_filters_zh was written into model_view by write_default_filters in the same step
        // that set default_filter_refs, so build_execution_ref must run before this.
        nb::str lines = vx::join(k_clause_sep, vx::item(p.model_view, words::default_filters_zh));
        disclosures.append(vx::concat({k_default_filters_head, lines}));
    }
    if (vx::truth(p.grain_coverage)) {
        // Each grain sentence is appended separately rather than joined into one.
        for (nb::handle sentence : vx::item(p.model_view, words::grain_disclosure_zh))
            disclosures.append(sentence);
    }
    if (p.daily_grain_applied)
        disclosures.append(k_daily_grain_text);
    if (p.period_grain.is_valid() && !p.period_grain.is_none())
        disclosures.append(period_grain_text(p));
    if (vx::truth(p.field_alias_mappings)) {
        // Besides disclosing the mapping, this copies the mappings into model_view, so the view
        // shown to the agent carries them too.
        p.model_view[k_field_alias_mappings_zh.get()] = p.field_alias_mappings;
        disclosures.append(alias_mapping_text(p.field_alias_mappings));
    }
    if (vx::truth(p.snapshot_policy)) {
        // The snapshot policy is also copied into execution_ref, which therefore must already
        // exist when the disclosures are built.
        p.execution_ref[k_snapshot_policy.get()] = p.snapshot_policy;
        disclosures.append(snapshot_text(p.snapshot_policy));
    }
    if (p.metric_conditions.is_valid() && vx::truth(p.metric_conditions))
        disclosures.append(conditions_text(p.metric_conditions));
    if (p.date_scope_unavailable)
        disclosures.append(k_dropped_window_text);
    // order_unresolved is the reason text from write_query_template. It stays empty, and is
    // skipped here, when no query template was built.
    if (vx::truth(p.order_unresolved))
        disclosures.append(p.order_unresolved);
    // vx::get yields a falsy value when the key is absent, so both trailing entries are appended
    // only when model_view carries them.
    nb::object block_reason = vx::get(p.model_view, words::block_reason_zh);
    if (vx::truth(block_reason))
        disclosures.append(block_reason);
    nb::object alternatives = vx::get(p.model_view, words::authorized_alternatives_zh);
    if (vx::truth(alternatives))
        disclosures.append(alternatives);
}

}  // namespace

// The answer contract comes from the status, reasons, platform state and guidance as they stand
// after both phases. Its disclosure list is then extended in place.
nb::object assemble_contract(Projection& p) {
    nb::object answer = op::_answer_contract(p.status, p.clarification_reasons, p.platform_state, p.guidance);
    // The borrowed list is the one stored inside answer, so every append in append_disclosures
    // lands directly in the returned answer contract.
    append_disclosures(p, nb::borrow<nb::list>(vx::item(answer, k_required_disclosures_zh)));
    return vx::make_dict({
        {k_contract, op::MODEL_CONTRACT.get()},
        {words::query_mode, words::dataset_query},
        {words::data_state, vx::entry_text(p.internal, words::data_state, k_missing)},
        {k_metadata_source, vx::entry_text(p.internal, k_metadata_source)},
        {words::metadata_version, vx::entry_text(p.internal, words::metadata_version)},
        {words::status, p.status},
        {words::model_view, p.model_view},
        {k_answer_contract, answer},
        {words::execution_ref, p.execution_ref},
    });
}

}  // namespace projection

// The internal plan (or the refresh contract) projected into the model
// contract that the agent reads. The three lookup objects only feed the
// field selection and the user-visible names and summaries.
nb::object build_model_contract(QuestionForms& forms, nb::handle internal, nb::handle query,
                                nb::handle authorized_field_labels,
                                nb::handle dataset_names_zh, nb::handle dataset_summaries_zh) {
    vx::expect_dict(internal, "internal");
    vx::expect_str(query, "query");
    vx::expect_dict(authorized_field_labels, "authorized_field_labels", true);
    vx::expect_dict(dataset_names_zh, "dataset_names_zh", true);
    vx::expect_dict(dataset_summaries_zh, "dataset_summaries_zh", true);

    // One Projection carries all working state through both phases. Each later step reads fields
    // that the earlier ones set.
    projection::Projection p{forms};
    p.internal = nb::borrow(internal);
    p.query = nb::borrow(query);
    // An empty or absent label mapping becomes empty dimension and metric lists, so later lookups
    // over the labels find nothing instead of failing.
    p.field_labels = vx::truth(authorized_field_labels)
                         ? nb::borrow(authorized_field_labels)
                         : nb::object(vx::make_dict({{projection::words::dimensions, nb::list()},
                                                     {projection::words::metrics, nb::list()}}));
    p.names_zh = nb::borrow(dataset_names_zh);
    p.summaries_zh = nb::borrow(dataset_summaries_zh);

    // The order matters. The working values and decisions settle status and scope first. The model
    // view must exist before build_execution_ref writes default_filters_zh into it.
    // assemble_contract reads both the view and the execution reference.
    projection::settle_working_values(p);
    projection::build_model_view(p);
    projection::build_execution_ref(p);
    return projection::assemble_contract(p);
}

}  // namespace blueprint
