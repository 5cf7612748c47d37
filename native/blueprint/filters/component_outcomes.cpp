// What one resolved component field leaves in the contract: a written filter,
// a clarification or block that withdraws the executable template (a template
// that runs without the filter the user asked for silently widens the query),
// or a disclosure that a filter could not be applied.
#include "resolution_steps.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_state{"component_filter_state"};
constinit vx::Key k_resolved{"resolved"};
constinit vx::Key k_exact_normalized{"exact_normalized"};
constinit vx::Key k_unique_head{"unique_head"};
constinit vx::Key k_next_action{"next_action"};
constinit vx::Key k_messages{"clarification_messages_zh"};
constinit vx::Key k_reason_codes{"clarification_reason_codes"};
constinit vx::Key k_candidates{"component_candidates_zh"};
constinit vx::Key k_field_zh{"field_zh"};
constinit vx::Key k_values_zh{"values_zh"};
constinit vx::Key k_total{"total"};
constinit vx::Key k_required_disclosures{"required_disclosures_zh"};
constinit vx::Key k_matched_as{"按当前账号授权枚举完整等值匹配为"};
constinit vx::Key k_full_stop{"。"};
constinit vx::Key k_any_of{"（任一命中）。"};
constinit vx::Key k_unavailable{"筛选组件本次不可用（"};
constinit vx::Key k_unrecognised{"），原文未识别到"};
constinit vx::Key k_not_applied{"值，因此本次查询未施加"};
constinit vx::Key k_filter_end{"筛选。"};
constinit vx::Key k_head_open{"按问题中的“"};
constinit vx::Key k_head_middle{"”在当前账号授权枚举中唯一前缀匹配为“"};
constinit vx::Key k_head_close{"”（非完整等值匹配）。"};
constinit vx::Key k_unheld_middle{"”不在当前账号授权范围内，本次只按"};
constinit vx::Key k_unheld_close{"查询，不把结果表述为完整请求范围。"};

// The label, the matched values in quotes, and whether any of several counts.
nb::str resolution_disclosure(nb::handle label_zh, nb::handle resolved) {
    if (!PyList_Check(resolved.ptr()))
        return vx::concat({label_zh, k_matched_as, quoted(resolved), k_full_stop});
    nb::list parts;
    for (nb::handle value : resolved)
        parts.append(quoted(value));
    return vx::concat({label_zh, k_matched_as, vx::join(k_list_mark, parts), k_any_of});
}

// The candidates block: the first values that are not blank, and how many
// there are in all.
nb::dict candidates_block(nb::handle label_zh, nb::handle candidates) {
    const Py_ssize_t shown = vx::as_index(op::MAX_COMPONENT_CANDIDATES.get());
    nb::list values;
    Py_ssize_t total = 0;
    for (nb::handle candidate : candidates) {
        nb::str text = vx::text_or_empty(candidate);
        if (vx::is_blank(text))
            continue;
        if (total++ < shown)
            values.append(text);
    }
    return vx::make_dict({{k_field_zh, label_zh}, {k_values_zh, values}, {k_total, vx::py_int(total)}});
}

// The condition, the record and the disclosure of one written filter; a
// contract without an executable template takes none of them.
template <typename Disclosure>
void append_filter(nb::handle contract, nb::handle execution, nb::handle field_name, nb::handle label_zh,
                   nb::handle requested, nb::handle resolved, const vx::Key& strategy, Disclosure&& disclosure) {
    nb::object template_ = vx::get(execution, k_query_template);
    if (!PyDict_Check(template_.ptr()))
        return;
    const bool several = PyList_Check(resolved.ptr());
    nb::object value = several ? nb::object(vx::to_list(resolved)) : nb::borrow(resolved);
    append_to(template_, k_filters,
              vx::make_dict({{k_field, field_name}, {k_operator, several ? k_in : k_equals}, {k_value, value}}));
    append_to(execution, k_resolved_filters,
              vx::make_dict({{k_field_name, field_name},
                             {k_label_zh, label_zh},
                             {k_requested_value, requested},
                             {k_resolved_value, value},
                             {k_match_strategy, strategy}}));
    nb::object model_view = vx::item(contract, k_model_view);
    model_view[k_state] = k_resolved;
    append_to(model_view, k_filter_disclosures, disclosure(value));
}

}  // namespace

// A contract without an answer contract or with a malformed list takes none.
void filters::add_required_disclosure(nb::handle contract, nb::handle text) {
    nb::object answer = vx::get(contract, k_answer_contract);
    if (!PyDict_Check(answer.ptr()))
        return;
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(answer.ptr(), k_required_disclosures.ptr(), &found) < 0)
        vx::rethrow();
    nb::object disclosures = found ? nb::steal(found) : nb::object(nb::list());
    if (!PyList_Check(disclosures.ptr()))
        return;
    if (!found)
        answer[k_required_disclosures] = disclosures;
    if (!vx::contains(disclosures, text))
        nb::borrow<nb::list>(disclosures).append(text);
}

namespace {

void remove_key(nb::handle owner, const vx::Key& key) {
    if (PyDict_Pop(owner.ptr(), key.ptr(), nullptr) < 0)
        vx::rethrow();
}

}  // namespace

