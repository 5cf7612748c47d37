"""The nine clarification decisions of the model contract, in their order, with the window rewrites."""

import pytest

import contract_plans as plans

DEFAULT_WINDOW_QUESTION = "确认是否采用默认近30天时间范围"
RECOMMENDED_QUESTION = "确认是否采用系统推荐的维度和指标"
DEFAULT_DATASET_QUESTION = "确认是否使用推荐的即时综合数据集"
DIMENSION_ONLY_LABEL = "全部时间（仅维度查询，原文未限定时间，不加日期筛选）"
NO_DATE_FIELD_LABEL = "全部时间（该数据集没有日期字段，无法按时间筛选）"
DROPPED_WINDOW_TEXT = "该数据集没有日期字段，用户请求的时间范围无法作为查询条件生效：本次为全量口径，结论不得表述为该时间段的数据。"


@pytest.fixture(autouse=True)
def fixed_clock(bp, monkeypatch):
    plans.fixed_clock(monkeypatch, bp)


def decided(contract):
    view = contract["model_view"]
    return contract["status"], view["clarification_reason_codes"], view.get("pending_confirmations_zh", [])


def test_field_identity_turns_a_blocked_plan_into_a_clarification(bp):
    guide = plans.guidance(dimensions=[plans.record("shop_name"),
                                       {**plans.record("channel"), "field_name": "store", "verbose_name": "店铺"}])
    scope = plans.platform(requested=["walmart"], resolution={"status": "not_applicable"})
    plan = plans.internal_plan(guide=guide, scope=scope, next_action="block_platform_scope_unsupported")
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert decided(contract) == ("clarify_required", ["field_identity"], [])
    assert "block_reason_zh" not in contract["model_view"]


def test_metric_not_in_dataset(bp):
    plan = plans.internal_plan(guide=plans.guidance(unknown=["退款金额"]))
    contract = plans.project(bp, plan, "近7天各店铺退款金额和退款率")
    view = contract["model_view"]
    assert decided(contract) == ("clarify_required", ["metric_not_in_dataset"],
                                 ["当前数据集没有请求的指标（退款金额、退款率），请更换数据集或改用该数据集已有的指标"])
    assert view["unknown_requested_fields"] == ["退款金额", "退款率"]
    assert [s["requested"] for s in view["field_suggestions_zh"]] == ["退款金额", "退款率"]
    assert view["next_action"] == "ask_user_for_query_scope_confirmation"
    assert "query_template" not in contract["execution_ref"]


@pytest.mark.parametrize(
    "query, next_action, codes",
    [
        ("近7天退款金额", "construct_query", ["recommended_fields_confirmation"]),
        ("近7天各店铺退款金额", "permission_enum_lookup_only", []),
    ],
    ids=["a metric is recommended", "execution path not ready"],
)
def test_metric_not_in_dataset_stays_silent(bp, query, next_action, codes):
    contract = plans.project(bp, plans.internal_plan(next_action=next_action), query)
    assert contract["model_view"]["clarification_reason_codes"] == codes


def test_dimension_not_in_dataset(bp):
    contract = plans.project(bp, plans.internal_plan(), "近7天各仓库销售额")
    view = contract["model_view"]
    assert decided(contract) == ("clarify_required", ["dimension_not_in_dataset"],
                                 ["当前数据集没有请求的分组维度（仓库），请更换数据集或改用该数据集已有的维度"])
    assert view["unknown_requested_fields"] == ["仓库"]


def test_dimension_not_in_dataset_also_clarifies_a_blocked_plan(bp):
    scope = plans.platform(requested=["walmart"], resolution={"status": "not_applicable"})
    plan = plans.internal_plan(scope=scope, next_action="block_platform_scope_unsupported")
    assert decided(plans.project(bp, plan, "近7天各仓库销售额"))[:2] == ("clarify_required",
                                                                      ["dimension_not_in_dataset"])


