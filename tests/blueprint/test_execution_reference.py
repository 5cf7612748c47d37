"""The execution reference of a model contract: execution fields, platform component, filter components,
execution window, platform enumeration command and the filled query template."""

import pytest

import contract_plans as plans

COMPONENT = {"guidance_status": "permission_enum_only", "field_name": "platform_name",
             "component_dataset_alias": "platform_enum", "component_table_id": "t_enum"}


@pytest.fixture(autouse=True)
def fixed_clock(bp, monkeypatch):
    plans.fixed_clock(monkeypatch, bp)


def awaiting_enumeration(component):
    return plans.platform(requested=["amazon"], members=["amazon_sc", "amazon_vc"], component=component,
                          resolution={"status": "required", "resolved_filter_values": [],
                                      "resolved_values_are_authorized": False, "resolved_semantic_members": [],
                                      "missing_semantic_members": ["amazon_sc", "amazon_vc"]})


def test_platform_awaiting_enumeration_gets_the_command_and_no_template(bp):
    plan = plans.internal_plan(scope=awaiting_enumeration(COMPONENT), next_action="query_platform_permission_enum")
    contract = plans.project(bp, plan, "近7天亚马逊各店铺销售额")
    ref = contract["execution_ref"]
    assert contract["status"] == "planned"
    assert (ref["platform_component_alias"], ref["platform_component_table_id"]) == ("platform_enum", "t_enum")
    assert ref["platform_semantic_keys"] == ["amazon_sc", "amazon_vc"]
    assert ref["platform_enum_command"].startswith("vexlor query simple --table-id t_enum --json '")
    assert ref["platform_enum_return_hint_zh"].startswith("该命令仅供排错核对当前账号平台授权值")
    assert list(ref)[-2:] == ["platform_enum_command", "platform_enum_return_hint_zh"]
    assert "query_template" not in ref and "query_template_fill_rules_zh" not in ref
    assert contract["answer_contract"]["required_disclosures_zh"][0] == "正式查询前需要按当前账号权限枚举确认平台筛选值。"


@pytest.mark.parametrize("component", [{"guidance_status": "ready"}, {**COMPONENT, "component_table_id": ""}, None])
def test_no_command_without_a_component_table(bp, component):
    plan = plans.internal_plan(scope=awaiting_enumeration(component), next_action="query_platform_permission_enum")
    ref = plans.project(bp, plan, "近7天亚马逊各店铺销售额")["execution_ref"]
    assert "platform_enum_command" not in ref and "platform_enum_return_hint_zh" not in ref


def test_resolved_platform_values_reach_the_template(bp):
    values = ["Amazon SC", "Amazon VC"]
    resolution = {"status": "resolved", "resolved_filter_values": values, "resolved_values_are_authorized": True,
                  "resolved_semantic_members": ["amazon_sc", "amazon_vc"], "missing_semantic_members": [],
                  "ambiguous_values": []}
    scope = plans.platform(requested=["amazon"], members=["amazon_sc", "amazon_vc"], resolution=resolution,
                           component=COMPONENT)
    ref = plans.project(bp, plans.internal_plan(scope=scope), "近7天亚马逊各店铺销售额")["execution_ref"]
    assert ref["resolved_platform_values"] is values
    assert ref["query_template"]["filters"][-1] == {"field": "platform_name", "operator": "in", "value": values}
    assert "platform_enum_command" not in ref


@pytest.mark.parametrize("table_id", [None, ""])
def test_no_template_without_a_table_id(bp, table_id):
    guide = plans.guidance(table_id=table_id)
    contract = plans.project(bp, plans.internal_plan(guide=guide), "近7天各店铺销售额和销售数量前10名")
    ref = contract["execution_ref"]
    assert ref["table_id"] == table_id
    assert "query_template" not in ref
    assert contract["answer_contract"]["required_disclosures_zh"] == []


@pytest.mark.parametrize(
    "dimensions, field",
    [
        ([{"field_name": "shop_name", "verbose_name": "店铺"}, {"field_name": "dt", "verbose_name": "日期"}], "dt"),
        ([{"field_name": "Order_DATE", "verbose_name": "下单"}], "Order_DATE"),
        ([{"field_name": "shop_name", "verbose_name": "店铺"}, {"field_name": "wk", "verbose_name": "自然周"}], "wk"),
    ],
    ids=["label", "name in any case", "label word inside"],
)
def test_default_order_follows_the_first_time_dimension(bp, dimensions, field):
    dims = [{**d, "selection_source": "explicit"} for d in dimensions]
    guide = plans.guidance(dimensions=dims)
    template = plans.project(bp, plans.internal_plan(guide=guide), "近7天销售额")["execution_ref"]["query_template"]
    assert template["orderBy"] == [{"field": field, "desc": False}]
    assert template["limit"] is None
    assert list(template)[4:6] == ["orderBy", "limit"]


def test_no_default_order_without_a_time_dimension(bp):
    template = plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")["execution_ref"]["query_template"]
    assert template["orderBy"] is None


