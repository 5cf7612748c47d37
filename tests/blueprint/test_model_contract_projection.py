"""The model contract of an internal plan: its layers, the inputs it reads and the fields it projects."""

import pytest

import contract_plans as plans

TOP_KEYS = ["contract", "query_mode", "data_state", "metadata_source", "metadata_version", "status", "model_view",
            "answer_contract", "execution_ref"]
BLOCKED_REASON_TEXT = "需要说明当前查询被阻断的原因。"


@pytest.fixture
def parsed(bp, monkeypatch):
    calls = []
    plans.fixed_clock(monkeypatch, bp, calls)
    return calls


def test_planned_contract(bp, parsed):
    plan = plans.internal_plan()
    contract = plans.project(bp, plan, "近7天各店铺销售额")

    assert list(contract) == TOP_KEYS
    assert contract["contract"] == "blueprint_model_contract_v2"
    assert contract["query_mode"] == "dataset_query"
    assert (contract["data_state"], contract["metadata_source"], contract["metadata_version"]) == (
        "ready", "backend_query_metadata", "")
    assert contract["status"] == "planned"
    assert parsed == ["近7天各店铺销售额"]

    view = contract["model_view"]
    assert list(view) == ["dataset_name_zh", "dimensions", "metrics", "platform_semantic_members",
                          "platform_filter_state", "clarification_reason_codes", "clarification_messages_zh",
                          "next_action", "time_scope_zh", "time_resolution_zh"]
    assert view["dataset_name_zh"] == "店铺销售明细"
    assert (view["dimensions"], view["metrics"]) == (["店铺"], ["销售额"])
    assert view["platform_semantic_members"] == []
    assert view["platform_filter_state"] == "not_requested"
    assert view["clarification_reason_codes"] == view["clarification_messages_zh"] == []
    assert view["next_action"] == "construct_query"
    assert view["time_scope_zh"] == "近7天：2026-03-04 ~ 2026-03-10（Asia/Shanghai）"
    assert view["time_resolution_zh"] == (
        "时间由 Python 按 Asia/Shanghai 当前日期 2026-03-10 计算；用户未明确年份时以 2026 年为相对时间基准，"
        "跨年窗口按真实日历处理，禁止自行推算或改写。")

    ref = contract["execution_ref"]
    assert list(ref) == ["user_visible", "dataset_alias", "table_id", "platform_component_alias",
                         "platform_component_table_id", "resolved_platform_values", "dimensions", "metrics",
                         "date_fields", "time_scope", "query_template", "query_template_fill_rules_zh"]
    assert ref["user_visible"] is False
    assert (ref["dataset_alias"], ref["table_id"]) == ("shop_sales", "t_shop")
    assert ref["platform_component_alias"] is None and ref["platform_component_table_id"] is None
    assert ref["dimensions"] == [{"field_name": "shop_name", "label_zh": "店铺", "is_formula": False,
                                  "is_snapshot": False}]
    assert ref["metrics"] == [{"field_name": "sales_amount", "label_zh": "销售额", "is_formula": False,
                               "is_snapshot": False}]
    assert ref["date_fields"] == [{"field_name": "dt", "label_zh": "日期"}]
    assert ref["time_scope"] == {
        "start": "2026-03-04", "end": "2026-03-10", "unbounded": False, "is_default": False,
        "reference_date": "2026-03-10", "reference_year": 2026, "resolution_source": "relative_period",
        "year_source": "reference_year", "comparison_type": None, "comparison_start": None, "comparison_end": None,
    }
    assert list(ref["time_scope"])[-3:] == ["comparison_type", "comparison_start", "comparison_end"]
    assert ref["query_template"] == {
        "tableId": "t_shop",
        "dimensions": [{"field": "shop_name", "alias": "shop_name"}],
        "metrics": [{"field": "sales_amount", "alias": "sales_amount", "aggregation": "SUM"}],
        "filters": [{"field": "dt", "operator": ">=", "value": "2026-03-04"},
                    {"field": "dt", "operator": "<=", "value": "2026-03-10"}],
        "orderBy": None,
        "limit": None,
    }
    assert "orderBy" in ref["query_template_fill_rules_zh"]

    answer = contract["answer_contract"]
    assert list(answer) == ["required_disclosures_zh", "forbidden_outputs_zh", "technical_identifiers_user_visible",
                            "user_visible_language"]
    assert answer["required_disclosures_zh"] == []
    assert len(answer["forbidden_outputs_zh"]) == 5
    assert answer["technical_identifiers_user_visible"] is False
    assert answer["user_visible_language"] == "zh-CN"


