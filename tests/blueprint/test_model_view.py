"""The model view of a model contract: user-visible conclusions, codes and the next action."""

import pytest

import contract_plans as plans

NOT_AUTHORIZED = "当前账号的平台权限枚举中没有请求的平台，本次未执行查询。"


@pytest.fixture(autouse=True)
def fixed_clock(bp, monkeypatch):
    plans.fixed_clock(monkeypatch, bp)


def resolved(*members, missing=()):
    return {"status": "resolved", "resolved_filter_values": ["Amazon"], "resolved_values_are_authorized": True,
            "resolved_semantic_members": list(members), "missing_semantic_members": list(missing),
            "ambiguous_values": []}


def test_platform_members_are_shown_by_label(bp):
    scope = plans.platform(requested=["amazon", "ebay"], members=["amazon_sc", "ebay"],
                           resolution=resolved("amazon_sc", "ebay"),
                           component={"guidance_status": "permission_enum_only", "field_name": "platform_name",
                                      "component_dataset_alias": "platform_enum", "component_table_id": "t_enum"})
    view = plans.project(bp, plans.internal_plan(scope=scope), "近7天各店铺销售额")["model_view"]
    assert view["platform_semantic_members"] == ["亚马逊SC", "ebay"]
    assert view["platform_effective_members"] == ["亚马逊SC", "ebay"]
    assert view["platform_filter_state"] == "resolved"
    assert view["platform_scope_disclosures_zh"] == ["用户未指定亚马逊SC或亚马逊VC，本次默认按亚马逊SC + 亚马逊VC处理。"]
    assert list(view)[8:10] == ["platform_effective_members", "platform_scope_disclosures_zh"]


def test_blocked_plan_explains_itself_and_offers_the_authorized_platforms(bp):
    scope = plans.platform(requested=["tiktok"], members=["tiktok"], authorized=["Walmart", "Temu"],
                           resolution={"status": "no_authorized_overlap", "resolved_filter_values": [],
                                       "missing_semantic_members": ["tiktok"]},
                           component={"guidance_status": "ready", "component_table_id": "t_enum"})
    plan = plans.internal_plan(scope=scope, next_action="block_platform_scope_not_authorized")
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    view = contract["model_view"]
    assert contract["status"] == "blocked"
    assert view["platform_filter_state"] == "blocked"
    assert view["block_reason_zh"] == NOT_AUTHORIZED
    assert view["authorized_alternatives_zh"] == "当前账号已授权的平台为：Walmart、Temu。可改用其中之一重新提问。"
    disclosures = contract["answer_contract"]["required_disclosures_zh"]
    assert disclosures[0] == "需要说明当前查询被阻断的原因。"
    assert disclosures[-2:] == [NOT_AUTHORIZED, view["authorized_alternatives_zh"]]


def test_block_reason_without_authorized_values(bp):
    scope = plans.platform(requested=["tiktok"], members=["tiktok"],
                           resolution={"status": "required"}, component={"guidance_status": "unavailable"})
    plan = plans.internal_plan(scope=scope, next_action="block_platform_filter_missing_component")
    view = plans.project(bp, plan, "近7天各店铺销售额")["model_view"]
    assert view["block_reason_zh"].startswith("该数据集没有可用的平台权限枚举组件")
    assert "authorized_alternatives_zh" not in view


def test_a_clarification_shows_the_internal_block_action_without_reason(bp):
    sel = plans.selection(status="clarify_required", missing=["dataset_selection"])
    plan = plans.internal_plan(sel=sel, next_action="block_platform_scope_not_authorized")
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    view = contract["model_view"]
    assert contract["status"] == "clarify_required"
    assert view["next_action"] == "block_platform_scope_not_authorized"
    assert "block_reason_zh" not in view


def test_ambiguous_labels_and_confirmations_together(bp):
    guide = plans.guidance(dimensions=[plans.record("shop_name"),
                                       {**plans.record("channel"), "field_name": "store", "verbose_name": "店铺"}])
    contract = plans.project(bp, plans.internal_plan(guide=guide), "近7天各仓库的店铺销售额")
    view = contract["model_view"]
    assert view["clarification_reason_codes"] == ["field_identity", "dimension_not_in_dataset"]
    assert view["ambiguous_field_labels_zh"] == ["店铺"]
    assert view["pending_confirmations_zh"] == [
        "当前数据集没有请求的分组维度（仓库），请更换数据集或改用该数据集已有的维度"]
    assert view["next_action"] == "ask_user_for_query_scope_confirmation"