void write_component_filter(nb::handle contract, nb::handle execution, nb::handle field_name, nb::handle label_zh,
                            nb::handle requested, nb::handle resolved) {
    vx::expect_dict(contract, "contract");
    vx::expect_dict(execution, "execution");
    vx::expect_str(field_name, "field_name");
    vx::expect_str(label_zh, "label_zh");
    vx::expect_str(requested, "requested");
    append_filter(contract, execution, field_name, label_zh, requested, resolved, k_exact_normalized,
                  [&](nb::handle value) { return resolution_disclosure(label_zh, value); });
}

nb::object block_component_filter(nb::handle contract, nb::handle execution, nb::handle status, nb::handle state,
                                  nb::handle next_action, nb::handle message_zh, nb::handle reason_code,
                                  nb::handle candidates, nb::handle label_zh) {
    vx::expect_dict(contract, "contract");
    vx::expect_dict(execution, "execution");
    vx::expect_str(status, "status");
    vx::expect_str(state, "state");
    vx::expect_str(next_action, "next_action");
    vx::expect_str(message_zh, "message_zh");
    vx::expect_str(reason_code, "reason_code", true);
    vx::expect_str(label_zh, "label_zh");
    contract[k_status] = status;
    nb::object model_view = vx::item(contract, k_model_view);
    model_view[k_state] = state;
    model_view[k_next_action] = next_action;
    append_to(model_view, k_messages, message_zh);
    if (!reason_code.is_none() && vx::str_len(reason_code) > 0) {
        nb::object codes = vx::get(model_view, k_reason_codes);
        if (codes.is_none() || !vx::contains(codes, reason_code))
            append_to(model_view, k_reason_codes, reason_code);
    }
    if (!candidates.is_none() && vx::length(candidates) > 0)
        append_to(model_view, k_candidates, candidates_block(label_zh, candidates));
    remove_key(execution, k_query_template);
    remove_key(execution, k_fill_rules);
    return nb::borrow(contract);
}

void disclose_component_unavailable(nb::handle contract, nb::handle label_zh, nb::handle error_summary) {
    vx::expect_dict(contract, "contract");
    vx::expect_str(label_zh, "label_zh");
    vx::expect_str(error_summary, "error_summary");
    add_required_disclosure(contract, vx::concat({label_zh, k_unavailable, error_summary, k_unrecognised, label_zh,
                                                  k_not_applied, label_zh, k_filter_end}));
}

namespace filters {

// The filter is written as any other, then its record and disclosure say
// what it is: a value found by its head, not one written whole. What a
// replaced writer wrote differently stays as it wrote it.
void write_head_match_filter(nb::handle contract, nb::handle execution, nb::handle field_name,
                             nb::handle label_zh, nb::handle requested, nb::handle resolved, nb::handle head) {
    op::_write_component_filter(contract, execution, field_name, label_zh, requested, resolved);
    nb::object records = vx::get(execution, k_resolved_filters);
    if (PyList_Check(records.ptr()) && PyList_GET_SIZE(records.ptr()) > 0) {
        // Held: comparing its entries can run host code that changes the list.
        nb::object record = nb::borrow(PyList_GET_ITEM(records.ptr(), PyList_GET_SIZE(records.ptr()) - 1));
        if (PyDict_Check(record.ptr()) && vx::equal(vx::get(record, k_field_name), field_name) &&
            vx::equal(vx::get(record, k_match_strategy), k_exact_normalized))
            nb::borrow<nb::dict>(record)[k_match_strategy] = k_unique_head;
    }
    nb::object model_view = vx::get(contract, k_model_view);
    nb::object disclosures = PyDict_Check(model_view.ptr()) ? vx::get(model_view, k_filter_disclosures) : nb::none();
    if (!PyList_Check(disclosures.ptr()) || PyList_GET_SIZE(disclosures.ptr()) == 0)
        return;
    // The last disclosure is held while it is compared, and replaced only
    // where it still stands last afterwards: the comparison and the texts
    // built for it can run host code that changes the list.
    nb::object written = resolution_disclosure(label_zh, resolved);
    if (PyList_GET_SIZE(disclosures.ptr()) == 0)
        return;
    nb::object last_text = nb::borrow(PyList_GET_ITEM(disclosures.ptr(), PyList_GET_SIZE(disclosures.ptr()) - 1));
    if (!vx::equal(last_text, written))
        return;
    nb::str text = vx::concat({label_zh, k_head_open, head, k_head_middle, vx::text_or_empty(resolved), k_head_close});
    const Py_ssize_t last = PyList_GET_SIZE(disclosures.ptr()) - 1;
    if (last < 0 || PyList_GET_ITEM(disclosures.ptr(), last) != last_text.ptr())
        return;
    if (PyList_SetItem(disclosures.ptr(), last, text.release().ptr()) != 0)
        vx::rethrow();
}

void append_candidates(nb::handle contract, nb::handle label_zh, nb::handle candidates) {
    if (candidates.is_none() || vx::length(candidates) == 0)
        return;
    append_to(vx::item(contract, k_model_view), k_candidates, candidates_block(label_zh, candidates));
}

void disclose_unheld_value(nb::handle contract, nb::handle label_zh, nb::handle value, nb::handle pinned) {
    nb::list quoted_values;
    for (nb::handle item : pinned)
        quoted_values.append(quoted(item));
    add_required_disclosure(contract, vx::concat({label_zh, k_open_quote, vx::text_or_empty(value), k_unheld_middle,
                                                  vx::join(k_list_mark, quoted_values), k_unheld_close}));
}

}  // namespace filters

}  // namespace blueprint
