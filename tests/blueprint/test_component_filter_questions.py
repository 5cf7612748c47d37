"""Whole questions over the sample account: component values are pinned as asked, never the opposite of what
was asked, never fewer than were asked without a word, and a looser match is never told as equality."""

import copy

import pytest

from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

COUNTRIES = ["美国", "英国", "德国", "日本", "加拿大"]
CHANNELS = ["栖禾-美国", "栖禾-英国", "澜岸-美国", "澜岸-德国"]
DEPARTMENTS = ["一部", "二部", "三部", "九部", "项目九部"]


def plan(bp, payload, question, enum_fn=None):
    return bp.build_model_blueprint(MetadataAdapter(payload), question,
                                    enum_fn=enum_fn or ComponentEnumerator(payload))


def component_filters(contract):
    return [(f["field"], f["operator"], f["value"]) for f in contract["execution_ref"]["query_template"]["filters"]
            if not f["field"].endswith("date")]


@pytest.mark.parametrize(
    "question, label, value, candidates",
    [
        ("上月不要英国的销售额", "国家", "英国", COUNTRIES),
        ("上月除了栖禾-美国以外的销售额", "渠道", "栖禾-美国", CHANNELS),
        ("上月除了三部以外各部门的销售额", "部门", "三部", DEPARTMENTS),
        # several channels found by their head, echoed as what they share
        ("上月不要栖禾的销售额", "渠道", "栖禾", CHANNELS),
    ],
)
def test_an_excluded_value_is_never_pinned(bp, sample_payload, question, label, value, candidates):
    contract = plan(bp, sample_payload, question)
    view, execution = contract["model_view"], contract["execution_ref"]
    assert (contract["status"], view["component_filter_state"], view["next_action"]) == (
        "clarify_required", "clarify_required", "ask_user_for_component_filter")
    assert view["clarification_reason_codes"] == ["component_filter_exclusion_unsupported"]
    assert view["clarification_messages_zh"] == [
        f"问题要求排除{label}“{value}”；当前只能按授权取值等值筛选、无法按排除条件查询，已阻止扩大为全范围查询；"
        f"请改为指定要查询的{label}取值。"
    ]
    assert view["component_candidates_zh"] == [{"field_zh": label, "values_zh": candidates, "total": len(candidates)}]
    assert "query_template" not in execution
    assert "resolved_component_filters" not in execution


def test_an_exclusion_beside_a_pinned_value_keeps_only_the_pinned_one(bp, sample_payload):
    contract = plan(bp, sample_payload, "上月不要英国的销售额，只看美国")
    assert contract["status"] == "planned"
    assert component_filters(contract) == [("country_name", "=", "美国")]


@pytest.mark.parametrize(
    "question, field, label, values",
    [
        ("上月国家是美国和英国的销量", "country_name", "国家", ["美国", "英国"]),
        ("上月一部和二部的销售额", "dept_name", "部门", ["一部", "二部"]),
        ("上月部门为一部、二部的销售额", "dept_name", "部门", ["一部", "二部"]),
        # the second channel's country is no country filter of its own
        ("上月渠道是栖禾-美国和栖禾-英国的销售额", "channel_name", "渠道", ["栖禾-美国", "栖禾-英国"]),
        ("上月1部和2部的销售额", "dept_name", "部门", ["一部", "二部"]),
        ("上月九部和项目九部的销售额", "dept_name", "部门", ["九部", "项目九部"]),
        # 九部 is written only as part of 项目九部
        ("上月项目九部的销售额", "dept_name", "部门", ["项目九部"]),
    ],
)
def test_every_value_written_whole_is_pinned(bp, sample_payload, question, field, label, values):
    contract = plan(bp, sample_payload, question)
    assert contract["status"] == "planned"
    several = len(values) > 1
    assert component_filters(contract) == [(field, "in" if several else "=", values if several else values[0])]
    record = contract["execution_ref"]["resolved_component_filters"][-1]
    assert record["requested_value"] == "、".join(values)
    quoted = "、".join(f"“{v}”" for v in values)
    assert contract["model_view"]["component_filter_disclosures_zh"] == [
        f"{label}按当前账号授权枚举完整等值匹配为{quoted}{'（任一命中）' if several else ''}。"
    ]


