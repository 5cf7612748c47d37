import pytest


def test_execution_fields_one_per_field_name_built_from_the_first_record(bp):
    policy = {"kind": "no_reaggregate"}
    records = [
        {"field_name": "order_qty", "verbose_name": "销量", "is_formula": 0, "selection_source": "explicit"},
        {"field_name": "order_qty", "verbose_name": "订单量", "is_formula": True},
        {"verbose_name": "无名"},
        {"field_name": "", "verbose_name": "空名"},
        {"field_name": "acos", "verbose_name": "ACOS", "is_formula": "yes", "aggregation_policy": policy},
        {"field_name": "stock", "verbose_name": "可售库存", "is_snapshot": 1},
    ]
    result = bp._execution_fields(records)
    assert result == [
        {"field_name": "order_qty", "label_zh": "销量", "is_formula": False, "is_snapshot": False},
        {"field_name": "acos", "label_zh": "ACOS", "is_formula": True, "is_snapshot": False,
         "aggregation_policy": policy},
        {"field_name": "stock", "label_zh": "可售库存", "is_formula": False, "is_snapshot": True,
         "aggregation_policy": None},
    ]
    assert list(result[2]) == ["field_name", "label_zh", "is_formula", "is_snapshot", "aggregation_policy"]
    assert result[1]["aggregation_policy"] is policy  # shared, not copied
    assert "selection_source" not in result[0]
    result[0]["label_zh"] = "x"
    assert records[0]["verbose_name"] == "销量"


@pytest.mark.parametrize("flag, expected", [(True, True), ("x", True), (2, True), (0, False), ("", False), (None, False)])
def test_execution_field_flags_by_truth(bp, flag, expected):
    (execution,) = bp._execution_fields([{"field_name": "f", "is_formula": flag}])
    assert execution["is_formula"] is expected
    assert ("aggregation_policy" in execution) is expected


@pytest.mark.parametrize(
    "records, expected",
    [
        ([{"verbose_name": "销量"}, {"verbose_name": "销量"}, {"verbose_name": ""}, {"verbose_name": "广告费"}],
         ["销量", "广告费"]),
        ([{"verbose_name": "销量"}, {"verbose_name": "销量 "}], ["销量", "销量 "]),  # compared as written
        ([{"field_name": "x"}, {"verbose_name": None}], []),
        ([], []),
    ],
)
def test_field_names(bp, records, expected):
    assert bp._field_names(records) == expected
    assert bp._field_names(iter(records)) == expected


def test_field_views_need_records_with_lookup(bp):
    for operation in (bp._field_names, bp._execution_fields):
        with pytest.raises(AttributeError):
            operation([{"field_name": "a"}, "b"])
