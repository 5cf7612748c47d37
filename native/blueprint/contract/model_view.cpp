// The model view: what the agent may show the user or act on. Chinese
// conclusions and messages with the codes and next action that steer the
// agent; dataset, table and field identifiers stay out of it.
#include "projection.hpp"
#include "words.hpp"

namespace blueprint::projection {
namespace {

constinit vx::Key k_dataset_name_zh{"dataset_name_zh"};
constinit vx::Key k_display_name_zh{"display_name_zh"};
constinit vx::Key k_platform_semantic_members{"platform_semantic_members"};
constinit vx::Key k_platform_filter_state{"platform_filter_state"};
constinit vx::Key k_clarification_reason_codes{"clarification_reason_codes"};
constinit vx::Key k_clarification_messages_zh{"clarification_messages_zh"};
constinit vx::Key k_resolved_semantic_members{"resolved_semantic_members"};
constinit vx::Key k_platform_effective_members{"platform_effective_members"};
constinit vx::Key k_platform_scope_disclosures_zh{"platform_scope_disclosures_zh"};
constinit vx::Key k_authorized_enum_values{"authorized_enum_values"};
constinit vx::Key k_dataset_candidates{"dataset_candidates"};
constinit vx::Key k_grain_coverage{"grain_coverage"};
constinit vx::Key k_default_dataset_recommendation_zh{"default_dataset_recommendation_zh"};
constinit vx::Key k_name_zh{"name_zh"};
constinit vx::Key k_reason_zh{"reason_zh"};
constinit vx::Key k_ambiguous_field_labels_zh{"ambiguous_field_labels_zh"};
constinit vx::Key k_pending_confirmations_zh{"pending_confirmations_zh"};
constinit vx::Key k_time_scope_recovery_zh{"time_scope_recovery_zh"};
constinit vx::Key k_time_scope_zh{"time_scope_zh"};
constinit vx::Key k_time_resolution_zh{"time_resolution_zh"};
constinit vx::Key k_unsupported_currencies{"unsupported_currencies"};
constinit vx::Key k_recommended_dimensions{"recommended_dimensions"};
constinit vx::Key k_recommended_metrics{"recommended_metrics"};
constinit vx::Key k_dataset_candidates_zh{"dataset_candidates_zh"};
constinit vx::Key k_field_suggestions_zh{"field_suggestions_zh"};
constinit vx::Key k_recovery_command{"recovery_command"};
constinit vx::Key k_recovery_hint_zh{"recovery_hint_zh"};
constinit vx::Key k_recovery_state{"recovery_state"};
constinit vx::Key k_timezone{"timezone"};

constinit vx::Key k_ask_field_clarification{"ask_user_for_field_clarification"};
constinit vx::Key k_ask_default_dataset{"ask_user_for_default_dataset_confirmation"};
constinit vx::Key k_ask_query_scope{"ask_user_for_query_scope_confirmation"};

constinit vx::Key k_alternatives_head{"当前账号已授权的平台为："};
constinit vx::Key k_alternatives_tail{"。可改用其中之一重新提问。"};
constinit vx::Key k_recommendation_reason{"未明确指定数据集，且该数据集在当前授权范围内并覆盖已明确的业务与字段。"};
constinit vx::Key k_unbounded_tail{"：不限起止日期，查询不含任何日期筛选"};
constinit vx::Key k_colon{"："};
constinit vx::Key k_open_paren{"（"};
constinit vx::Key k_close_paren{"）"};
constinit vx::Key k_comparison_head{"；对比期 "};
constinit vx::Key k_default_notice{"。注意：未识别到明确时间表述，这是默认口径，必须向用户披露并确认"};
constinit vx::Key k_default_recovery{
    "默认近30天窗口仅在用户原文完全未含时间表述时成立。确认前先回看用户原始请求：若原文含本月、上月、本周、近N天、"
    "指定月份或具体日期，说明本次规划调用漏传了时间，必须携带用户原文或已锁定的绝对起止日期重新运行规划器，"
    "禁止就时间范围向用户提问。"};
constinit vx::Key k_resolution_head{"时间由 Python 按 "};
constinit vx::Key k_resolution_date{" 当前日期 "};
constinit vx::Key k_resolution_year{" 计算；用户未明确年份时以 "};
constinit vx::Key k_resolution_tail{" 年为相对时间基准，跨年窗口按真实日历处理，禁止自行推算或改写。"};

// Writes one model-view entry, replacing any earlier value under the same key. write_questions
// relies on this to put its own next action in place of the plan's.
void set(Projection& p, const vx::Key& key, nb::handle value) { p.model_view[key.get()] = value; }

// Builds one message per reason code, in order and with repeats kept. When names_zh is absent, an
// empty dict of names is passed instead.
nb::list clarification_messages(const Projection& p) {
    nb::object names = vx::or_new_dict(p.names_zh);
    nb::list out;
    for (nb::handle code : p.clarification_reasons)
        out.append(op::_clarification_message(code, p.selection, names));
    return out;
}

// Runs first in build_model_view. The next action written here is the plan's own, and
// write_questions may later overwrite it. Dimensions and metrics appear only as field names from
// _field_names.
void write_heading(Projection& p) {
    set(p, k_dataset_name_zh, vx::entry_text(p.dataset, k_display_name_zh));
    set(p, words::dimensions, op::_field_names(p.dimensions));
    set(p, words::metrics, op::_field_names(p.metrics));
    set(p, k_platform_semantic_members,
        member_labels(vx::or_new_list(vx::get(p.platform, words::semantic_members))));
    set(p, k_platform_filter_state, p.platform_state);
    set(p, k_clarification_reason_codes, p.clarification_reasons);
    set(p, k_clarification_messages_zh, clarification_messages(p));
    set(p, words::next_action, vx::entry_text(p.internal, words::next_action));
}

// Effective members are written only when the resolution yields at least one label. Disclosures
// are computed with the blocked flag and kept on p as well. The model-view entry is written only
// when they are truthy.
void write_platform(Projection& p) {
    nb::list effective = member_labels(vx::or_new_list(vx::get(p.resolution, k_resolved_semantic_members)));
    if (vx::length(effective) != 0)
        set(p, k_platform_effective_members, effective);
    const bool blocked = vx::str_equal(p.status, words::blocked);
    p.platform_disclosures = op::_platform_scope_disclosures(p.platform, vx::py_bool(blocked));
    if (vx::truth(p.platform_disclosures))
        set(p, k_platform_scope_disclosures_zh, p.platform_disclosures);
}

// Only a blocked plan whose next action has a reason text explains itself;
// the authorized platforms are then offered as the way out.
void write_block_reason(Projection& p) {
    // The reason is looked up by the next action's text before the status is checked. A next
    // action with no entry in BLOCK_REASON_MESSAGES writes nothing, even when the plan is blocked.
    nb::object action = vx::entry_text(p.internal, words::next_action);
    nb::object reason = vx::get(op::BLOCK_REASON_MESSAGES.get(), action);
    if (!vx::str_equal(p.status, words::blocked) || !vx::truth(reason))
        return;
    set(p, words::block_reason_zh, reason);
    // Without authorized enum values, the block reason stands alone. Otherwise the values are
    // turned to texts, joined with the list separator and wrapped in the head and tail sentences.
    nb::object values = vx::or_new_list(vx::get(p.platform, k_authorized_enum_values));
    if (!vx::truth(values))
        return;
    nb::str joined = vx::join(words::list_sep, texts(values));
    set(p, words::authorized_alternatives_zh, vx::concat({k_alternatives_head, joined, k_alternatives_tail}));
}

// The grain coverage of the chosen dataset's candidate: the first candidate
// carrying the selected alias.
nb::object chosen_grain_coverage(const Projection& p) {
    // The alias is read as stored, not as text, and compared with vx::equal against each
    // candidate's alias. Only the first match counts. A match without a coverage entry gives an
    // empty dict, and so does having no match.
    nb::object alias = vx::get(p.dataset, words::dataset_alias);
    for (nb::handle candidate : vx::or_new_list(vx::get(p.selection, k_dataset_candidates))) {
        if (vx::equal(vx::get(candidate, words::dataset_alias), alias))
            return vx::or_new_dict(vx::get(candidate, k_grain_coverage));
    }
    return nb::dict();
}

void write_grain(Projection& p) {
    // Empty or falsy coverage writes nothing. Truthy coverage that is not a dict raises TypeError
    // before any sentence is built.
    p.grain_coverage = chosen_grain_coverage(p);
    if (!vx::truth(p.grain_coverage))
        return;
    if (!PyDict_Check(p.grain_coverage.ptr()))
        vx::raise_format(PyExc_TypeError, "grain_coverage must be a dict, not %.200s",
                         Py_TYPE(p.grain_coverage.ptr())->tp_name);
    // Produces one disclosure sentence per coverage slot, in the dict's iteration order.
    nb::list sentences;
    // Held: the disclosure's text conversions run host code that may change the dict.
    for (auto [slot, detail] : nb::borrow<nb::dict>(p.grain_coverage))
        sentences.append(op::_slot_surplus_disclosure_zh(nb::borrow(slot), nb::borrow(detail)));
    set(p, words::grain_disclosure_zh, sentences);
}

// Only a truthy recommendation is written. Its name comes from the dataset's display name, and its
// reason is the fixed sentence. Both flags are converted to Python bools, so a missing
// confirmation_required reads as False.
void write_recommendation(Projection& p) {
    nb::handle rec = p.default_dataset_recommendation;
    if (!vx::truth(rec))
        return;
    const bool asks = vx::truth(vx::get(rec, words::confirmation_required));
    set(p, k_default_dataset_recommendation_zh,
        vx::make_dict({{k_name_zh, vx::entry_text(p.dataset, k_display_name_zh)},
                       {k_reason_zh, k_recommendation_reason},
                       {words::confirmation_required, vx::py_bool(asks)},
                       {words::auto_selected, vx::py_bool(p.default_dataset_auto_selected)}}));
}

// A confirmation question outranks the field clarification as next action.
void write_questions(Projection& p) {
    // Order matters here. The field clarification sets the next action first, and either
    // confirmation branch then overwrites it. For example, with ambiguous labels and a
    // confirmation_required recommendation, the labels are still listed, but the next action
    // becomes ask_user_for_default_dataset_confirmation.
    if (vx::truth(p.ambiguous_field_labels)) {
        set(p, k_ambiguous_field_labels_zh, p.ambiguous_field_labels);
        set(p, words::next_action, k_ask_field_clarification);
    }
    if (vx::truth(vx::get(p.default_dataset_recommendation, words::confirmation_required))) {
        set(p, k_pending_confirmations_zh, p.pending_confirmations_zh);
        set(p, words::next_action, k_ask_default_dataset);
    } else if (vx::length(p.pending_confirmations_zh) != 0) {
        set(p, k_pending_confirmations_zh, p.pending_confirmations_zh);
        set(p, words::next_action, k_ask_query_scope);
    }
}

// An unbounded scope gives "label：不限起止日期，查询不含任何日期筛选" with no dates. Otherwise the result is
// "label：start, range word, end（timezone）", each entry converted to text.
nb::str window_text(nb::handle scope) {
    nb::str label = nb::str(vx::item(scope, words::label_zh));
    if (vx::truth(vx::get(scope, words::unbounded)))
        return vx::concat({label, k_unbounded_tail});
    return vx::concat({label, k_colon, nb::str(vx::item(scope, words::start)), words::range,
                       nb::str(vx::item(scope, words::end)), k_open_paren,
                       nb::str(vx::item(scope, k_timezone)), k_close_paren});
}

void write_time_scope(Projection& p) {
    nb::handle scope = p.scope;
    // A falsy scope writes no time entries at all. For example, settle_working_values leaves the
    // scope as None when data is not ready.
    if (!vx::truth(scope))
        return;
    nb::str window = window_text(scope);
    nb::object comparison = vx::get(scope, words::comparison);
    // A comparison period is appended after "；对比期 " with its label, start and end, but without a
    // timezone.
    if (vx::truth(comparison))
        window = vx::concat({window, k_comparison_head, nb::str(vx::item(comparison, words::label_zh)),
                             k_colon, nb::str(vx::item(comparison, words::start)), words::range,
                             nb::str(vx::item(comparison, words::end))});
    // A default window gets the disclosure notice appended. It also gets the separate recovery
    // text, which tells the agent to rerun the planner instead of asking the user.
    if (vx::truth(vx::get(scope, words::is_default))) {
        window = vx::concat({window, k_default_notice});
        set(p, k_time_scope_recovery_zh, k_default_recovery);
    }
    set(p, k_time_scope_zh, window);
    set(p, k_time_resolution_zh,
        vx::concat({k_resolution_head, nb::str(vx::item(scope, k_timezone)), k_resolution_date,
                    nb::str(vx::item(scope, words::reference_date)), k_resolution_year,
                    nb::str(vx::item(scope, words::reference_year)), k_resolution_tail}));
}

// Each list is written only when truthy. Recommended fields appear by name only.
void write_request_lists(Projection& p) {
    if (vx::truth(p.unsupported_currencies))
        set(p, k_unsupported_currencies, p.unsupported_currencies);
    if (vx::truth(p.recommended_dims))
        set(p, k_recommended_dimensions, op::_field_names(p.recommended_dims));
    if (vx::truth(p.recommended_mets))
        set(p, k_recommended_metrics, op::_field_names(p.recommended_mets));
}

void write_clarification_aids(Projection& p) {
    // Candidate cards and field suggestions are offered only when the status is clarify_required.
    // Cards are written only when non-empty.
    if (!vx::str_equal(p.status, words::clarify_required))
        return;
    nb::object cards =
        op::_candidate_cards_zh(p.selection, vx::or_new_dict(p.names_zh), vx::or_new_dict(p.summaries_zh));
    if (vx::truth(cards))
        set(p, k_dataset_candidates_zh, cards);
    // Unknown requested fields and their suggestions are written only when at least one unknown
    // field was read.
    if (vx::length(p.unknown_fields) == 0)
        return;
    set(p, words::unknown_requested_fields, p.unknown_fields);
    set(p, k_field_suggestions_zh, op::_field_suggestions(p.unknown_fields, p.field_labels));
}

void write_recovery(Projection& p) {
    // Nothing is written without a truthy recovery command. With one, the command is written as
    // text together with the hint. The recovery state is written only when it is truthy.
    nb::object command = vx::get(p.internal, k_recovery_command);
    if (!vx::truth(command))
        return;
    set(p, k_recovery_command, nb::str(command));
    set(p, k_recovery_hint_zh, vx::entry_text(p.internal, k_recovery_hint_zh));
    nb::object state = vx::get(p.internal, k_recovery_state);
    if (vx::truth(state))
        set(p, k_recovery_state, nb::str(state));
}

}  // namespace

// The writers run in a fixed order. write_heading must come before write_questions so that its
// next action can be overridden. write_platform and write_grain also store the disclosures and
// grain coverage on p.
void build_model_view(Projection& p) {
    write_heading(p);
    write_platform(p);
    write_block_reason(p);
    write_grain(p);
    write_recommendation(p);
    write_questions(p);
    write_time_scope(p);
    write_request_lists(p);
    write_clarification_aids(p);
    write_recovery(p);
}

}  // namespace blueprint::projection
