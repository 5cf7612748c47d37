"""A condition on a metric's value (超过, 大于, 不少于, 以上, 之间, 为负, 过万 …) cannot be held by the query template: it is
named as written in a required disclosure saying the query does not apply it, and the compared metric is planned."""

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

HEAD = "查询模板无法按指标数值筛选，本次查询未应用条件"


def told(*conditions):
    quoted = "、".join(f"“{c}”" for c in conditions)
    return f"{HEAD}{quoted}：结果包含全部成员，结论须说明该条件未生效，不得表述为已按该条件筛选。"


# (question, the conditions told, the plan's metrics)
CASES = [
    ("上月销售额超过5000的店铺", ["销售额超过5000"], ["price"]),
    ("上月ACOS大于30%的店铺", ["ACOS大于30%"], ["acos"]),
    ("上月销量不少于20单的店铺", ["销量不少于20单"], ["order_qty"]),
    ("上月销售额在1000到5000之间的店铺", ["销售额在1000到5000之间"], ["price"]),
    ("上月毛利为负的ASIN", ["毛利为负"], ["gross_profit"]),
    ("上月毛利为0的ASIN", ["毛利为0"], ["gross_profit"]),
    ("上月销量大于0但毛利小于0的ASIN", ["销量大于0", "毛利小于0"], ["order_qty", "gross_profit"]),
    ("上月销售额高于8000的店铺", ["销售额高于8000"], ["price"]),
    ("上月销量低于10的店铺", ["销量低于10"], ["order_qty"]),
    ("上月销量不到10单的店铺", ["销量不到10单"], ["order_qty"]),
    ("上月销量至少100的店铺", ["销量至少100"], ["order_qty"]),
    ("上月销售额过万的店铺", ["销售额过万"], ["price"]),
    ("上月销量破千的店铺", ["销量破千"], ["order_qty"]),
    ("上月销售额>5000的店铺", ["销售额>5000"], ["price"]),
    ("上月销量 ≤ 10 的店铺", ["销量 ≤ 10"], ["order_qty"]),
    ("上月销量100以上的店铺", ["销量100以上"], ["order_qty"]),
    ("上月销售额5000以下的店铺", ["销售额5000以下"], ["price"]),
    # Keep: no condition
    ("以上店铺上月的销量", [], ["order_qty"]),
    ("至少要按部门分开看上月销量", [], ["order_qty"]),
    ("上月各店铺销售额", [], ["price"]),
    ("上月销量超过3个月的店铺", [], ["order_qty"]),
]


@pytest.mark.parametrize("question, conditions, metrics", CASES)
def test_conditions_are_told(bp, sample_payload, question, conditions, metrics):
    contract = bp.build_model_blueprint(MetadataAdapter(sample_payload), question)
    assert contract["status"] == "planned"
    template = contract["execution_ref"]["query_template"]
    assert [m["field"] for m in template["metrics"]] == metrics
    assert not any(f["field"] not in ("stat_date",) for f in template["filters"])
    told_here = [d for d in contract["answer_contract"]["required_disclosures_zh"] if d.startswith(HEAD)]
    assert told_here == ([told(*conditions)] if conditions else [])


def test_a_count_of_units_names_no_department(bp, sample_payload):
    contract = bp.build_model_blueprint(MetadataAdapter(sample_payload), "上月销量超过500部的店铺")
    template = contract["execution_ref"]["query_template"]
    assert [f["field"] for f in template["filters"]] == ["stat_date", "stat_date"]
    assert told("销量超过500部") in contract["answer_contract"]["required_disclosures_zh"]
    assert "部门" not in "".join(contract["answer_contract"]["required_disclosures_zh"])


def test_between_two_departments_is_no_condition(bp, sample_payload):
    contract = bp.build_model_blueprint(MetadataAdapter(sample_payload), "上月一部和二部之间的销量对比")
    assert not [d for d in contract["answer_contract"]["required_disclosures_zh"] if d.startswith(HEAD)]


@pytest.mark.parametrize(
    "question, labels, expected",
    [
        ("转化率大于5%", ["转化率"], ["转化率大于5%"]),
        ("转化率大于5%", [], []),  # no metric written right before it
        ("卖出超过500部", [], []),
        ("销售额超过去年", [], []),
        ("", [], []),
        ("销量>" + "9" * 4000, [], ["销量>" + "9" * 4000]),
    ],
)
def test_metric_conditions(bp, question, labels, expected):
    assert bp._metric_conditions(question, labels) == expected
