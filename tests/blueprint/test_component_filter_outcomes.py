import copy

import pytest


@pytest.fixture
def contract():
    return {
        "contract": "blueprint_model_contract_v2",
        "status": "planned",
        "model_view": {"status": "planned", "next_action": "construct_query"},
        "answer_contract": {"required_disclosures_zh": ["既有披露"], "user_visible_language": "zh-CN"},
        "execution_ref": {
            "user_visible": False,
            "dataset_alias": "sales",
            "query_template": {"tableId": "t_1", "dimensions": [], "metrics": [], "filters": [], "orderBy": None},
            "query_template_fill_rules_zh": "规则",
            "default_filters": [],
        },
    }


def write(bp, contract, field="channel_name", label="渠道", requested="栖禾-美国", resolved="栖禾-美国"):
    return bp._write_component_filter(
        contract, contract["execution_ref"], field_name=field, label_zh=label, requested=requested, resolved=resolved
    )


def test_one_value_is_written_as_equals(bp, contract):
    assert write(bp, contract) is None
    execution = contract["execution_ref"]
    assert execution["query_template"]["filters"] == [{"field": "channel_name", "operator": "=", "value": "栖禾-美国"}]
    assert execution["resolved_component_filters"] == [
        {
            "field_name": "channel_name",
            "label_zh": "渠道",
            "requested_value": "栖禾-美国",
            "resolved_value": "栖禾-美国",
            "match_strategy": "exact_normalized",
        }
    ]
    view = contract["model_view"]
    assert list(view) == ["status", "next_action", "component_filter_state", "component_filter_disclosures_zh"]
    assert view["component_filter_state"] == "resolved"
    assert view["component_filter_disclosures_zh"] == ["渠道按当前账号授权枚举完整等值匹配为“栖禾-美国”。"]
    assert list(execution)[-1] == "resolved_component_filters"


def test_several_values_are_written_as_in(bp, contract):
    write(bp, contract)
    values = ["美国", "加拿大"]
    write(bp, contract, "country_name", "国家", "美国、加拿大", values)
    values.append("changed by the caller")
    condition = contract["execution_ref"]["query_template"]["filters"][1]
    assert condition == {"field": "country_name", "operator": "in", "value": ["美国", "加拿大"]}
    assert contract["execution_ref"]["resolved_component_filters"][1]["resolved_value"] == ["美国", "加拿大"]
    assert contract["model_view"]["component_filter_disclosures_zh"][1] == (
        "国家按当前账号授权枚举完整等值匹配为“美国”、“加拿大”（任一命中）。"
    )
    assert contract["model_view"]["component_filter_state"] == "resolved"


@pytest.mark.parametrize("template", ["absent", None, "text"])
def test_nothing_is_written_without_a_template(bp, contract, template):
    if template == "absent":
        del contract["execution_ref"]["query_template"]
    else:
        contract["execution_ref"]["query_template"] = template
    before = copy.deepcopy(contract)
    write(bp, contract)
    assert contract == before


def block(bp, contract, **extra):
    arguments = dict(
        status="clarify_required",
        state="clarify_required",
        next_action="ask_user_for_component_filter",
        message_zh="请指定渠道。",
    )
    arguments.update(extra)
    return bp._block_component_filter(contract, contract["execution_ref"], **arguments)


def test_clarification_publishes_30_candidates_and_the_count(bp, contract):
    candidates = [f"栖禾-{i:02d}" for i in range(45)]
    result = block(bp, contract, reason_code="component_filter_value_unmatched", candidates=candidates, label_zh="渠道")
    assert result is contract
    view = contract["model_view"]
    assert view["component_candidates_zh"] == [{"field_zh": "渠道", "values_zh": candidates[:30], "total": 45}]
    assert view["clarification_reason_codes"] == ["component_filter_value_unmatched"]
    assert view["component_filter_state"] == "clarify_required"
    assert view["next_action"] == "ask_user_for_component_filter"
    assert contract["status"] == "clarify_required"
    assert "query_template" not in contract["execution_ref"]
    assert "query_template_fill_rules_zh" not in contract["execution_ref"]

    block(bp, contract, reason_code="component_filter_value_unmatched")
    assert view["clarification_reason_codes"] == ["component_filter_value_unmatched"]
    assert view["clarification_messages_zh"] == ["请指定渠道。", "请指定渠道。"]


def test_blank_candidates_do_not_count(bp, contract):
    block(bp, contract, candidates=["栖禾-美国", " \u3000", "", " 栖禾-加拿大"], label_zh="渠道")
    assert contract["model_view"]["component_candidates_zh"] == [
        {"field_zh": "渠道", "values_zh": ["栖禾-美国", " 栖禾-加拿大"], "total": 2}
    ]
    block(bp, contract, candidates=["  "])
    assert contract["model_view"]["component_candidates_zh"][1] == {"field_zh": "", "values_zh": [], "total": 0}


def test_block_without_code_or_candidates(bp, contract):
    block(bp, contract, status="blocked", state="enum_unavailable", candidates=[])
    view = contract["model_view"]
    assert "clarification_reason_codes" not in view
    assert "component_candidates_zh" not in view
    assert contract["status"] == "blocked"


def test_earlier_records_survive_a_block(bp, contract):
    write(bp, contract)
    block(bp, contract, status="blocked", state="auth_required", next_action="reauthenticate")
    execution = contract["execution_ref"]
    assert [r["field_name"] for r in execution["resolved_component_filters"]] == ["channel_name"]
    assert contract["model_view"]["component_filter_state"] == "auth_required"
    assert contract["model_view"]["component_filter_disclosures_zh"]
    assert list(execution) == ["user_visible", "dataset_alias", "default_filters", "resolved_component_filters"]
    # blocking again, with nothing left to withdraw, succeeds
    block(bp, contract, status="blocked", state="enum_failed")
    assert contract["model_view"]["component_filter_state"] == "enum_failed"


def test_unavailable_filter_is_disclosed_once_per_summary(bp, contract):
    bp._disclose_component_unavailable(contract, "部门", "TimeoutError: timed out")
    bp._disclose_component_unavailable(contract, "部门", "TimeoutError: timed out")
    bp._disclose_component_unavailable(contract, "部门", "RuntimeError: boom")
    assert contract["answer_contract"]["required_disclosures_zh"] == [
        "既有披露",
        "部门筛选组件本次不可用（TimeoutError: timed out），原文未识别到部门值，因此本次查询未施加部门筛选。",
        "部门筛选组件本次不可用（RuntimeError: boom），原文未识别到部门值，因此本次查询未施加部门筛选。",
    ]
    assert contract["status"] == "planned"
    assert "query_template" in contract["execution_ref"]
    assert "component_filter_state" not in contract["model_view"]


@pytest.mark.parametrize(
    "answer, expected",
    [
        ("missing", "missing"),
        (None, None),
        ({"required_disclosures_zh": None}, {"required_disclosures_zh": None}),
        ({}, {"required_disclosures_zh": ["部门筛选组件本次不可用（E: x），原文未识别到部门值，因此本次查询未施加部门筛选。"]}),
    ],
)
def test_disclosure_needs_an_answer_contract_with_a_list(bp, contract, answer, expected):
    if answer == "missing":
        del contract["answer_contract"]
    else:
        contract["answer_contract"] = answer
    bp._disclose_component_unavailable(contract, "部门", "E: x")
    assert contract.get("answer_contract", "missing") == expected
