import pytest

READY = {"data_state": "ready"}
REFRESH_CONTRACT = {
    "contract": "blueprint_contract_v1",
    "query_execution_allowed": False,
    "data_state": "missing",
    "selection": None,
    "selected_dataset_guidance": None,
    "requested_platform_scope": None,
    "next_action": "refresh_authorized_metadata",
}


def disclosure(bp, *codes):
    return [bp.DISCLOSURE_MESSAGES[code] for code in codes]


@pytest.mark.parametrize(
    "internal, expected",
    [
        (REFRESH_CONTRACT, "blocked"),
        ({"next_action": "construct_query"}, "blocked"),  # no data_state: not ready
        ({"data_state": "READY", "next_action": "construct_query"}, "blocked"),
        (
            {
                **READY,
                "selection": {"planner_status": "clarify_required"},
                "next_action": "block_platform_scope_unsupported",
            },
            "clarify_required",
        ),
        (
            {**READY, "selected_dataset_guidance": {"guidance_status": "clarify_required"},
             "next_action": "construct_query"},
            "clarify_required",
        ),
        (
            {**READY, "selected_dataset_guidance": {"guidance_status": "permission_enum_only"},
             "next_action": "permission_enum_lookup_only"},
            "planned",
        ),
        ({**READY, "next_action": "ask_user_for_clarification"}, "clarify_required"),
        ({**READY, "next_action": "ask_user_for_field_clarification"}, "clarify_required"),
        ({**READY, "next_action": "block_platform_scope_not_authorized"}, "blocked"),
        ({**READY, "next_action": "block_platform_filter_missing_component"}, "blocked"),
        ({**READY, "next_action": "refresh_authorized_metadata"}, "blocked"),
        ({**READY, "next_action": "query_platform_permission_enum"}, "planned"),
        ({**READY, "next_action": "construct_query", "selection": {}, "selected_dataset_guidance": None},
         "planned"),
        (READY, "planned"),  # no next action at all
    ],
)
def test_status(bp, internal, expected):
    assert bp._status(internal) == expected


@pytest.mark.parametrize(
    "platform, data_ready, expected",
    [
        ({}, False, "unknown"),  # never "not_requested" when planning did not run
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "resolved"}}, False,
         "unknown"),
        ({}, 0, "unknown"),
        ({}, True, "not_requested"),
        ({"requires_permission_enum_validation": False, "enum_resolution": {"status": "required"}}, True,
         "not_requested"),
        ({"requires_permission_enum_validation": True, "enum_resolution": None}, True, "blocked"),
        ({"requires_permission_enum_validation": True}, True, "blocked"),
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "required"}}, True,
         "requires_permission_enum"),
        # the component lookup is not consulted
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "resolved"},
          "component_lookup": {"state": "unavailable"}}, True, "resolved"),
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "not_applicable"}}, True,
         "blocked"),
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "no_authorized_overlap"}},
         True, "blocked"),
        ({"requires_permission_enum_validation": True, "enum_resolution": {"status": "ambiguous"}}, True,
         "blocked"),
    ],
)
def test_platform_filter_state(bp, platform, data_ready, expected):
    assert bp._platform_filter_state(platform, data_ready=data_ready) == expected


def test_platform_filter_state_defaults_to_ready_and_takes_data_ready_by_keyword_only(bp):
    assert bp._platform_filter_state({"requires_permission_enum_validation": True,
                                      "enum_resolution": {"status": "required"}}) == "requires_permission_enum"
    with pytest.raises(TypeError):
        bp._platform_filter_state({}, False)


def test_platform_filter_state_passes_on_an_undecidable_truth_value(bp):
    class Undecidable:
        def __bool__(self):
            raise ZeroDivisionError("no truth")

    with pytest.raises(ZeroDivisionError, match="no truth"):
        bp._platform_filter_state({}, data_ready=Undecidable())


@pytest.mark.parametrize(
    "status, reasons, state, guidance, codes",
    [
        ("blocked", ["dataset_constraints"], "requires_permission_enum", {"guidance_status": "clarify_required"},
         ["permission_enum_required", "dataset_confirmation_required", "field_confirmation_required",
          "blocked_reason_required"]),
        ("planned", ["default_dataset_confirmation"], "not_requested", {}, ["dataset_confirmation_required"]),
        ("planned", ["dataset_constraints", "default_dataset_confirmation"], "resolved", {},
         ["dataset_confirmation_required"]),
        ("clarify_required", ["time_scope_confirmation"], "not_requested", {"guidance_status": "ready"}, []),
        ("blocked", [], "unknown", {}, ["blocked_reason_required"]),  # the refresh contract's case
        # required enumeration with an unavailable component: both texts
        ("blocked", [], "requires_permission_enum", {},
         ["permission_enum_required", "blocked_reason_required"]),
        ("planned", [], "Requires_Permission_Enum", {"guidance_status": "Clarify_Required"}, []),  # exact text
    ],
)
def test_answer_contract_disclosures(bp, status, reasons, state, guidance, codes):
    contract = bp._answer_contract(status, reasons, state, guidance)
    assert list(contract) == [
        "required_disclosures_zh",
        "forbidden_outputs_zh",
        "technical_identifiers_user_visible",
        "user_visible_language",
    ]
    assert contract["required_disclosures_zh"] == disclosure(bp, *codes)
    assert contract["forbidden_outputs_zh"] == list(bp.FORBIDDEN_OUTPUT_MESSAGES)
    assert len(contract["forbidden_outputs_zh"]) == 5
    assert contract["technical_identifiers_user_visible"] is False
    assert contract["user_visible_language"] == "zh-CN"


def test_answer_contracts_own_their_lists(bp):
    table = list(bp.FORBIDDEN_OUTPUT_MESSAGES)
    first = bp._answer_contract("blocked", [], "requires_permission_enum", {})
    second = bp._answer_contract("blocked", [], "requires_permission_enum", {})
    assert type(first["forbidden_outputs_zh"]) is list
    assert first["forbidden_outputs_zh"] is not bp.FORBIDDEN_OUTPUT_MESSAGES
    first["forbidden_outputs_zh"].append("changed")
    first["forbidden_outputs_zh"][0] = "changed"
    first["required_disclosures_zh"].append("changed")
    assert second["forbidden_outputs_zh"] == table
    assert second["required_disclosures_zh"] == disclosure(bp, "permission_enum_required",
                                                           "blocked_reason_required")
    assert list(bp.FORBIDDEN_OUTPUT_MESSAGES) == table
    assert bp._answer_contract("planned", [], "resolved", {})["forbidden_outputs_zh"] == table