@pytest.mark.parametrize("made_by_core", [False, True], ids=["hand-built", "plan core"])
def test_refresh_contract_projects_to_a_blocked_contract(bp, parsed, made_by_core):
    plan = bp._refresh_contract() if made_by_core else plans.refresh_contract()
    contract = plans.project(bp, plan, "近7天各店铺销售额", labels={"dimensions": [], "metrics": []}, names={})
    assert list(contract) == TOP_KEYS
    assert (contract["data_state"], contract["metadata_source"], contract["metadata_version"]) == ("missing", "", "")
    assert contract["status"] == "blocked"
    assert parsed == []

    view = contract["model_view"]
    assert list(view) == ["dataset_name_zh", "dimensions", "metrics", "platform_semantic_members",
                          "platform_filter_state", "clarification_reason_codes", "clarification_messages_zh",
                          "next_action", "recovery_command", "recovery_hint_zh", "recovery_state"]
    assert view["platform_filter_state"] == "unknown"
    assert view["clarification_reason_codes"] == []
    assert view["next_action"] == "refresh_authorized_metadata"
    assert view["recovery_command"] == "vexlor skills upgrade vex-dataset-query"
    assert view["recovery_state"] == "refresh_failed"

    ref = contract["execution_ref"]
    assert list(ref) == ["user_visible", "dataset_alias", "table_id", "platform_component_alias",
                         "platform_component_table_id", "resolved_platform_values", "dimensions", "metrics"]
    assert ref["dimensions"] == ref["metrics"] == ref["resolved_platform_values"] == []
    assert contract["answer_contract"]["required_disclosures_zh"] == [BLOCKED_REASON_TEXT]


def test_recovery_state_is_left_out_when_empty(bp, parsed):
    plan = plans.refresh_contract()
    plan["recovery_state"] = ""
    del plan["recovery_hint_zh"]
    view = plans.project(bp, plan, "")["model_view"]
    assert list(view)[-2:] == ["recovery_command", "recovery_hint_zh"]
    assert view["recovery_hint_zh"] == ""


@pytest.mark.parametrize(
    "overrides, data_state, status",
    [({"data_state": None}, "missing", "blocked"), ({}, "missing", "blocked"), ({"data_state": 1}, "1", "blocked")],
    ids=["null", "missing key", "not text"],
)
def test_data_state_other_than_ready(bp, parsed, overrides, data_state, status):
    plan = plans.internal_plan(**overrides)
    if not overrides:
        del plan["data_state"]
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    assert (contract["data_state"], contract["status"]) == (data_state, status)
    assert "time_scope" not in contract["execution_ref"]
    assert "time_scope_zh" not in contract["model_view"]
    assert parsed == []


def test_selection_reason_codes_come_first_as_text(bp, parsed):
    sel = plans.selection(status="clarify_required", candidates=[], missing=["business_dataset", "", None, 3])
    plan = plans.internal_plan(sel=sel, guide={}, next_action="ask_user_for_clarification")
    contract = plans.project(bp, plan, "近7天销售情况")
    view = contract["model_view"]
    assert contract["status"] == "clarify_required"
    assert view["clarification_reason_codes"] == ["business_dataset", "3"]
    assert len(view["clarification_messages_zh"]) == 2
    assert view["dataset_name_zh"] == ""
    assert view["dimensions"] == view["metrics"] == []


@pytest.mark.parametrize("labels", [None, {}])
def test_missing_authorized_labels_read_as_empty_lists(bp, parsed, labels):
    # 退款金额 is neither in the guidance nor authorized, and 日期 cannot be added for the trend.
    contract = plans.project(bp, plans.internal_plan(), "近7天店铺退款金额 按日趋势", labels=labels)
    view = contract["model_view"]
    assert view["dimensions"] == ["店铺"]
    assert view["metrics"] == []
    assert view["field_suggestions_zh"] == [{"requested": "退款金额", "candidates_zh": []}]


def test_same_label_on_two_fields_leaves_the_named_lists(bp, parsed):
    guide = plans.guidance(
        dimensions=[plans.record("shop_name"), {**plans.record("channel"), "field_name": "store_name",
                                                "verbose_name": "店铺"}, plans.record("dt")],
    )
    plan = plans.internal_plan(guide=guide)
    contract = plans.project(bp, plan, "近7天各店铺销售额")
    view = contract["model_view"]
    assert contract["status"] == "clarify_required"
    assert view["clarification_reason_codes"] == ["field_identity"]
    assert view["ambiguous_field_labels_zh"] == ["店铺"]
    assert view["next_action"] == "ask_user_for_field_clarification"
    assert view["dimensions"] == []
    assert view["metrics"] == ["销售额"]
    assert "pending_confirmations_zh" not in view
    assert "query_template" not in contract["execution_ref"]