@pytest.mark.parametrize("table_id", ["", None])
def test_group_terms_need_a_table_id(bp, table_id, monkeypatch):
    def fail(*args):
        raise AssertionError("computed")

    monkeypatch.setattr(bp, "_unmatched_group_dimension_terms", fail)
    contract = plans.project(bp, plans.internal_plan(guide=plans.guidance(table_id=table_id)), "近7天各仓库销售额")
    assert contract["model_view"]["clarification_reason_codes"] == []


def test_unsupported_currency_silences_the_default_window(bp):
    contract = plans.project(bp, plans.internal_plan(), "各店铺港币销售额")
    view = contract["model_view"]
    assert decided(contract)[:2] == ("clarify_required", ["unsupported_currency"])
    assert view["pending_confirmations_zh"] == [
        "请求的币种（HKD）不在支持范围，仅支持 USD/GBP/CAD/EUR/JPY/CNY：请改用支持的币种，或确认按默认币种查询"]
    assert view["unsupported_currencies"] == ["HKD"]


def test_unsupported_currencies_are_shown_when_the_decision_is_silent(bp):
    plan = plans.internal_plan(next_action="permission_enum_lookup_only")
    contract = plans.project(bp, plan, "近7天各店铺港币销售额")
    assert decided(contract) == ("planned", [], [])
    assert contract["model_view"]["unsupported_currencies"] == ["HKD"]


def test_snapshot_metric_alone_reads_one_snapshot_day(bp):
    contract = plans.project(bp, plans.internal_plan(), "近7天各渠道总库存")
    ref = contract["execution_ref"]
    assert decided(contract) == ("planned", [], [])
    policy = ref["snapshot_policy"]
    assert policy == {"policy": "latest_complete_snapshot_day", "snapshot_day": "2026-03-09",
                      "requested_window": {"start": "2026-03-04", "end": "2026-03-10"}, "metrics": ["stock_qty"]}
    assert list(ref)[-1] == "snapshot_policy"
    assert (ref["time_scope"]["start"], ref["time_scope"]["end"]) == ("2026-03-09", "2026-03-09")
    assert ref["query_template"]["filters"] == [{"field": "dt", "operator": ">=", "value": "2026-03-09"},
                                                {"field": "dt", "operator": "<=", "value": "2026-03-09"}]
    assert contract["model_view"]["time_scope_zh"].startswith("快照口径：最新完整快照日 2026-03-09")
    assert contract["answer_contract"]["required_disclosures_zh"][-1] == (
        "快照指标已按最新完整快照日 2026-03-09 取值（请求窗口 2026-03-04 ~ 2026-03-10），未跨日累加；"
        "结论须说明这是该快照日的库存切面，如需逐日变化请按日期维度查询。")


def test_snapshot_and_flow_metrics_share_no_window(bp):
    contract = plans.project(bp, plans.internal_plan(), "近7天各渠道总库存和销售额")
    assert decided(contract) == ("clarify_required", ["snapshot_metric_window_conflict"], [
        "请求同时包含快照指标（总库存）与流量指标：快照指标只能取某一天的切面，请按日期维度分组查看，或拆成两次查询"])
    scope = contract["execution_ref"]["time_scope"]
    assert (scope["start"], scope["end"]) == ("2026-03-04", "2026-03-10")
    assert "snapshot_policy" not in contract["execution_ref"]


@pytest.mark.parametrize(
    "query, window",
    [("近7天按日期和渠道看总库存", ("2026-03-04", "2026-03-10")), ("昨天各渠道总库存", ("2026-03-09", "2026-03-09"))],
    ids=["date dimension chosen", "one-day window"],
)
def test_snapshot_window_unchanged(bp, query, window):
    contract = plans.project(bp, plans.internal_plan(), query)
    scope = contract["execution_ref"]["time_scope"]
    assert decided(contract) == ("planned", [], [])
    assert "snapshot_policy" not in contract["execution_ref"]
    assert (scope["start"], scope["end"]) == window
    assert not contract["model_view"]["time_scope_zh"].startswith("快照口径")


