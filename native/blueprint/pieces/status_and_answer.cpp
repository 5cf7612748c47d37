// The three verdicts the model contract carries about a plan: its status, where
// the platform filter stands, and what the final answer must and must not say.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_data_state{"data_state"};
constinit vx::Key k_ready{"ready"};
constinit vx::Key k_selection{"selection"};
constinit vx::Key k_selected_dataset_guidance{"selected_dataset_guidance"};
constinit vx::Key k_next_action{"next_action"};
constinit vx::Key k_planner_status{"planner_status"};
constinit vx::Key k_guidance_status{"guidance_status"};
constinit vx::Key k_ask_user{"ask_user"};
// The trailing underscore matters because next_action is tested against this key as a prefix, so
// any action that begins with "block_" counts as a block.
constinit vx::Key k_block{"block_"};
constinit vx::Key k_refresh_authorized_metadata{"refresh_authorized_metadata"};
constinit vx::Key k_empty{""};

// These are the only three results status() returns; "blocked" is also the fallback of
// platform_filter_state.
constinit vx::Key k_planned{"planned"};
constinit vx::Key k_clarify_required{"clarify_required"};
constinit vx::Key k_blocked{"blocked"};

constinit vx::Key k_requires_validation{"requires_permission_enum_validation"};
constinit vx::Key k_enum_resolution{"enum_resolution"};
constinit vx::Key k_status{"status"};
constinit vx::Key k_required{"required"};
constinit vx::Key k_resolved{"resolved"};
constinit vx::Key k_unknown{"unknown"};
constinit vx::Key k_not_requested{"not_requested"};
constinit vx::Key k_requires_permission_enum{"requires_permission_enum"};

constinit vx::Key k_permission_enum_required{"permission_enum_required"};
constinit vx::Key k_dataset_confirmation_required{"dataset_confirmation_required"};
constinit vx::Key k_field_confirmation_required{"field_confirmation_required"};
constinit vx::Key k_blocked_reason_required{"blocked_reason_required"};
constinit vx::Key k_dataset_constraints{"dataset_constraints"};
constinit vx::Key k_default_dataset_confirmation{"default_dataset_confirmation"};

constinit vx::Key k_required_disclosures_zh{"required_disclosures_zh"};
constinit vx::Key k_forbidden_outputs_zh{"forbidden_outputs_zh"};
constinit vx::Key k_technical_identifiers_user_visible{"technical_identifiers_user_visible"};
constinit vx::Key k_user_visible_language{"user_visible_language"};
constinit vx::Key k_zh_cn{"zh-CN"};

bool is(nb::handle value, const vx::Key& code) { return vx::equal(value, code); }

// Appends the disclosure text of `code` unless the table lacks it.
void add_disclosure(nb::list& texts, nb::handle table, const vx::Key& code) {
    // A code the table lacks adds nothing and raises no error, so the disclosures list only ever
    // holds texts the table defines.
    nb::object text = vx::get(table, code);
    if (!text.is_none())
        texts.append(text);
}
}  // namespace

// Clarification wins over a block: a selection that asks the user is
// "clarify_required" even when the next action starts with "block_".
nb::object status(nb::handle internal) {
    vx::expect_dict(internal, "internal");
    // data_state must equal "ready" exactly, so an absent or differently spelled state blocks
    // before selection or guidance is even looked at.
    if (!is(vx::get(internal, k_data_state), k_ready))
        return nb::borrow(k_blocked.get());
    nb::object selection = vx::filled(internal, k_selection);
    nb::object guidance = vx::filled(internal, k_selected_dataset_guidance);
    // next_action defaults to "", so the prefix tests below always get text; an empty action
    // passes every test and ends as "planned".
    nb::str next = vx::text_form(vx::get(internal, k_next_action, k_empty));
    // The order of the checks decides the result: for example, next_action "block_x" together with
    // a selection whose planner_status is "clarify_required" returns "clarify_required", never
    // "blocked".
    if (!selection.is_none() && is(vx::get(selection, k_planner_status), k_clarify_required))
        return nb::borrow(k_clarify_required.get());
    if (!guidance.is_none() && is(vx::get(guidance, k_guidance_status), k_clarify_required))
        return nb::borrow(k_clarify_required.get());
    if (vx::starts_with(next, k_ask_user))
        return nb::borrow(k_clarify_required.get());
    // refresh_authorized_metadata must match as a whole word, unlike the "block_" prefix.
    if (vx::starts_with(next, k_block) || vx::str_equal(next, k_refresh_authorized_metadata))
        return nb::borrow(k_blocked.get());
    return nb::borrow(k_planned.get());
}

// Without ready metadata nothing was planned, so the state is "unknown" and
// never "not_requested".
nb::object platform_filter_state(nb::handle platform, nb::handle data_ready) {
    vx::expect_dict(platform, "platform");
    if (!vx::truth(data_ready))
        return nb::borrow(k_unknown.get());
    // When no permission-enum validation is required, the result is "not_requested" whatever
    // enum_resolution holds.
    if (!vx::truth(vx::get(platform, k_requires_validation)))
        return nb::borrow(k_not_requested.get());
    nb::object resolution = vx::filled(platform, k_enum_resolution);
    // A missing or empty enum_resolution gives a None state, and any state other than "required"
    // or "resolved" (for example "unknown") falls through to "blocked".
    nb::object state = resolution.is_none() ? nb::none() : vx::get(resolution, k_status);
    if (is(state, k_required))
        return nb::borrow(k_requires_permission_enum.get());
    if (is(state, k_resolved))
        return nb::borrow(k_resolved.get());
    return nb::borrow(k_blocked.get());
}

// Each call hands out lists of its own, so a caller that extends one answer
// contract never reaches the module tables or another contract.
nb::object answer_contract(nb::handle status, nb::handle clarification_reasons, nb::handle platform_filter_state,
                           nb::handle guidance) {
    vx::expect_str(status, "status");
    vx::expect_list(clarification_reasons, "clarification_reasons");
    vx::expect_str(platform_filter_state, "platform_filter_state");
    vx::expect_dict(guidance, "guidance");
    // The disclosures are appended in a fixed order: permission enum, dataset confirmation, field
    // confirmation, then the blocked reason. For example, status "blocked" with the filter state
    // "requires_permission_enum" yields two texts, in that order.
    nb::object table = op::DISCLOSURE_MESSAGES.get();
    nb::list disclosures;
    if (vx::str_equal(platform_filter_state, k_requires_permission_enum))
        add_disclosure(disclosures, table, k_permission_enum_required);
    if (vx::contains(clarification_reasons, k_dataset_constraints) ||
        vx::contains(clarification_reasons, k_default_dataset_confirmation))
        add_disclosure(disclosures, table, k_dataset_confirmation_required);
    if (is(vx::get(guidance, k_guidance_status), k_clarify_required))
        add_disclosure(disclosures, table, k_field_confirmation_required);
    if (vx::str_equal(status, k_blocked))
        add_disclosure(disclosures, table, k_blocked_reason_required);
    // to_list builds the fresh list that is handed out in place of the module table itself.
    nb::list forbidden = vx::to_list(op::FORBIDDEN_OUTPUT_MESSAGES.get());
    // The last two entries do not depend on any input: technical identifiers are always marked as
    // not user-visible, and the language is always zh-CN.
    return vx::make_dict({{k_required_disclosures_zh, disclosures},
                          {k_forbidden_outputs_zh, forbidden},
                          {k_technical_identifiers_user_visible, vx::py_bool(false)},
                          {k_user_visible_language, k_zh_cn}});
}

}  // namespace blueprint