@pytest.mark.parametrize(
    "question, pinned",
    [
        ("上月美国和法国的销量", ["美国"]),
        ("上月国家为美国、法国的销量", ["美国"]),
        ("上月美国、英国和法国的销量", ["美国", "英国"]),
    ],
)
def test_a_named_value_outside_the_authorization_is_disclosed_beside_the_pinned_ones(bp, sample_payload, question,
                                                                                     pinned):
    contract = plan(bp, sample_payload, question)
    assert contract["status"] == "planned"
    several = len(pinned) > 1
    assert component_filters(contract) == [("country_name", "in" if several else "=", pinned if several else pinned[0])]
    quoted = "、".join(f"“{v}”" for v in pinned)
    assert contract["answer_contract"]["required_disclosures_zh"][-1] == (
        f"国家“法国”不在当前账号授权范围内，本次只按{quoted}查询，不把结果表述为完整请求范围。"
    )


@pytest.fixture
def one_channel_per_head(sample_payload):
    payload = copy.deepcopy(sample_payload)
    payload["component_values"]["channel_enum_component"]["channel_name"] = ["栖禾-美国", "澜岸-德国"]
    return payload


@pytest.mark.parametrize(
    "question, head, value",
    [("上月栖禾的销售额", "栖禾", "栖禾-美国"), ("上月澜岸的销量", "澜岸", "澜岸-德国")],
)
def test_a_value_found_by_its_head_is_disclosed_as_such(bp, one_channel_per_head, question, head, value):
    contract = plan(bp, one_channel_per_head, question)
    assert contract["status"] == "planned"
    assert component_filters(contract) == [("channel_name", "=", value)]
    assert contract["execution_ref"]["resolved_component_filters"] == [
        {"field_name": "channel_name", "label_zh": "渠道", "requested_value": value, "resolved_value": value,
         "match_strategy": "unique_head"}
    ]
    assert contract["model_view"]["component_filter_disclosures_zh"] == [
        f"渠道按问题中的“{head}”在当前账号授权枚举中唯一前缀匹配为“{value}”（非完整等值匹配）。"
    ]


def test_a_head_match_is_written_by_the_modules_writer(bp, one_channel_per_head, monkeypatch):
    writes = []
    writer = bp._write_component_filter

    def recording_writer(contract, execution, **kwargs):
        writes.append(kwargs)
        return writer(contract, execution, **kwargs)
    monkeypatch.setattr(bp, "_write_component_filter", recording_writer)
    contract = plan(bp, one_channel_per_head, "上月栖禾的销售额")
    assert writes == [{"field_name": "channel_name", "label_zh": "渠道", "requested": "栖禾-美国",
                       "resolved": "栖禾-美国"}]
    assert contract["execution_ref"]["resolved_component_filters"][0]["match_strategy"] == "unique_head"


class UnprintableError(Exception):
    def __str__(self):
        raise ValueError("no text")


class NotTextError(Exception):
    def __str__(self):
        return 5


@pytest.mark.parametrize("error_class", [UnprintableError, NotTextError])
def test_an_enumeration_error_without_text_blocks(bp, sample_payload, error_class):
    def enum_fn(table_id, field_name, *, limit):
        raise error_class()

    contract = plan(bp, sample_payload, "上月栖禾-美国的销售额", enum_fn)
    summary = f"{error_class.__name__}: <exception str() failed>"
    view = contract["model_view"]
    assert (contract["status"], view["component_filter_state"]) == ("blocked", "enum_failed")
    assert view["clarification_messages_zh"] == [
        f"渠道的授权枚举调用失败（{summary}），重试无效——通常是该筛选组件的元数据配置异常，"
        "请提交反馈由平台侧核查；已阻止扩大为全范围查询。"
    ]
    errors = []
    assert bp._auto_enum_component_values(enum_fn, "t_1", "channel_name", errors) == []
    assert errors == [summary]
