"""The internal next action: what the plan asks of the agent."""

import pytest

READY = {"planner_status": "candidate_ready"}
CLARIFY = {"planner_status": "clarify_required"}
GUIDANCE = {"guidance_status": "ready"}


def scope(status=None, lookup=None, requires=True):
    record = {"requires_permission_enum_validation": requires}
    record["enum_resolution"] = {"status": status} if status else None
    record["component_lookup"] = {"guidance_status": lookup} if lookup else None
    return record


BLOCKING = scope("not_applicable", "unavailable")


@pytest.mark.parametrize(
    "selection, guidance, platform, action",
    [
        (CLARIFY, GUIDANCE, scope(requires=False), "ask_user_for_clarification"),
        ({"planner_status": None}, GUIDANCE, scope(requires=False), "ask_user_for_clarification"),
        (READY, None, scope(requires=False), "ask_user_for_clarification"),
        (READY, {"guidance_status": "clarify_required"}, BLOCKING, "ask_user_for_field_clarification"),
        # The component-only guidance comes before every platform check.
        (READY, {"guidance_status": "permission_enum_only"}, BLOCKING, "permission_enum_lookup_only"),
        (READY, GUIDANCE, scope("ambiguous", "unavailable", requires=False), "construct_query"),
        (READY, {}, scope(requires=0), "construct_query"),  # guidance without a status goes on
        (READY, GUIDANCE, scope("not_applicable", "ready"), "block_platform_scope_unsupported"),
        (READY, GUIDANCE, scope("not_applicable", "unavailable"), "block_platform_scope_unsupported"),
        # A missing component outranks the enumeration state.
        (READY, GUIDANCE, scope("required", "unavailable"), "block_platform_filter_missing_component"),
        (READY, GUIDANCE, scope("resolved", "clarify_required"), "block_platform_filter_missing_component"),
        (READY, GUIDANCE, scope("resolved", None), "block_platform_filter_missing_component"),
        (READY, GUIDANCE, {"requires_permission_enum_validation": True}, "block_platform_filter_missing_component"),
        (READY, GUIDANCE, scope("required", "permission_enum_only"), "query_platform_permission_enum"),
        (READY, GUIDANCE, scope("resolved", "ready"), "construct_query"),
        (READY, GUIDANCE, scope("no_authorized_overlap", "ready"), "block_platform_scope_not_authorized"),
        (READY, GUIDANCE, scope("ambiguous", "ready"), "block_platform_enum_ambiguous"),
        (READY, GUIDANCE, scope(None, "ready"), "block_platform_enum_ambiguous"),  # empty resolution
        (READY, GUIDANCE, scope("something_else", "permission_enum_only"), "block_platform_enum_ambiguous"),
    ],
)
def test_next_action(bp, selection, guidance, platform, action):
    assert bp._next_action(selection, guidance, platform) == action


def test_empty_records_read_as_absent(bp):
    platform = {"requires_permission_enum_validation": True, "enum_resolution": {}, "component_lookup": {}}
    assert bp._next_action(READY, GUIDANCE, platform) == "block_platform_filter_missing_component"


def test_planner_status_is_a_required_key(bp):
    with pytest.raises(KeyError, match="planner_status"):
        bp._next_action({}, None, {})


def test_permission_validation_flag_is_required_once_the_platform_is_reached(bp):
    with pytest.raises(KeyError, match="requires_permission_enum_validation"):
        bp._next_action(READY, GUIDANCE, {})
    assert bp._next_action(READY, {"guidance_status": "clarify_required"}, {}) == "ask_user_for_field_clarification"