SKU_DIMENSIONS = [{**plans.record("shop_name", "authorized_query_label"), "field_name": name, "verbose_name": label}
                  for name, label in (("shop_name", "店铺"), ("ed_sku", "公司SKU"), ("sell_sku", "渠道SKU"))]


@pytest.mark.parametrize(
    "query, ambiguous",
    [
        ("近7天各SKU销售额", ["SKU（公司SKU、渠道SKU）"]),
        ("近7天每个sku的销售额", ["SKU（公司SKU、渠道SKU）"]),
        ("近7天按SKU看销售额", ["SKU（公司SKU、渠道SKU）"]),
        ("近7天销售额前十的SKU", ["SKU（公司SKU、渠道SKU）"]),
        ("近7天各公司SKU的销售额", []),  # the label itself
        ("近7天各卖家SKU的销售额", []),  # a label word of the channel SKU
        ("近7天SKU是AB-12-34的销售额", []),  # labels a value
        ("近7天各店铺的销售额", []),
    ],
)
def test_a_word_several_labels_end_in_names_none_of_them(bp, parsed, query, ambiguous):
    labels = {"dimensions": SKU_DIMENSIONS, "metrics": plans.authorized_labels()["metrics"]}
    view = plans.project(bp, plans.internal_plan(), query, labels=labels)["model_view"]
    assert view.get("ambiguous_field_labels_zh", []) == ambiguous
    assert ("field_identity" in view["clarification_reason_codes"]) == bool(ambiguous)


def test_trend_question_adds_the_authorized_date_dimension(bp, parsed):
    labels = plans.authorized_labels()
    labels["dimensions"][2]["extra"] = "kept"
    contract = plans.project(bp, plans.internal_plan(), "近30天销售额 按日趋势", labels=labels)
    view, ref = contract["model_view"], contract["execution_ref"]
    assert contract["status"] == "planned"
    assert view["dimensions"] == ["日期"]
    assert ref["dimensions"][0]["field_name"] == "dt"
    assert labels["dimensions"][2]["selection_source"] == "authorized_query_label"
    assert ref["query_template"]["orderBy"] == [{"field": "dt", "desc": False}]
    assert ref["query_template"]["limit"] is None
    assert contract["answer_contract"]["required_disclosures_zh"] == [
        "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"]


def test_the_appended_date_dimension_is_a_copy_in_the_record_order(bp, parsed, monkeypatch):
    seen = []
    real = bp._field_alias_mappings

    def spy(fields, normalized_query):
        seen.append([dict(f) for f in fields])
        return real(fields, normalized_query)

    monkeypatch.setattr(bp, "_field_alias_mappings", spy)
    labels = plans.authorized_labels()
    plans.project(bp, plans.internal_plan(), "近30天销售额 按日趋势", labels=labels)
    appended = seen[0][0]
    assert list(appended) == list(labels["dimensions"][2])
    assert appended == {**labels["dimensions"][2], "selection_source": "semantic_alias"}


@pytest.mark.parametrize(
    "query, guide",
    [
        ("近30天销售额 不要按日趋势", None),
        ("近30天月份销售额 按日趋势", plans.guidance(dimensions=[
            {"field_name": "stat_month", "verbose_name": "月份", "selection_source": "catalog"}])),
        ("近30天销售额 按日趋势", plans.guidance(date_fields=())),
    ],
    ids=["negated wording", "time-grain dimension chosen", "no date field"],
)
def test_no_date_dimension_is_added(bp, parsed, query, guide):
    contract = plans.project(bp, plans.internal_plan(guide=guide), query)
    assert "日期" not in contract["model_view"]["dimensions"]
    assert "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。" not in (
        contract["answer_contract"]["required_disclosures_zh"])


DAILY_GRAIN_TEXT = "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"


@pytest.mark.parametrize(
    "alias, name, query, daily",
    [
        # The 趋势 (or daily) of the dataset's own name or alias is no request for a daily series.
        ("shop_sales", "店铺销售趋势", "用店铺销售趋势查近30天销售额合计", False),
        ("shop_sales", "店铺销售趋势", "店铺销售趋势里近30天销售额合计，按店铺销售趋势的口径", False),
        ("shop_daily_set", "店铺销售明细", "用 shop_daily_set 查近30天销售额合计", False),
        # A trend word of the user's own still counts beside the name.
        ("shop_sales", "店铺销售趋势", "用店铺销售趋势查近30天销售额趋势", True),
        ("shop_daily_set", "店铺销售明细", "用店铺销售明细查近30天销售额 daily", True),
    ],
)
def test_the_dataset_name_is_no_daily_grain_request(bp, parsed, alias, name, query, daily):
    guide = plans.guidance()
    guide["dataset"]["dataset_alias"] = alias
    contract = plans.project(bp, plans.internal_plan(guide=guide), query, names={alias: name})
    assert ("日期" in contract["model_view"]["dimensions"]) is daily
    assert (DAILY_GRAIN_TEXT in contract["answer_contract"]["required_disclosures_zh"]) is daily
    assert parsed == [query]  # the window is still read from the question as asked


