import copy

import pytest


def window(start, end, reference="2026-03-10", **extra):
    return {"type": "relative", "start": start, "end": end, "reference_date": reference, **extra}


@pytest.mark.parametrize(
    "start, end, reference, day",
    [
        ("2026-03-04", "2026-03-10", "2026-03-10", "2026-03-09"),  # includes today: yesterday
        ("2026-02-01", "2026-02-07", "2026-03-10", "2026-02-07"),  # wholly past: its last day
        ("2026-03-03", "2026-03-09", "2026-03-10", "2026-03-09"),
        ("2026-03-10", "2026-03-10", "2026-03-10", "2026-03-10"),  # today alone stays
        ("2026-03-10", "2026-03-20", "2026-03-10", "2026-03-10"),  # starts today: not before its start
        ("2026-03-01", "2026-03-01", "2026-03-01", "2026-03-01"),  # crossing a month start
        ("2026-03-05", "2026-03-02", "2026-03-10", "2026-03-02"),  # reversed window: its end
    ],
)
def test_snapshot_day(bp, start, end, reference, day):
    scope = bp._snapshot_scope(window(start, end, reference))
    assert (scope["start"], scope["end"]) == (day, day)
    assert scope["label_zh"] == f"快照口径：最新完整快照日 {day}（请求窗口 {start} ~ {end}）"


def test_snapshot_scope_is_a_new_window_in_the_same_key_order(bp):
    original = window("2026-03-04", "2026-03-10", label_zh="近7天", grain="day")
    kept = copy.deepcopy(original)
    scope = bp._snapshot_scope(original)
    assert original == kept
    assert list(scope) == list(original)
    assert scope["grain"] == "day" and scope["type"] == "relative"
    unlabelled = bp._snapshot_scope(window("2026-03-04", "2026-03-10"))
    assert list(unlabelled)[-1] == "label_zh"


def test_snapshot_comparison_reads_its_own_last_day(bp):
    comparison = {"type": "period_over_period", "start": "2026-02-25", "end": "2026-03-03", "label_zh": "上周"}
    original = window("2026-03-04", "2026-03-10", comparison=comparison)
    scope = bp._snapshot_scope(original)
    assert scope["comparison"] == {"type": "period_over_period", "start": "2026-03-03", "end": "2026-03-03",
                                   "label_zh": "上周（取该周期末日 2026-03-03 的快照）"}
    assert list(scope["comparison"]) == list(comparison)
    assert original["comparison"] == {"type": "period_over_period", "start": "2026-02-25", "end": "2026-03-03",
                                      "label_zh": "上周"}


def test_snapshot_comparison_without_label(bp):
    scope = bp._snapshot_scope(window("2026-03-04", "2026-03-10", comparison={"start": "2026-02-25",
                                                                            "end": "2026-03-03"}))
    assert scope["comparison"]["label_zh"] == "对比周期（取该周期末日 2026-03-03 的快照）"
    assert list(scope["comparison"]) == ["start", "end", "label_zh"]


@pytest.mark.parametrize("comparison", [None, {"start": "2026-02-25", "end": ""}, {"start": "2026-02-25"}, "上周"])
def test_snapshot_comparison_without_an_end_stays_as_it_was(bp, comparison):
    original = window("2026-03-04", "2026-03-10", comparison=comparison)
    scope = bp._snapshot_scope(original)
    assert scope["comparison"] is comparison


@pytest.mark.parametrize(
    "scope, error",
    [
        ({"start": "2026-03-01", "end": "2026-03-07"}, KeyError),
        ({"start": "2026-03-01", "reference_date": "2026-03-10"}, KeyError),
        (window("2026-03-01", "2026-02-30"), ValueError),
        (window("yesterday", "2026-03-07"), ValueError),
        (window("2026-03-01", "2026-03-07", reference=""), ValueError),
    ],
)
def test_snapshot_scope_failures_reach_the_caller(bp, scope, error):
    with pytest.raises(error):
        bp._snapshot_scope(scope)


def default_filter(field_name="stock_qty", verbose_name="库存", **config):
    entry = {"field_name": field_name, "verbose_name": verbose_name}
    if config:
        entry["filter_config"] = config
    return entry


