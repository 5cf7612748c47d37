"""The answer contract of a model contract: the required disclosures in their fixed order."""

import pytest

import contract_plans as plans

PERMISSION = "正式查询前需要按当前账号权限枚举确认平台筛选值。"
DATASET_CONFIRMATION = "需要先确认满足本次业务范围和字段要求的数据集。"
BARE_AMAZON = "用户未指定亚马逊SC或亚马逊VC，本次默认按亚马逊SC + 亚马逊VC处理。"
DAILY_GRAIN = "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"
TOP_KEYS = ["contract", "query_mode", "data_state", "metadata_source", "metadata_version", "status", "model_view",
            "answer_contract", "execution_ref"]


@pytest.fixture(autouse=True)
def fixed_clock(bp, monkeypatch):
    plans.fixed_clock(monkeypatch, bp)


def disclosures(contract):
    return contract["answer_contract"]["required_disclosures_zh"]


def awaiting_amazon():
    return plans.platform(requested=["amazon"], members=["amazon_sc", "amazon_vc"],
                          component={"guidance_status": "ready", "component_table_id": "t_enum"},
                          resolution={"status": "required", "resolved_filter_values": [],
                                      "missing_semantic_members": ["amazon_sc", "amazon_vc"]})


def test_code_texts_come_first_then_the_appended_ones_in_order(bp):
    default_filters = [{"field_name": "site", "verbose_name": "站点", "filter_config": {"enum_value": ["US"]}}]
    candidates = [plans.candidate(grain_coverage={"grain": {"slot_label_zh": "粒度", "surplus_zh": ["关键词"]}})]
    sel = plans.selection(candidates=candidates, recommendation=plans.recommendation())
    guide = plans.guidance(metrics=[plans.record("order_qty", "semantic_alias")], default_filters=default_filters)
    plan = plans.internal_plan(sel=sel, guide=guide, scope=awaiting_amazon(),
                               next_action="query_platform_permission_enum")
    contract = plans.project(bp, plan, "近30天亚马逊销量 按日趋势")
    assert contract["model_view"]["clarification_reason_codes"] == []
    texts = disclosures(contract)
    assert texts[:3] == [PERMISSION, BARE_AMAZON, "本次查询已自动应用数据集默认条件：站点 等于 US（强制）"]
    assert texts[3].startswith("所选数据集的粒度比请求更细")
    assert texts[4:] == [DAILY_GRAIN, "字段称呼已按数据集口径对应：「销量」对应「销售数量」。结论以数据集口径命名并说明该对应关系。"]
    view = contract["model_view"]
    assert view["field_alias_mappings_zh"] == [{"requested": "销量", "field_zh": "销售数量", "field_name": "order_qty"}]
    assert list(view)[-2:] == ["default_filters_zh", "field_alias_mappings_zh"]


def test_permission_and_dataset_confirmation_lead(bp):
    sel = plans.selection(recommendation=plans.recommendation())
    plan = plans.internal_plan(sel=sel, scope=awaiting_amazon(), next_action="query_platform_permission_enum")
    contract = plans.project(bp, plan, "亚马逊数据")
    assert contract["model_view"]["clarification_reason_codes"] == ["default_dataset_confirmation"]
    assert disclosures(contract)[:3] == [PERMISSION, DATASET_CONFIRMATION, BARE_AMAZON]


def test_a_platform_text_is_disclosed_once(bp, monkeypatch):
    repeated = ["请注意平台范围。", "请注意平台范围。", DATASET_CONFIRMATION]
    monkeypatch.setattr(bp, "_platform_scope_disclosures", lambda platform, *, blocked=False: list(repeated))
    sel = plans.selection(missing=["dataset_constraints"])
    contract = plans.project(bp, plans.internal_plan(sel=sel), "近7天各店铺销售额")
    assert disclosures(contract) == [DATASET_CONFIRMATION, "请注意平台范围。"]
    assert contract["model_view"]["platform_scope_disclosures_zh"] == repeated


def test_unresolved_order_is_the_last_text_of_a_planned_contract(bp):
    guide = plans.guidance(dimensions=[{**plans.record("dt"), "selection_source": "explicit"}, "shop_name"])
    contract = plans.project(bp, plans.internal_plan(guide=guide), "近7天 销售额和销售数量 按日趋势 前10名")
    assert contract["status"] == "planned"
    texts = disclosures(contract)
    assert texts[-1].startswith("用户要求了排序或行数限制")
    assert DAILY_GRAIN not in texts


def test_disclosures_are_a_list_later_steps_can_extend(bp):
    contract = plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")
    texts = disclosures(contract)
    assert type(texts) is list
    texts.append("组件不可用")
    assert plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")["answer_contract"][
        "required_disclosures_zh"] == []


@pytest.mark.parametrize(
    "plan",
    [
        plans.internal_plan(),
        plans.internal_plan(next_action="block_platform_enum_ambiguous"),
        plans.internal_plan(sel=plans.selection(status="clarify_required"), guide={}),
        plans.refresh_contract(),
        {},
    ],
    ids=["planned", "blocked", "clarification", "refresh", "empty plan"],
)
def test_nine_keys_whatever_the_status(bp, plan):
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert list(contract) == TOP_KEYS
    assert contract["contract"] == bp.MODEL_CONTRACT