def test_the_dataset_name_names_no_metric_or_field(bp, parsed):
    # 销售情况 and 总库存 inside the name are neither metric words nor the field 总库存.
    names = {"shop_sales": "总库存销售情况表"}
    contract = plans.project(bp, plans.internal_plan(), "用总库存销售情况表看近7天各店铺", names=names)
    view = contract["model_view"]
    assert (contract["status"], view["clarification_reason_codes"]) == ("planned", [])
    assert (view["dimensions"], view["metrics"]) == (["店铺"], [])
    # The same words written by the user are read as ever.
    contract = plans.project(bp, plans.internal_plan(), "用总库存销售情况表看近7天各店铺总库存", names=names)
    assert contract["model_view"]["metrics"] == ["总库存"]


def test_daily_grain_is_not_asked_without_date_fields(bp, parsed, monkeypatch):
    def fail(query):
        raise AssertionError("consulted")

    monkeypatch.setattr(bp, "_daily_grain_requested", fail)
    plans.project(bp, plans.internal_plan(guide=plans.guidance(date_fields=())), "近30天销售额 按日趋势")


def test_next_action_is_compared_by_its_text(bp, parsed):
    # A number is no internal next action: the plan stays planned but nothing runs on its path.
    plan = plans.internal_plan(next_action=5)
    contract = plans.project(bp, plan, "近7天数据")
    assert contract["status"] == "planned"
    assert contract["model_view"]["next_action"] == "5"
    assert contract["model_view"]["clarification_reason_codes"] == []
    assert "query_template" not in contract["execution_ref"]


def test_only_the_recommendation_record_of_the_plan_is_written(bp, parsed):
    plan = plans.internal_plan(sel=plans.selection(recommendation=plans.recommendation()))
    before = plans.copy_of(plan)
    plans.project(bp, plan, "近7天各店铺销售额")
    before["selection"]["default_dataset_recommendation"].update(confirmation_required=False, auto_selected=True)
    assert plan == before


def test_the_same_plan_projects_to_equal_contracts(bp, parsed):
    plan = plans.internal_plan(sel=plans.selection(recommendation=plans.recommendation()))
    first = plans.project(bp, plan, "各店铺销售额")
    second = plans.project(bp, plan, "各店铺销售额")
    assert first == second
    assert first["answer_contract"]["required_disclosures_zh"] is not second["answer_contract"][
        "required_disclosures_zh"]


@pytest.mark.parametrize(
    "argument, value, expected",
    [
        ("internal", [], "dict"),
        ("internal", None, "dict"),
        ("query", None, "str"),
        ("query", b"q", "str"),
        ("authorized_field_labels", [], "dict"),
        ("dataset_names_zh", "names", "dict"),
        ("dataset_summaries_zh", 0, "dict"),
    ],
)
def test_argument_kinds(bp, parsed, wrong_kind, argument, value, expected):
    kwargs = {"internal": plans.internal_plan(), "query": "近7天各店铺销售额"}
    kwargs[argument] = value
    with pytest.raises(TypeError) as error:
        bp.build_model_contract(**kwargs)
    assert str(error.value) == wrong_kind(argument, expected, value)
    assert parsed == []


def test_a_str_subclass_is_refused(bp, parsed, wrong_kind):
    class Question(str):
        pass

    query = Question("近7天")
    with pytest.raises(TypeError) as error:
        bp.build_model_contract(plans.internal_plan(), query)
    assert str(error.value) == wrong_kind("query", "str", query)


def test_defaults(bp, parsed):
    contract = bp.build_model_contract(plans.refresh_contract())
    assert contract["status"] == "blocked"
    assert contract["model_view"]["dimensions"] == []


def test_a_date_field_without_name_is_an_input_error(bp, parsed):
    guide = plans.guidance()
    del guide["field_guidance"]["date_fields"][0]["field_name"]
    with pytest.raises(KeyError):
        plans.project(bp, plans.internal_plan(guide=guide), "近7天各店铺销售额")


def test_errors_of_the_time_window_reach_the_caller(bp, monkeypatch):
    def parse(query):
        raise ValueError("bad clock")

    host = bp.time_scope
    monkeypatch.setattr(bp, "time_scope", type("T", (), {"parse": staticmethod(parse),
                                                           "negated_spans": staticmethod(host.negated_spans)}))
    with pytest.raises(ValueError, match="bad clock"):
        plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")
