"""Real questions through the planner's selection with the stand-in host and the sample account."""

import pytest

from vexlor.query.services.planner import dataset_guidance, time_scope
from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner import typed_schema_linking as schema

table_scout = pytest.importorskip("vexlor.query.services.planner.table_scout")
blueprint = pytest.importorskip("vexlor.query.services.planner.blueprint")


@pytest.mark.parametrize(
    "question, status, first, missing, recommended",
    [
        # The instant dataset has the exact 销售额 and is recommended for confirmation.
        ("亚马逊SC 近7天销售额", "candidate_ready", "instant_comprehensive_set", [], True),
        ("上月退款产地的退款金额", "candidate_ready", "custom_refund_place_set", [], False),
        ("ASIN流量与转化", "candidate_ready", "custom_asin_sales_traffic_set", [], False),
        ("用即时综合数据集看销量", "candidate_ready", "instant_comprehensive_set", [], False),
        ("看custom_vc_ppm_set数据", "candidate_ready", "custom_vc_ppm_set", [], False),
        ("沃尔玛SB广告花费", "clarify_required", None, ["incompatible_scope"], False),
        ("看unknown_set的数据", "clarify_required", None, ["dataset_not_available_in_current_scope"], False),
    ],
)
def test_selection(adapter, rules, question, status, first, missing, recommended):
    result = table_scout.plan_query(question, table_scout.load_authorized_cards(adapter), rules)
    assert result["planner_status"] == status
    assert result["missing_information"] == missing
    assert (result["dataset_candidates"][0]["dataset_alias"] if result["dataset_candidates"] else None) == first
    assert ("default_dataset_recommendation" in result) is recommended


def test_grain_surplus_is_disclosed_in_chinese(adapter, rules):
    result = table_scout.plan_query("SP关键词粒度的广告花费", table_scout.load_authorized_cards(adapter), rules)
    top = result["dataset_candidates"][0]
    assert top["dataset_alias"] == "custom_sp_keyword_set"
    assert top["grain_coverage"] == {
        "grain": {"slot_label_zh": "数据粒度", "requested_zh": ["关键词"], "surplus_zh": ["搜索词"]}
    }


def test_chosen_dataset_guidance_and_window(adapter, rules):
    question = "亚马逊SC 近7天销售额"
    result = table_scout.plan_query(question, table_scout.load_authorized_cards(adapter), rules)
    guidance = dataset_guidance.build_guidance(adapter, result["dataset_candidates"][0]["dataset_alias"], query=question)
    assert guidance["guidance_status"] == "ready"
    assert [f["field_name"] for f in guidance["field_guidance"]["metrics"] if f["selection_source"] == "query_label"] == ["price"]
    assert time_scope.parse(question, "2026-03-18")["start"] == "2026-03-12"


def test_negated_platform_is_read_from_its_stretch(rules):
    question = "不要VC，看亚马逊本月销售额"
    requested = schema.extract_query_semantics(question, rules)["slots"]["platform"]
    excluded = [
        value
        for start, end in time_scope.negated_spans(question)
        for value in schema.extract_query_semantics(question[start:end], rules)["slots"].get("platform", [])
    ]
    assert requested == ["amazon", "amazon_vc"] and excluded == ["amazon_vc"]
    members = rules["platform_scope"]["members"]
    kept = [m for v in requested if v not in excluded for m in members[v] if m not in excluded]
    assert kept == ["amazon_sc"]


@pytest.mark.parametrize(
    "question",
    [
        "上月各部门销售额排名前三",
        "近30天各店铺的销量排名",
        "上月部门销售额排名前三",
        "本月各平台销售额排名前5",
        "上月各店铺订单量排名",
        "上月各店铺毛利额排名前10",
    ],
)
def test_a_rank_by_sales_plans_as_the_same_order_written_with_its_twin_word(adapter, sample_payload, question):
    enum_fn = ComponentEnumerator(sample_payload)
    ranked = blueprint.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    assert ranked["status"] == "planned"
    assert ranked["execution_ref"]["dataset_alias"] == "instant_comprehensive_set"
    assert ranked == blueprint.build_model_blueprint(adapter, question.replace("排名", "排行"), enum_fn=enum_fn)


def test_a_department_rank_by_sales_orders_departments_by_sales(adapter, sample_payload):
    contract = blueprint.build_model_blueprint(adapter, "上月各部门销售额排名前三", enum_fn=ComponentEnumerator(sample_payload))
    template = contract["execution_ref"]["query_template"]
    assert [d["field"] for d in template["dimensions"]] == ["dept_name"]
    assert [m["field"] for m in template["metrics"]] == ["price"]
    assert (template["orderBy"], template["limit"]) == ([{"field": "price", "desc": True}], 3)


@pytest.mark.parametrize(
    "question, status, dataset, metrics, reasons",
    [
        ("上月listing排名趋势", "planned", "custom_crawler_listing_trend_set", ["bsr_rank"], []),
        ("近7天ASIN的BSR排名", "planned", "custom_crawler_listing_snapshot", ["bsr_rank"], []),
        # Sales of a listing beside its rank: no one dataset serves both, so the user is asked.
        ("近7天ASIN小类销量排名", "clarify_required", None, [], ["dataset_constraints"]),
        ("上月ASIN的销量排名变化", "clarify_required", None, [], ["dataset_constraints"]),
        ("近30天各店铺销量排名变化", "clarify_required", None, [], ["dataset_constraints"]),
    ],
)
def test_the_listing_rank_is_no_sales_ordering(adapter, sample_payload, question, status, dataset, metrics, reasons):
    contract = blueprint.build_model_blueprint(adapter, question, enum_fn=ComponentEnumerator(sample_payload))
    execution = contract["execution_ref"]
    template = execution.get("query_template") or {}
    assert (contract["status"], execution["dataset_alias"]) == (status, dataset)
    assert [m["field"] for m in template.get("metrics", [])] == metrics
    assert contract["model_view"]["clarification_reason_codes"] == reasons
