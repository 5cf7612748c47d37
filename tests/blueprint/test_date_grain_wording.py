"""Rows asked by a period (每月, 按周, 各季度, 每年) group by the dataset's date, as a trend does, and say that the rows
come by day where the dataset's date is daily."""

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

TREND = "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"


def by_day(unit):
    return f"已按“按{unit}”诉求加入日期维度：数据集日期为日粒度，结果按日返回，结论须按{unit}汇总表述，不得只报合计。"


def plan(bp, payload, question):
    contract = bp.build_model_blueprint(MetadataAdapter(payload), question)
    assert contract["status"] == "planned"
    template = contract["execution_ref"]["query_template"]
    disclosures = [d for d in contract["answer_contract"]["required_disclosures_zh"] if "按日" in d or "诉求" in d]
    return [d["field"] for d in template["dimensions"]], disclosures


# (question, the template's dimensions, the grain disclosures)
CASES = [
    ("今年每个月的销售额", ["stat_date"], [by_day("月")]),
    ("今年每月的销售额", ["stat_date"], [by_day("月")]),
    ("今年按月看销售额", ["stat_date"], [by_day("月")]),
    ("今年各月的销量", ["stat_date"], [by_day("月")]),
    ("今年分月的销量", ["stat_date"], [by_day("月")]),
    ("今年各月份的销量", ["stat_date"], [by_day("月")]),
    ("今年逐月的销量", ["stat_date"], [by_day("月")]),
    ("今年按周看销量", ["stat_date"], [by_day("周")]),
    ("今年各周销量", ["stat_date"], [by_day("周")]),
    ("今年周度销量", ["stat_date"], [by_day("周")]),
    ("今年每周的退款金额", ["refund_date"], [by_day("周")]),
    ("今年各季度销售额", ["stat_date"], [by_day("季度")]),
    ("今年每季度销售额", ["stat_date"], [by_day("季度")]),
    ("今年按季度的销售额", ["stat_date"], [by_day("季度")]),
    ("今年分季度的销售额", ["stat_date"], [by_day("季度")]),
    ("2025年每年的销售额", ["stat_date"], [by_day("年")]),
    ("近365天按年看销售额", ["stat_date"], [by_day("年")]),
    ("今年各月的销售额趋势", ["stat_date"], [by_day("月")]),
    ("今年每个月各店铺的销售额", ["store_name", "stat_date"], [by_day("月")]),
    # Keep: a trend, and no date grouping
    ("近30天每天的销售额", ["stat_date"], [TREND]),
    ("今年的销售额", [], []),
    ("上月每个店铺的销售额", ["store_name"], []),
    ("上月月度销售额", [], []),
    ("本年度销售额", [], []),
    ("今年按年同比销售额", [], []),
    ("今年按月环比销售额", [], []),
    ("今年销售额，不要按月", [], []),
]


@pytest.mark.parametrize("question, dims, disclosures", CASES)
def test_period_grain(bp, sample_payload, question, dims, disclosures):
    assert plan(bp, sample_payload, question) == (dims, disclosures)


def test_a_coarse_date_field_is_not_said_to_be_daily(bp, sample_payload):
    import copy

    payload = copy.deepcopy(sample_payload)
    for field in payload["fields"]:
        if field["field_name"] == "stat_date":
            field["verbose_name"] = "统计月份"
    dims, disclosures = plan(bp, payload, "今年每个月的销售额")
    assert disclosures in ([], ["已按“按月”诉求加入日期维度：结论须按月汇总表述，不得只报合计。"])


@pytest.mark.parametrize(
    "question, expected",
    [("今年每个月", "月"), ("按周", "周"), ("各个季度", "季度"), ("逐年", "年"), ("每星期", "周"),
     ("按年同比", None), ("按月 环比", None), ("每个店铺", None), ("", None), ("不要按月，按周", "周")],
)
def test_period_grain_requested(bp, question, expected):
    assert bp._period_grain_requested(question) == expected


def test_the_published_daily_pattern_agrees_with_the_lexicon(bp):
    examples = ["按日趋势", "日趋势", "按日", "按天", "每天", "每日", "逐日", "日度", "日粒度", "天维度", "日维度",
                "按日期", "趋势", "走势", "daily"]
    for example in examples:
        question = f"近30天销售额{example}看"
        assert bp._DAILY_GRAIN_RE.search(question.casefold())
        assert bp._daily_grain_requested(question) is True, example
    for question in ["每月订单量", "本月每周销售额", "日期"]:
        assert not bp._DAILY_GRAIN_RE.search(question)
        assert bp._daily_grain_requested(question) is False


def test_the_daily_pattern_decides_nothing(bp, monkeypatch):
    import re

    monkeypatch.setattr(bp, "_DAILY_GRAIN_RE", re.compile("销售额"))
    assert bp._daily_grain_requested("销售额") is False
    assert bp._daily_grain_requested("销售额走势") is True


def test_a_long_question_of_grain_words(bp):
    question = "不要按月，" * 800 + "按周"
    assert bp._period_grain_requested(question) == "周"
    assert bp._period_grain_requested(question[:-2]) is None
