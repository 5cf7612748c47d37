"""Whole questions over the sample account: component values are pinned as asked, never the opposite of what
was asked, never fewer than were asked without a word, and a looser match is never told as equality."""

import copy

import pytest
from question_accounts import CHANNELS, COUNTRIES, COUNTRIES_WITHOUT_US, DEPARTMENTS, LABELS, WIDER_VALUES

from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter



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


def resolution_disclosure(field, value):
    label = LABELS[field]
    if isinstance(value, list):
        return f"{label}按当前账号授权枚举完整等值匹配为{'、'.join(f'“{v}”' for v in value)}（任一命中）。"
    return f"{label}按当前账号授权枚举完整等值匹配为“{value}”。"


@pytest.mark.parametrize(
    "account, question, filters",
    [
        # a claimed text hides a value only where it is written
        ("sample", "上月加拿大站的销售额，用加拿大元", [("country_name", "=", "加拿大")]),
        ("wider", "上月德国、日本站以及澜岸-德国的销量",
         [("channel_name", "=", "澜岸-德国"), ("country_name", "in", ["德国", "日本"])]),
        ("wider", "上月美国、英国的销售额，渠道是栖禾-美国",
         [("channel_name", "=", "栖禾-美国"), ("country_name", "in", ["美国", "英国"])]),
        # an excluded value is never pinned, wherever else it is written
        ("wider", "上月美国、英国的销售额，排除英国", [("country_name", "=", "美国")]),
        ("sample", "上月英国和德国的销售额，但不要德国", [("country_name", "=", "英国")]),
        ("wider", "上月一部和二部的销售额，不要二部", [("dept_name", "=", "一部")]),
        # the exclusion names another department than the one asked for
        ("wider", "上月一部的销售额，不要运营一部", [("dept_name", "=", "一部")]),
        # the country inside an excluded channel is not excluded, authorized or not
        ("wider without 美国", "上月栖禾-英国的销售额，不要栖禾-美国", [("channel_name", "=", "栖禾-英国")]),
        # values inside longer words
        ("wider", "上月运营一部的销售额", [("dept_name", "=", "运营一部")]),
        ("sample", "上月一部分国家的销售额", []),
        ("wider", "上月NovaKids系列的销售额", []),
        # every department written whole, numbered or not
        ("wider", "上月市场部和一部的销售额", [("dept_name", "in", ["一部", "市场部"])]),
        ("wider", "上月运营一部和一部的销售额", [("dept_name", "in", ["一部", "运营一部"])]),
        # a question word after the label is no value
        ("wider", "上月美国站的销售是多少", [("country_name", "=", "美国")]),
        ("wider", "上月销售是怎么样的", []),
        # what must not move
        ("wider", "查上月栖禾-美国的销量", [("channel_name", "=", "栖禾-美国")]),
        ("sample", "用加拿大元看上月销售额", []),
        ("wider", "上月一部的销售额", [("dept_name", "=", "一部")]),
        ("wider", "上月NovaHome的销售额", [("brand_name", "=", "NovaHome")]),
        ("wider", "上月NovaHome和Nova的销售额", [("brand_name", "in", ["NovaHome", "Nova"])]),
        ("wider", "上月销售是张伟的销售额", [("team_username", "=", "张伟")]),
    ],
)
def test_values_are_read_where_they_are_written(bp, accounts, account, question, filters):
    contract = plan(bp, accounts[account], question)
    view, execution = contract["model_view"], contract["execution_ref"]
    assert contract["status"] == "planned"
    assert (view["clarification_reason_codes"], view["clarification_messages_zh"]) == ([], [])
    assert component_filters(contract) == filters
    assert [(r["field_name"], r["requested_value"], r["resolved_value"], r["match_strategy"])
            for r in execution.get("resolved_component_filters", [])] == [
        (field, "、".join(value) if isinstance(value, list) else value, value, "exact_normalized")
        for field, _, value in filters
    ]
    assert view.get("component_filter_disclosures_zh", []) == [
        resolution_disclosure(field, value) for field, _, value in filters
    ]


def exclusion_text(label, value):
    return (f"问题要求排除{label}“{value}”；当前只能按授权取值等值筛选、无法按排除条件查询，已阻止扩大为全范围查询；"
            f"请改为指定要查询的{label}取值。")