def test_default_dataset_taken_when_the_question_names_its_fields(bp):
    record = plans.recommendation()
    plan = plans.internal_plan(sel=plans.selection(recommendation=record))
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert decided(contract) == ("planned", [], [])
    assert plan["selection"]["default_dataset_recommendation"] is record
    assert list(record) == ["kind", "dataset_alias", "confirmation_required", "auto_selected"]
    assert (record["confirmation_required"], record["auto_selected"]) == (False, True)
    assert contract["model_view"]["default_dataset_recommendation_zh"] == {
        "name_zh": "店铺销售明细",
        "reason_zh": "未明确指定数据集，且该数据集在当前授权范围内并覆盖已明确的业务与字段。",
        "confirmation_required": False,
        "auto_selected": True,
    }


def test_default_dataset_confirmed_when_only_recommended_fields(bp):
    record = plans.recommendation()
    plan = plans.internal_plan(sel=plans.selection(recommendation=record))
    contract = plans.project(bp, plan, "看看数据")
    view = contract["model_view"]
    assert decided(contract) == ("clarify_required", ["default_dataset_confirmation"], [DEFAULT_DATASET_QUESTION])
    assert record == plans.recommendation()
    assert view["next_action"] == "ask_user_for_default_dataset_confirmation"
    assert view["default_dataset_recommendation_zh"]["confirmation_required"] is True
    assert view["default_dataset_recommendation_zh"]["auto_selected"] is False
    assert contract["answer_contract"]["required_disclosures_zh"][0] == "需要先确认满足本次业务范围和字段要求的数据集。"


def test_default_dataset_not_taken_while_its_guidance_asks(bp):
    record = plans.recommendation()
    sel = plans.selection(recommendation=record)
    plan = plans.internal_plan(sel=sel, guide=plans.guidance(status="clarify_required"),
                               next_action="ask_user_for_field_clarification")
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert decided(contract)[1] == ["default_dataset_confirmation"]
    assert "auto_selected" not in record


def test_dimension_only_question_drops_the_default_window(bp):
    contract = plans.project(bp, plans.internal_plan(), "各店铺各渠道")
    view, ref = contract["model_view"], contract["execution_ref"]
    assert decided(contract) == ("planned", [], [])
    assert view["time_scope_zh"] == DIMENSION_ONLY_LABEL + "：不限起止日期，查询不含任何日期筛选"
    assert "time_scope_recovery_zh" not in view
    scope = ref["time_scope"]
    assert (scope["start"], scope["end"], scope["unbounded"], scope["is_default"]) == (None, None, True, False)
    assert scope["comparison_type"] is None
    assert ref["query_template"]["filters"] == []


def test_dataset_without_date_field_and_a_comparison(bp):
    plan = plans.internal_plan(guide=plans.guidance(date_fields=()))
    contract = plans.project(bp, plan, "近7天各店铺销售额环比")
    assert decided(contract) == ("clarify_required", ["time_comparison_unsupported"],
                                 ["该数据集没有日期字段，无法做环比或同比：确认改为不限时间的整体查询，或更换数据集"])
    scope = contract["execution_ref"]["time_scope"]
    assert (scope["start"], scope["unbounded"], scope["comparison_type"]) == (None, True, None)
    assert contract["model_view"]["time_scope_zh"].startswith(NO_DATE_FIELD_LABEL)
    assert contract["answer_contract"]["required_disclosures_zh"][-1] == DROPPED_WINDOW_TEXT


def test_dataset_without_date_field_drops_the_window_and_says_so(bp):
    plan = plans.internal_plan(guide=plans.guidance(date_fields=()))
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert decided(contract) == ("planned", [], [])
    assert contract["execution_ref"]["query_template"]["filters"] == []
    assert contract["answer_contract"]["required_disclosures_zh"] == [DROPPED_WINDOW_TEXT]


def test_unbounded_window_is_kept_without_date_field(bp):
    plan = plans.internal_plan(guide=plans.guidance(date_fields=()))
    contract = plans.project(bp, plan, "全部时间各店铺销售额")
    assert contract["model_view"]["time_scope_zh"].startswith("全部时间：")
    assert DROPPED_WINDOW_TEXT not in contract["answer_contract"]["required_disclosures_zh"]


