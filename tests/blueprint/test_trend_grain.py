from types import SimpleNamespace

import pytest


@pytest.mark.parametrize(
    "question, expected",
    [
        ("近30天销售额 按日趋势", True),
        ("近7天每天的销售额", True),
        ("销售额走势", True),
        ("Daily sales", True),
        ("ＤＡＩＬＹ sales", True),
        ("按日期汇总", True),
        ("本月每周销售额", False),
        ("每月订单量", False),
        ("", False),
        ("   ", False),
        ("不看趋势", False),  # the only trend word is negated
        ("不看趋势，只看走势", True),
    ],
)
def test_daily_grain_requested(bp, question, expected):
    assert bp._daily_grain_requested(question) is expected


def test_daily_grain_negation_needs_whole_containment(bp, monkeypatch):
    spans = {"value": []}
    monkeypatch.setattr(bp, "time_scope", SimpleNamespace(negated_spans=lambda text: spans["value"]))
    for negated, expected in [([(0, 2)], False), ([(0, 1)], True), ([(1, 3)], True), ([(0, 1), (1, 2)], True)]:
        spans["value"] = negated
        assert bp._daily_grain_requested("趋势") is expected


def test_daily_grain_reads_spans_of_the_normalized_question(bp, monkeypatch):
    seen = []

    def negated_spans(text):
        seen.append(text)
        return iter([(0, 5)])  # any iterable of pairs serves

    monkeypatch.setattr(bp, "time_scope", SimpleNamespace(negated_spans=negated_spans))
    assert bp._daily_grain_requested("  Daily趋势 ") is True
    assert seen == ["daily趋势"]


def test_a_long_question_of_negated_trend_words(bp):
    question = "不看趋势，" * 800 + "按日"
    assert bp._daily_grain_requested(question) is True
    assert bp._daily_grain_requested(question[:-2]) is False


@pytest.mark.parametrize(
    "item, expected",
    [
        ({"field_name": "order_date", "verbose_name": "下单"}, True),
        ({"field_name": "create_time"}, True),
        ({"field_name": "stat_month"}, True),
        ({"field_name": "DAY"}, True),
        ({"field_name": "birthday"}, True),
        ({"field_name": "shop", "verbose_name": "月份"}, True),
        ({"verbose_name": "统计日期"}, True),
        ({"verbose_name": "周次"}, True),
        ({"verbose_name": "周转天数"}, True),
        ({"field_name": "shop", "verbose_name": "店铺"}, False),
        ({"field_name": None, "verbose_name": None}, False),
        ({}, False),
    ],
)
def test_is_time_grain_dimension(bp, item, expected):
    assert bp._is_time_grain_dimension(item) is expected


def test_time_grain_patterns_are_read_at_call_time(bp, monkeypatch):
    import re

    monkeypatch.setattr(bp, "_TIME_GRAIN_NAME_RE", re.compile("shop"))
    assert bp._is_time_grain_dimension({"field_name": "shop"}) is True


@pytest.mark.parametrize(
    "name, case_insensitive",
    [("_DAILY_GRAIN_RE", False), ("_TIME_GRAIN_NAME_RE", True), ("_TIME_GRAIN_LABEL_RE", False),
     ("_GROUP_DIMENSION_RE", False), ("_GROUP_TERM_STOP_RE", False)],
)
def test_pattern_flags(bp, name, case_insensitive):
    import re

    assert bool(getattr(bp, name).flags & re.IGNORECASE) is case_insensitive


def test_time_grain_group_terms_are_read_only(bp):
    assert isinstance(bp._TIME_GRAIN_GROUP_TERMS, frozenset) and "季度" in bp._TIME_GRAIN_GROUP_TERMS
