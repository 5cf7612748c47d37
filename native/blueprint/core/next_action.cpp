// The internal next action: what the plan asks of the agent, from the
// selection, the chosen dataset's guidance and the platform scope.
#include "../ops.hpp"
#include "keys.hpp"

namespace blueprint {
namespace {

namespace k = core_keys;

// These codes are private to this file, and each return borrows one, so the caller holds its own
// reference to the shared string.
constinit vx::Key k_ask_user_for_clarification{"ask_user_for_clarification"};
constinit vx::Key k_ask_user_for_field_clarification{"ask_user_for_field_clarification"};
constinit vx::Key k_permission_enum_lookup_only{"permission_enum_lookup_only"};
constinit vx::Key k_construct_query{"construct_query"};
constinit vx::Key k_block_platform_scope_unsupported{"block_platform_scope_unsupported"};
constinit vx::Key k_block_platform_filter_missing_component{"block_platform_filter_missing_component"};
constinit vx::Key k_query_platform_permission_enum{"query_platform_permission_enum"};
constinit vx::Key k_block_platform_scope_not_authorized{"block_platform_scope_not_authorized"};
constinit vx::Key k_block_platform_enum_ambiguous{"block_platform_enum_ambiguous"};
constinit vx::Key k_required{"required"};
constinit vx::Key k_resolved{"resolved"};
constinit vx::Key k_no_authorized_overlap{"no_authorized_overlap"};

// `key` of a record that may be absent, null or empty; null then.
nb::object record_value(nb::handle owner, nb::handle record_key, nb::handle key) {
    nb::object record = vx::filled(owner, record_key);
    return record.is_none() ? record : vx::get(record, key);
}

// The order decides ties: "not_applicable" blocks before the component is looked at, and the
// component's guidance must be "permission_enum_only" or "ready" before the enum status counts;
// "resolved" with a "ready" component gives construct_query, while "resolved" without a component
// record gives block_platform_filter_missing_component.
nb::object platform_action(nb::handle platform_scope) {
    nb::object status = record_value(platform_scope, k::enum_resolution, k::status);
    if (vx::equal(status, k::not_applicable))
        return nb::borrow(k_block_platform_scope_unsupported.get());
    // A missing component_lookup record reads as None, which matches neither accepted value, so it
    // blocks.
    nb::object component = record_value(platform_scope, k::component_lookup, k::guidance_status);
    if (!vx::equal(component, k::permission_enum_only) && !vx::equal(component, k::ready))
        return nb::borrow(k_block_platform_filter_missing_component.get());
    if (vx::equal(status, k_required))
        return nb::borrow(k_query_platform_permission_enum.get());
    if (vx::equal(status, k_resolved))
        return nb::borrow(k_construct_query.get());
    if (vx::equal(status, k_no_authorized_overlap))
        return nb::borrow(k_block_platform_scope_not_authorized.get());
    // Every remaining status ends here, including None when enum_resolution is absent.
    return nb::borrow(k_block_platform_enum_ambiguous.get());
}

}  // namespace

// The first rule that holds decides. `planner_status` and, once the platform
// is reached, `requires_permission_enum_validation` are required keys.
nb::object next_action(nb::handle selection, nb::handle guidance, nb::handle platform_scope) {
    // Checked before guidance is read, so a selection that is not candidate_ready, or a null
    // guidance, always asks the user whatever the platform scope holds.
    if (!vx::equal(vx::item(selection, k::planner_status), k::candidate_ready) || guidance.is_none())
        return nb::borrow(k_ask_user_for_clarification.get());
    nb::object guidance_status = vx::get(guidance, k::guidance_status);
    if (vx::equal(guidance_status, k::clarify_required))
        return nb::borrow(k_ask_user_for_field_clarification.get());
    if (vx::equal(guidance_status, k::permission_enum_only))
        return nb::borrow(k_permission_enum_lookup_only.get());
    // Without required validation the query is constructed and neither enum_resolution nor
    // component_lookup is read.
    if (!vx::truth(vx::item(platform_scope, k::requires_permission_enum_validation)))
        return nb::borrow(k_construct_query.get());
    return platform_action(platform_scope);
}

}  // namespace blueprint