def test_grain_disclosure_of_the_first_candidate_with_the_selected_alias(bp):
    coverage = {"grain": {"slot_label_zh": "粒度", "requested_zh": ["搜索词"], "surplus_zh": ["关键词"]},
                "ad_type": {"slot_label_zh": "广告类型", "requested_zh": ["SP"], "surplus_zh": ["SB", "SD"]}}
    candidates = [plans.candidate("other", {"grain": {"surplus_zh": ["x"]}}), plans.candidate(grain_coverage=coverage),
                  plans.candidate(grain_coverage={"platform": {"surplus_zh": ["y"]}})]
    contract = plans.project(bp, plans.internal_plan(sel=plans.selection(candidates=candidates)), "近7天各店铺销售额")
    sentences = contract["model_view"]["grain_disclosure_zh"]
    assert sentences == [
        "所选数据集的粒度比请求更细，额外覆盖：关键词；结论中必须说明这一口径差异，不得把更细粒度的明细当成请求粒度的汇总。",
        "所选数据集无法按广告类型筛选，返回数据已包含 SB、SD，是把这些一起算进来的合计；结论中必须说明这一范围差异，"
        "不得当作纯 SP 的数据汇报。",
    ]
    assert contract["answer_contract"]["required_disclosures_zh"] == sentences


def test_grain_coverage_must_be_an_object(bp):
    sel = plans.selection(candidates=[{**plans.candidate(), "grain_coverage": ["grain"]}])
    with pytest.raises(TypeError):
        plans.project(bp, plans.internal_plan(sel=sel), "近7天各店铺销售额")


def test_no_selected_dataset(bp):
    sel = plans.selection(status="clarify_required", candidates=[plans.candidate("a"), plans.candidate("b")],
                          missing=["dataset_selection"])
    plan = plans.internal_plan(sel=sel, guide={}, next_action="ask_user_for_clarification")
    contract = plans.project(bp, plan, "近7天销售额", labels=None, names={"a": "甲表", "b": "乙表"},
                             summaries={"a": "1 个维度、1 个指标"})
    view = contract["model_view"]
    assert (view["dataset_name_zh"], view["dimensions"], view["metrics"]) == ("", [], [])
    assert "grain_disclosure_zh" not in view
    assert [card["name_zh"] for card in view["dataset_candidates_zh"]] == ["甲表", "乙表"]
    assert view["dataset_candidates_zh"][0]["summary_zh"] == "1 个维度、1 个指标"
    assert "summary_zh" not in view["dataset_candidates_zh"][1]


def test_unknown_fields_are_only_shown_on_a_clarification(bp):
    plan = plans.internal_plan(guide=plans.guidance(unknown=["店铺名", 7]),
                               next_action="permission_enum_lookup_only")
    view = plans.project(bp, plan, "近7天各店铺销售额")["model_view"]
    assert "unknown_requested_fields" not in view and "field_suggestions_zh" not in view

    plan = plans.internal_plan(guide=plans.guidance(unknown=["店铺名", 7]))
    view = plans.project(bp, plan, "各店铺销售额")["model_view"]
    assert view["unknown_requested_fields"] == ["店铺名", "7"]
    assert view["field_suggestions_zh"][0] == {"requested": "店铺名", "candidates_zh": ["店铺"]}


def test_bounded_default_window_with_a_comparison(bp):
    view = plans.project(bp, plans.internal_plan(), "各店铺销售额环比")["model_view"]
    assert view["time_scope_zh"] == (
        "默认近30天：2026-02-09 ~ 2026-03-10（Asia/Shanghai）；对比期 上一周期：2026-01-10 ~ 2026-02-08"
        "。注意：未识别到明确时间表述，这是默认口径，必须向用户披露并确认")
    assert view["time_scope_recovery_zh"].startswith("默认近30天窗口仅在用户原文完全未含时间表述时成立。")


def test_key_order_of_a_full_clarification(bp):
    candidates = [plans.candidate(grain_coverage={"grain": {"slot_label_zh": "粒度", "surplus_zh": ["关键词"]}})]
    sel = plans.selection(candidates=candidates, recommendation=plans.recommendation())
    scope = plans.platform(requested=["amazon"], members=["amazon_sc", "amazon_vc"],
                           resolution=resolved("amazon_sc", missing=["amazon_vc"]),
                           component={"guidance_status": "ready", "component_table_id": "t_enum"})
    plan = plans.internal_plan(sel=sel, guide=plans.guidance(unknown=["渠道名"]), scope=scope)
    contract = plans.project(bp, plan, "港币数据")
    view = contract["model_view"]
    assert view["clarification_reason_codes"] == ["unsupported_currency", "default_dataset_confirmation"]
    assert list(view) == [
        "dataset_name_zh", "dimensions", "metrics", "platform_semantic_members", "platform_filter_state",
        "clarification_reason_codes", "clarification_messages_zh", "next_action", "platform_effective_members",
        "platform_scope_disclosures_zh", "grain_disclosure_zh", "default_dataset_recommendation_zh",
        "pending_confirmations_zh", "time_scope_recovery_zh", "time_scope_zh", "time_resolution_zh",
        "unsupported_currencies", "recommended_dimensions", "recommended_metrics", "dataset_candidates_zh",
        "unknown_requested_fields", "field_suggestions_zh",
    ]