@pytest.mark.parametrize("guide", [None, plans.guidance(date_fields=(), table_id="")],
                         ids=["no dataset chosen", "dataset without table id"])
def test_without_a_chosen_dataset_the_window_stays_as_asked(bp, guide):
    # Only a dataset that exists can lack a date field; the period the user named is kept.
    plan = plans.internal_plan(guide=guide or {}, sel=plans.selection(status="clarify_required",
                                                                      missing=["dataset_constraints"]),
                               next_action="ask_user_for_clarification")
    contract = plans.project(bp, plan, "近7天各店铺销售额环比")
    assert "time_comparison_unsupported" not in contract["model_view"]["clarification_reason_codes"]
    assert contract["model_view"]["time_scope_zh"].startswith("近7天")
    scope = contract["execution_ref"]["time_scope"]
    assert (scope["start"], scope["unbounded"]) == ("2026-03-04", False)
    assert DROPPED_WINDOW_TEXT not in contract["answer_contract"]["required_disclosures_zh"]


def test_default_window_asks_for_confirmation(bp):
    contract = plans.project(bp, plans.internal_plan(), "各店铺销售额")
    view = contract["model_view"]
    assert decided(contract) == ("clarify_required", ["time_scope_confirmation"], [DEFAULT_WINDOW_QUESTION])
    assert view["next_action"] == "ask_user_for_query_scope_confirmation"
    assert view["time_scope_zh"] == (
        "默认近30天：2026-02-09 ~ 2026-03-10（Asia/Shanghai）。注意：未识别到明确时间表述，这是默认口径，必须向用户披露并确认")
    assert list(view).index("time_scope_recovery_zh") == list(view).index("time_scope_zh") - 1


@pytest.mark.parametrize(
    "query, codes",
    [("看看数据", ["time_scope_confirmation"]), ("近7天数据", ["recommended_fields_confirmation"])],
    ids=["default window first", "recommended fields"],
)
def test_only_the_first_gated_decision_fires(bp, query, codes):
    contract = plans.project(bp, plans.internal_plan(), query)
    view = contract["model_view"]
    assert decided(contract)[:2] == ("clarify_required", codes)
    assert view["recommended_dimensions"] == ["店铺", "渠道", "日期"]
    assert view["recommended_metrics"] == ["销售额", "销售数量", "总库存"]


def test_codes_follow_the_selection_codes(bp):
    sel = plans.selection(missing=["dataset_constraints"], recommendation=plans.recommendation())
    guide = plans.guidance(date_fields=())
    plan = plans.internal_plan(sel=sel, guide=guide)
    contract = plans.project(bp, plan, "近7天各仓库港币数据环比")
    status, codes, pending = decided(contract)
    assert status == "clarify_required"
    assert codes == ["dataset_constraints", "dimension_not_in_dataset", "default_dataset_confirmation",
                     "time_comparison_unsupported"]
    assert len(pending) == 3
    assert contract["model_view"]["next_action"] == "ask_user_for_default_dataset_confirmation"


@pytest.mark.parametrize(
    "question, requested_fields, code, message, confirmations",
    [
        # the guidance asks for a metric word the dataset has no metric for
        ("上月各广告类型的花费", None, "metric_not_in_dataset",
         "当前数据集没有请求的指标，请更换数据集，或改用该数据集已有的指标（见 field_suggestions_zh 的近似字段）。",
         ["当前数据集没有请求的指标（花费），请更换数据集或改用该数据集已有的指标"]),
        # the guidance asks for a requested field the dataset lacks
        ("上月广告花费", ["不存在字段"], "dataset_constraints",
         "需要先澄清并确认满足所需业务范围、维度和指标的数据集。", []),
    ],
)
def test_a_clarification_of_the_guidance_says_why(bp, adapter, question, requested_fields, code, message,
                                                  confirmations):
    contract = bp.build_model_blueprint(adapter, question, requested_fields=requested_fields)
    view = contract["model_view"]
    assert decided(contract) == ("clarify_required", [code], confirmations)
    assert view["clarification_messages_zh"] == [message]