def test_resolved_order_and_limit_are_written(bp):
    guide = plans.guidance(dimensions=[{**plans.record("dt"), "selection_source": "explicit"}, "shop_name"])
    ref = plans.project(bp, plans.internal_plan(guide=guide), "近7天各店铺销售额前10名")["execution_ref"]
    template = ref["query_template"]
    assert template["orderBy"] == [{"field": "sales_amount", "desc": True}]
    assert template["limit"] == 10
    assert list(template) == ["tableId", "dimensions", "metrics", "filters", "orderBy", "limit"]


def test_unbound_order_leaves_order_and_limit_empty_and_is_disclosed(bp):
    guide = plans.guidance(dimensions=[{**plans.record("dt"), "selection_source": "explicit"}, "shop_name"])
    contract = plans.project(bp, plans.internal_plan(guide=guide), "近7天各店铺销售额和销售数量前10名")
    template = contract["execution_ref"]["query_template"]
    assert (template["orderBy"], template["limit"]) == (None, None)
    reason = contract["answer_contract"]["required_disclosures_zh"][-1]
    assert reason.startswith("用户要求了排序或行数限制，但未能唯一确定排序指标（本次共 2 个指标）")


def test_recommended_fields_are_marked_last(bp):
    plan = plans.internal_plan(next_action="permission_enum_lookup_only")
    ref = plans.project(bp, plan, "近7天数据")["execution_ref"]
    fields = ref["dimensions"] + ref["metrics"]
    assert [f["field_name"] for f in fields] == ["shop_name", "channel", "dt", "sales_amount", "order_qty", "stock_qty"]
    for f in fields:
        assert list(f)[-1] == "selection_source" and f["selection_source"] == "recommended"
    assert list(fields[-1]) == ["field_name", "label_zh", "is_formula", "is_snapshot", "aggregation_policy",
                                "selection_source"]


def test_named_fields_are_not_marked(bp):
    ref = plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")["execution_ref"]
    assert all("selection_source" not in f for f in ref["dimensions"] + ref["metrics"])


def test_comparison_period_in_the_execution_window(bp):
    scope = plans.project(bp, plans.internal_plan(), "近7天各店铺销售额同比")["execution_ref"]["time_scope"]
    assert (scope["comparison_type"], scope["comparison_start"], scope["comparison_end"]) == (
        "year_over_year", "2025-03-04", "2025-03-10")


def test_filter_components_carry_a_copy_of_the_match_policy(bp):
    fields = [{"field_name": "dept_name", "verbose_name": "部门", "component_status": "component_available",
               "component_dataset_alias": "dept_enum", "component_table_id": "t_dept"}]
    contract = plans.project(bp, plans.internal_plan(guide=plans.guidance(filter_fields=fields)), "近7天各店铺销售额")
    ref = contract["execution_ref"]
    assert ref["filter_components"] == [{"field_name": "dept_name", "label_zh": "部门",
                                         "component_dataset_alias": "dept_enum", "component_table_id": "t_dept"}]
    policy = ref["filter_value_match_policy"]
    table = bp.FILTER_VALUE_MATCH_POLICY
    assert policy == dict(table) and list(policy) == list(table)
    assert policy["normalizations"] is not table["normalizations"]
    assert type(policy) is dict and type(policy["normalizations"]) is list
    assert list(ref).index("filter_value_match_policy") == list(ref).index("filter_components") + 1
    policy["normalizations"].append("changed")
    assert "changed" not in table["normalizations"]


def test_reporting_currency_reaches_the_template(bp):
    template = plans.project(bp, plans.internal_plan(), "近7天各店铺美元销售额")["execution_ref"]["query_template"]
    assert template["globalCurrency"] == "USD"


def test_default_filters(bp):
    default_filters = [
        {"field_name": "site", "verbose_name": "站点", "filter_config": {"operator": "equals", "enum_value": ["US", "CA"]}},
        {"field_name": "stock", "verbose_name": "库存", "filter_config": {"operator": "gte", "value": 100,
                                                                      "type": "optional"}},
    ]
    contract = plans.project(bp, plans.internal_plan(guide=plans.guidance(default_filters=default_filters)),
                             "近7天各店铺销售额")
    ref, view = contract["execution_ref"], contract["model_view"]
    assert [r["field_name"] for r in ref["default_filters"]] == ["site", "stock"]
    assert list(ref)[-1] == "default_filters"
    assert view["default_filters_zh"] == ["站点 等于 US、CA（强制）", "库存 大于等于 100（可选）"]
    assert list(view)[-1] == "default_filters_zh"
    assert contract["answer_contract"]["required_disclosures_zh"] == [
        "本次查询已自动应用数据集默认条件：站点 等于 US、CA（强制）；库存 大于等于 100（可选）"]


def test_a_scope_missing_a_key_fails(bp, monkeypatch):
    host = bp.time_scope

    def parse(query):
        scope = host.parse(query)
        del scope["year_source"]
        return scope

    monkeypatch.setattr(bp, "time_scope", type("T", (), {"parse": staticmethod(parse),
                                                           "negated_spans": staticmethod(host.negated_spans)}))
    with pytest.raises(KeyError):
        plans.project(bp, plans.internal_plan(), "近7天各店铺销售额")