@pytest.mark.parametrize(
    "account, question, reason, message, field, candidates",
    [
        # a head written with another tail names a value the account does not hold
        ("wider", "上月鲸选-美国的销售额", "component_filter_value_unmatched",
         "渠道“鲸选”没有唯一完整等值的授权成员，当前账号可见的近似成员：“鲸选-日本”；请指定当前账号可见的准确渠道名称。",
         "channel_name", ["鲸选-日本"] + [v for v in WIDER_VALUES["channel_name"] if v != "鲸选-日本"]),
        # nothing of the field is left once its excluded values are taken out
        ("wider", "上月英国的销售额，排除英国", "component_filter_exclusion_unsupported",
         exclusion_text("国家", "英国"), "country_name", COUNTRIES),
        ("wider", "上月国家是英国的销售额，排除英国", "component_filter_exclusion_unsupported",
         exclusion_text("国家", "英国"), "country_name", COUNTRIES),
        ("wider", "上月美国、英国的销售额，排除美国和英国", "component_filter_exclusion_unsupported",
         exclusion_text("国家", "美国、英国"), "country_name", COUNTRIES),
        ("sample", "上月德国的销售额，但不要德国", "component_filter_exclusion_unsupported",
         exclusion_text("国家", "德国"), "country_name", COUNTRIES),
        # the country inside an excluded channel is not what the exclusion names
        ("wider", "上月美国的销售额，不要栖禾-美国", "component_filter_exclusion_unsupported",
         exclusion_text("渠道", "栖禾-美国"), "channel_name", WIDER_VALUES["channel_name"]),
        # a country written beside it is excluded, though the account does not hold it
        ("wider without 美国", "上月栖禾-英国的销售额，不要栖禾-美国和美国", "component_filter_exclusion_unsupported",
         exclusion_text("国家", "美国"), "country_name", COUNTRIES_WITHOUT_US),
        # each stretch is read on its own: a channel written whole in one leaves the head in another excluding
        ("wider", "上月栖禾的销售额，不要栖禾", "component_filter_exclusion_unsupported",
         exclusion_text("渠道", "栖禾-美国、栖禾-英国"), "channel_name", WIDER_VALUES["channel_name"]),
        ("wider", "上月栖禾的销售额，不要栖禾-美国，不要栖禾", "component_filter_exclusion_unsupported",
         exclusion_text("渠道", "栖禾-美国、栖禾-英国"), "channel_name", WIDER_VALUES["channel_name"]),
        # the echo names the department the stretch writes, not the number inside it
        ("wider", "上月的销售额，不要运营一部", "component_filter_exclusion_unsupported",
         exclusion_text("部门", "运营一部"), "dept_name", WIDER_VALUES["dept_name"]),
        # also where the account holds only the number (一部), not the department written
        ("sample", "上月不要运营一部的销售额", "component_filter_exclusion_unsupported",
         exclusion_text("部门", "运营一部"), "dept_name", DEPARTMENTS),
        # a department named in an exclusion is still read beside 其他部门
        ("sample", "近30天除了一部以外其他部门的销量", "component_filter_exclusion_unsupported",
         exclusion_text("部门", "一部"), "dept_name", DEPARTMENTS),
        # values found by different heads are echoed as the first head written, never as a value
        ("wider", "上月栖禾和澜岸哪个销量高", "component_filter_value_unmatched",
         "渠道“栖禾”没有唯一完整等值的授权成员，当前账号可见的近似成员：“栖禾-美国”、“栖禾-英国”、“澜岸-美国”、"
         "“澜岸-德国”、“澜岸-德国-FBM”；请指定当前账号可见的准确渠道名称。",
         "channel_name", WIDER_VALUES["channel_name"]),
        # values found by one head are echoed as that head
        ("wider", "上月澜岸的销售额", "component_filter_value_unmatched",
         "渠道“澜岸”没有唯一完整等值的授权成员，当前账号可见的近似成员：“澜岸-美国”、“澜岸-德国”、“澜岸-德国-FBM”；"
         "请指定当前账号可见的准确渠道名称。",
         "channel_name", ["澜岸-美国", "澜岸-德国", "澜岸-德国-FBM", "栖禾-美国", "栖禾-英国", "鲸选-日本"]),
    ],
)
def test_questions_that_cannot_be_pinned_as_written_ask(bp, accounts, account, question, reason, message, field,
                                                        candidates):
    contract = plan(bp, accounts[account], question)
    view, execution = contract["model_view"], contract["execution_ref"]
    assert (contract["status"], view["component_filter_state"], view["next_action"]) == (
        "clarify_required", "clarify_required", "ask_user_for_component_filter")
    assert view["clarification_reason_codes"] == [reason]
    assert view["clarification_messages_zh"] == [message]
    assert view["component_candidates_zh"] == [
        {"field_zh": LABELS[field], "values_zh": candidates, "total": len(candidates)}]
    assert "query_template" not in execution
    assert field not in [r["field_name"] for r in execution.get("resolved_component_filters", [])]


def test_a_question_without_a_window_asks_for_it_before_any_filter(bp, accounts):
    contract = plan(bp, accounts["wider"], "查栖禾-美国的销量")
    assert contract["status"] == "clarify_required"
    assert contract["model_view"]["clarification_reason_codes"] == ["time_scope_confirmation"]
    assert "component_filter_state" not in contract["model_view"]


def template_dimensions(contract):
    return [d["field"] for d in contract["execution_ref"]["query_template"]["dimensions"]]


@pytest.mark.parametrize(
    "question, filters, field, label",
    [
        ("上月一部和二部的销量对比", [("dept_name", "in", ["一部", "二部"])], "dept_name", "部门"),
        ("上月美国和英国的销售额对比", [("country_name", "in", ["美国", "英国"])], "country_name", "国家"),
        ("上月亚马逊和沃尔玛的销售额对比", [("platform_name", "in", ["Amazon SC", "Amazon VC", "Walmart"])],
         "platform_name", "平台"),
        ("比较上月美国和英国的销量", [("country_name", "in", ["美国", "英国"])], "country_name", "国家"),
    ],
)
def test_a_comparison_of_named_members_comes_back_member_by_member(bp, accounts, question, filters, field, label):
    contract = plan(bp, accounts["wider"], question)
    execution = contract["execution_ref"]
    assert contract["status"] == "planned"
    assert [(f["field"], f["operator"], f["value"]) for f in execution["query_template"]["filters"]
            if not f["field"].endswith("date")] == filters
    assert template_dimensions(contract) == [field]
    assert [d["field_name"] for d in execution["dimensions"]] == [field]
    assert contract["model_view"]["dimensions"] == [label]