def test_operator_words_table(bp):
    assert list(bp._FILTER_OPERATOR_ZH) == ["equals", "notEquals", "gt", "gte", "lt", "lte", "isEmpty",
                                            "isNotEmpty"]
    with pytest.raises(TypeError):
        bp._FILTER_OPERATOR_ZH["between"] = "介于"


@pytest.mark.parametrize(
    "entry, ref, line",
    [
        (default_filter(operator="gte", value=100),
         {"operator": "gte", "values": [100], "type": "required", "filter_type": "enum", "filter_agg": "none"},
         "库存 大于等于 100（强制）"),
        (default_filter("dept", "部门", enum_value=["A", "B"], type="optional", filter_type="text",
                        filter_agg="sum", value="ignored"),
         {"operator": "equals", "values": ["A", "B"], "type": "optional", "filter_type": "text",
          "filter_agg": "sum"},
         "部门 等于 A、B（可选）"),
        (default_filter(),
         {"operator": "equals", "values": [], "type": "required", "filter_type": "enum", "filter_agg": "none"},
         "库存 等于 -（强制）"),
        (default_filter(value=0), {"values": [0]}, "库存 等于 0（强制）"),
        (default_filter(value=False), {"values": [False]}, "库存 等于 False（强制）"),
        (default_filter(value=""), {"values": []}, "库存 等于 -（强制）"),
        (default_filter(value=None, enum_value=[]), {"values": []}, "库存 等于 -（强制）"),
        (default_filter(value=["x", "y"]), {"values": ["x", "y"]}, "库存 等于 x、y（强制）"),
        (default_filter(operator="between", value="1,9"), {"operator": "between"}, "库存 between 1,9（强制）"),
        (default_filter("sku", "", operator="isEmpty"), {"label_zh": ""}, "sku 为空 -（强制）"),
        (default_filter(type=None, filter_agg=None), {"type": None, "filter_agg": None}, "库存 等于 -（可选）"),
        ({"field_name": "shop", "filter_config": None}, {"label_zh": "", "operator": "equals"},
         "shop 等于 -（强制）"),
    ],
)
def test_default_filter_reference_and_line(bp, entry, ref, line):
    refs = bp._default_filters_ref({"default_filters": [entry]})
    assert list(refs[0]) == ["field_name", "label_zh", "operator", "values", "type", "filter_type", "filter_agg"]
    assert refs[0]["field_name"] == entry["field_name"]
    assert {key: refs[0][key] for key in ref} == ref
    assert bp._default_filters_zh(refs) == [line]


def test_default_filters_keep_order_and_pass_enum_lists_on(bp):
    values = ["A", "B"]
    refs = bp._default_filters_ref({"default_filters": [default_filter("a", "甲", enum_value=values),
                                                        default_filter("b", "乙", operator="lt", value=5)]})
    assert [ref["field_name"] for ref in refs] == ["a", "b"]
    assert refs[0]["values"] is values
    assert bp._default_filters_zh(refs) == ["甲 等于 A、B（强制）", "乙 小于 5（强制）"]


@pytest.mark.parametrize("guidance", [{}, {"default_filters": None}, {"default_filters": []}])
def test_no_default_filters(bp, guidance):
    assert bp._default_filters_ref(guidance) == []
    assert bp._default_filters_zh([]) == []


@pytest.mark.parametrize(
    "entry, error",
    [
        ({"verbose_name": "库存"}, KeyError),  # no field_name
        ({"field_name": "x", "filter_config": ["gte", 1]}, AttributeError),  # config not an object
    ],
)
def test_default_filter_entry_failures(bp, entry, error):
    with pytest.raises(error):
        bp._default_filters_ref({"default_filters": [entry]})


@pytest.mark.parametrize("missing", ["operator", "values", "type", "field_name"])
def test_default_filter_line_needs_a_whole_reference(bp, missing):
    ref = {"field_name": "x", "label_zh": "", "operator": "equals", "values": [], "type": "required"}
    del ref[missing]
    with pytest.raises(KeyError):
        bp._default_filters_zh([ref])
