import pytest

from vexlor.query.services.planner import dataset_guidance as guidance

INSTANT = "instant_comprehensive_set"


def named(records, source=None):
    return [r["verbose_name"] for r in records if source is None or r["selection_source"] == source]


def test_term_lexicon_is_the_native_module():
    from vexlor.query.services.planner import term_lexicon

    assert guidance.term_lexicon is term_lexicon


def test_guidance_shape(adapter):
    result = guidance.build_guidance(adapter, INSTANT, query="近7天销售额", requested_fields=[])
    assert list(result) == ["guidance_status", "dataset", "field_guidance", "permission_scope", "default_filters"]
    assert result["guidance_status"] == "ready"
    assert result["dataset"] == {
        "dataset_alias": INSTANT,
        "dataset_name": INSTANT,
        "table_id": "t_10001",
        "display_name_zh": "即时综合数据集",
        "dataset_category": "normal",
    }
    assert list(result["field_guidance"]) == ["dimensions", "metrics", "date_fields", "unknown_requested_fields"]
    assert [f["field_name"] for f in result["field_guidance"]["date_fields"]] == ["stat_date"]
    assert result["default_filters"][0]["filter_config"]["enum_value"] == ["否"]
    record = result["field_guidance"]["metrics"][0]
    assert list(record) == ["field_name", "verbose_name", "selection_source", "is_formula", "is_snapshot", "aggregation_policy"]


@pytest.mark.parametrize(
    "question, dimensions, metrics",
    [
        # Labels in the order the question names them; a negated label is not picked.
        ("按店铺看近7天广告花费和ACOS，不要退款金额", ["店铺"], ["广告花费", "ACOS"]),
        # 毛利 first occurs inside 毛利率: equal offsets keep the metadata order.
        ("各国家的毛利率和毛利", ["国家"], ["毛利", "毛利率"]),
        ("ＡＳＩＮ的可售库存", ["ASIN"], ["可售库存"]),
    ],
)
def test_fields_picked_by_label(adapter, question, dimensions, metrics):
    fields = guidance.build_guidance(adapter, INSTANT, query=question)["field_guidance"]
    assert named(fields["dimensions"], "query_label") == dimensions
    assert named(fields["metrics"], "query_label") == metrics


def test_unnamed_fields_follow_for_recommendation_dates_last(adapter):
    fields = guidance.build_guidance(adapter, INSTANT, query="看看", max_dimensions=20)["field_guidance"]
    assert named(fields["dimensions"])[:3] == ["平台", "店铺", "国家"]
    assert named(fields["dimensions"])[-1] == "日期"
    assert {f["selection_source"] for f in fields["dimensions"]} == {"catalog"}


def test_limits_cut_the_lists(adapter):
    fields = guidance.build_guidance(adapter, INSTANT, query="销量", max_dimensions=1, max_metrics=2)["field_guidance"]
    assert len(fields["dimensions"]) == 1 and named(fields["metrics"]) == ["销量", "销售额"]


def test_business_aliases_of_the_term_lexicon(adapter):
    fields = guidance.build_guidance(adapter, INSTANT, query="销售金额怎么样")["field_guidance"]
    assert named(fields["metrics"], "semantic_alias") == ["销售额"]


def test_explicit_and_unknown_requested_fields(adapter):
    result = guidance.build_guidance(adapter, INSTANT, query="看看", requested_fields=["order_qty", "店铺", "gmv_total"])
    fields = result["field_guidance"]
    assert named(fields["metrics"], "explicit") == ["销量"]
    assert named(fields["dimensions"], "explicit") == ["店铺"]
    assert fields["unknown_requested_fields"] == ["gmv_total"]
    assert result["guidance_status"] == "clarify_required"


@pytest.mark.parametrize(
    "alias, question, status",
    [
        ("custom_type_asin_sales_traffic", "近7天销售额", "clarify_required"),  # only 销售额(分摊) there
        ("custom_type_asin_sales_traffic", "近7天会话数", "ready"),
        (INSTANT, "按店铺看", "ready"),
        ("platform_enum_component", "平台", "permission_enum_only"),
    ],
)
def test_guidance_status(adapter, alias, question, status):
    assert guidance.build_guidance(adapter, alias, query=question)["guidance_status"] == status


def test_platform_component_lookup_shape(adapter):
    chosen = guidance.build_guidance(adapter, INSTANT, query="亚马逊销量", output_mode="full", max_dimensions=1, max_metrics=1)
    platform = next(f for f in chosen["permission_scope"]["filter_fields"] if f["field_name"] == "platform_name")
    assert platform == {
        "field_name": "platform_name",
        "verbose_name": "平台",
        "component_status": "component_available",
        "component_dataset_alias": "platform_enum_component",
        "component_table_id": "t_20001",
        "explicit_filter_allowed": True,
    }
    component = guidance.build_guidance(
        adapter, "platform_enum_component", query="平台", requested_fields=("platform_name",),
        output_mode="full", max_dimensions=1, max_metrics=1,
    )
    assert component["guidance_status"] == "permission_enum_only"
    assert (component["dataset"]["dataset_alias"], component["dataset"]["table_id"]) == ("platform_enum_component", "t_20001")
    assert component["field_guidance"]["dimensions"][0]["field_type"] == "dimension"


def test_filter_column_without_component(adapter):
    fields = guidance.build_guidance(adapter, "custom_type_advertising_list")["permission_scope"]["filter_fields"]
    ad_type = next(f for f in fields if f["field_name"] == "ad_type")
    assert ad_type["component_status"] == "component_missing"
    assert ad_type["explicit_filter_allowed"] is False and ad_type["component_dataset_alias"] == ""


def test_unknown_dataset_gives_none(adapter):
    assert guidance.build_guidance(adapter, "no_such_set", query="销量") is None


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"query": 3}, TypeError),
        ({"requested_fields": "order_qty"}, TypeError),
        ({"output_mode": "verbose"}, ValueError),
        ({"max_metrics": -1}, ValueError),
    ],
)
def test_bad_arguments(adapter, kwargs, error):
    with pytest.raises(error):
        guidance.build_guidance(adapter, INSTANT, **kwargs)


def test_compact_field_for_contracts():
    row = {"dataset_alias": "x", "field_name": "acos", "verbose_name": "ACOS", "field_type": "metric",
           "is_formula": 1, "aggregation_policy": "recompute_from_components"}
    assert guidance._compact_field(row, "authorized_query_label", "contract") == {
        "field_name": "acos",
        "verbose_name": "ACOS",
        "selection_source": "authorized_query_label",
        "is_formula": True,
        "is_snapshot": False,
        "aggregation_policy": "recompute_from_components",
    }
