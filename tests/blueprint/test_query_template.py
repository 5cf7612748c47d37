import copy
import json

import pytest

SHOP = {"field_name": "shop_name", "label_zh": "店铺", "is_formula": False, "is_snapshot": False}
SALES = {"field_name": "price", "label_zh": "销售额", "is_formula": False, "is_snapshot": False}
STOCK = {"field_name": "stock_qty", "label_zh": "库存", "is_formula": False, "is_snapshot": True,
         "aggregation_policy": None}
MARGIN = {"field_name": "margin_rate", "label_zh": "毛利率", "is_formula": True, "is_snapshot": False,
          "aggregation_policy": "ratio"}
DATE = {"field_name": "stat_date", "label_zh": "日期"}
WEEK = {"start": "2026-03-01", "end": "2026-03-07", "reference_date": "2026-03-10", "label_zh": "上周"}
COMPARED = {**WEEK, "comparison": {"start": "2026-02-22", "end": "2026-02-28", "label_zh": "上一周期"}}

CURRENCY_RULE = (
    "每个 query_templates 项必须分别调用取数服务；禁止用任一结果配合外部汇率或本地换算生成其他币种。"
    "各次查询除 globalCurrency 外的表、字段、时间和筛选必须完全一致。"
)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def test_full_template_in_key_order(bp):
    template = bp._build_query_template(
        "t_42", [SHOP], [SALES, STOCK, MARGIN, {"field_name": "refund"}], [DATE, {"field_name": "pay_date"}],
        COMPARED, [" amazon_sc ", "", "amazon_vc"], "USD",
    )
    assert compact(template) == (
        '{"tableId":"t_42",'
        '"dimensions":[{"field":"shop_name","alias":"shop_name"}],'
        '"metrics":[{"field":"price","alias":"price","aggregation":"SUM"},'
        '{"field":"stock_qty","alias":"stock_qty"},'
        '{"field":"margin_rate","alias":"margin_rate"},'
        '{"field":"refund","alias":"refund","aggregation":"SUM"}],'
        '"filters":[{"field":"stat_date","operator":">=","value":"2026-03-01"},'
        '{"field":"stat_date","operator":"<=","value":"2026-03-07"},'
        '{"field":"platform_name","operator":"in","value":["amazon_sc","amazon_vc"]}],'
        '"orderBy":null,"limit":null,'
        '"dataComparison":{"field":"stat_date","startDate":"2026-02-22","endDate":"2026-02-28"},'
        '"globalCurrency":"USD"}'
    )


def test_minimal_template(bp):
    assert compact(bp._build_query_template("t_1", [], [SALES], [], None)) == (
        '{"tableId":"t_1","dimensions":[],"metrics":[{"field":"price","alias":"price","aggregation":"SUM"}],'
        '"filters":[],"orderBy":null,"limit":null}'
    )


@pytest.mark.parametrize("table_id, expected", [(None, None), ("", None), (0, 0), ("  ", "  "), (42, 42)])
def test_table_id(bp, table_id, expected):
    template = bp._build_query_template(table_id, [], [], [], None)
    if expected is None:
        assert template is None
    else:
        assert template["tableId"] == expected


@pytest.mark.parametrize(
    "date_fields, scope",
    [
        ([], WEEK),  # no date field
        ([DATE], None),
        ([DATE], {}),
        ([DATE], {**COMPARED, "start": ""}),  # a comparison without a start gives nothing either
        ([DATE], {"comparison": COMPARED["comparison"]}),
    ],
)
def test_no_window_without_date_field_scope_and_start(bp, date_fields, scope):
    template = bp._build_query_template("t", [], [SALES], date_fields, scope)
    assert template["filters"] == []
    assert "dataComparison" not in template


@pytest.mark.parametrize(
    "values, condition",
    [
        ([" amazon_sc ", "", "amazon_vc"],
         {"field": "platform_name", "operator": "in", "value": ["amazon_sc", "amazon_vc"]}),
        (["amazon_sc"], {"field": "platform_name", "operator": "=", "value": "amazon_sc"}),
        (["amazon_sc", "amazon_sc"], {"field": "platform_name", "operator": "in", "value": ["amazon_sc", "amazon_sc"]}),
        ([7, None], {"field": "platform_name", "operator": "in", "value": ["7", "None"]}),  # text forms
        ([" ", "\u3000"], None),
        ([], None),
        (None, None),
    ],
)
def test_platform_condition(bp, values, condition):
    template = bp._build_query_template("t", [], [SALES], [], None, values)
    assert template["filters"] == ([condition] if condition else [])


def test_platform_condition_comes_after_the_window(bp):
    template = bp._build_query_template("t", [], [SALES], [DATE], WEEK, ["amazon_sc"])
    assert [item["operator"] for item in template["filters"]] == [">=", "<=", "="]


@pytest.mark.parametrize("currency, present", [(None, False), ("", False), ("USD", True)])
def test_global_currency(bp, currency, present):
    template = bp._build_query_template("t", [], [SALES], [DATE], WEEK, None, currency)
    assert list(template)[-1] == ("globalCurrency" if present else "limit")


@pytest.mark.parametrize(
    "args",
    [
        ([{"label_zh": "店铺"}], [], [], None),  # dimension without field_name
        ([], [{"label_zh": "销售额"}], [], None),  # metric without field_name
        ([], [], [{"label_zh": "日期"}], None),  # first date field without field_name
        ([], [], [DATE], {"start": "2026-03-01"}),  # start without end
        ([], [], [DATE], {**WEEK, "comparison": {"end": "2026-02-28"}}),
    ],
)
def test_template_lookup_failures_reach_the_caller(bp, args):
    with pytest.raises(KeyError):
        bp._build_query_template("t", *args)


def test_template_leaves_its_inputs_alone(bp):
    scope, fields = copy.deepcopy(COMPARED), [copy.deepcopy(SALES)]
    template = bp._build_query_template("t", [], fields, [DATE], scope)
    template["filters"].append("x")
    template["dataComparison"]["field"] = "y"
    assert scope == COMPARED and fields == [SALES]


# Multi-currency copies --------------------------------------------------------------------------------------------


@pytest.fixture
def currencies(bp, monkeypatch):
    """The codes the currency detector finds in each question of a test."""
    named = {}
    monkeypatch.setattr(bp, "_detect_global_currencies", lambda query: list(named.get(query, [])))
    return named


def planned_contract(template):
    return {
        "contract": "blueprint_model_contract_v2",
        "status": "planned",
        "query_mode": "dataset_query",
        "execution_ref": {"dataset_alias": "sales", "query_template": template, "snapshot_policy": None},
    }


def test_two_currencies_get_a_template_each(bp, currencies):
    currencies["分别看美元和欧元的销售额"] = ["USD", "EUR"]
    template = bp._build_query_template("t", [SHOP], [SALES], [DATE], WEEK, ["amazon_sc"])
    template["orderBy"] = [{"field": "price", "desc": True}]
    contract = planned_contract(template)
    result = bp._attach_multi_currency_templates(contract, "分别看美元和欧元的销售额")
    assert result is contract
    ref = contract["execution_ref"]
    assert list(ref) == ["dataset_alias", "query_template", "snapshot_policy", "requested_global_currencies",
                         "query_templates", "currency_execution_contract_zh"]
    assert ref["requested_global_currencies"] == ["USD", "EUR"]
    assert [item["globalCurrency"] for item in ref["query_templates"]] == ["USD", "EUR"]
    for item in ref["query_templates"]:
        assert {k: v for k, v in item.items() if k != "globalCurrency"} == template
        assert list(item)[-1] == "globalCurrency"
    assert ref["query_template"] == ref["query_templates"][0]
    assert ref["query_template"] is not ref["query_templates"][0]
    assert ref["currency_execution_contract_zh"] == CURRENCY_RULE
    # deep and independent copies
    ref["query_templates"][0]["filters"].append("x")
    assert ref["query_templates"][1]["filters"] == template["filters"] == ref["query_template"]["filters"]


def test_a_currency_already_in_the_template_keeps_its_position(bp, currencies):
    currencies["美元和日元"] = ["USD", "JPY"]
    template = bp._build_query_template("t", [], [SALES], [], None, None, "CNY")
    template["limit"] = 10
    contract = bp._attach_multi_currency_templates(planned_contract(template), "美元和日元")
    copies = contract["execution_ref"]["query_templates"]
    assert [list(item) for item in copies] == [list(template)] * 2
    assert [item["globalCurrency"] for item in copies] == ["USD", "JPY"]


@pytest.mark.parametrize(
    "change",
    [
        lambda c: c.update(status="clarify_required"),
        lambda c: c.pop("status"),
        lambda c: c.update(query_mode="chart_query"),
        lambda c: c["execution_ref"].pop("query_template"),
        lambda c: c["execution_ref"].update(query_template=None),
        lambda c: c.update(execution_ref=[]),
    ],
)
def test_contracts_that_cannot_take_copies_stay_untouched(bp, currencies, change):
    currencies["美元和欧元"] = ["USD", "EUR"]
    contract = planned_contract(bp._build_query_template("t", [], [SALES], [], None))
    change(contract)
    before = copy.deepcopy(contract)
    assert bp._attach_multi_currency_templates(contract, "美元和欧元") is contract
    assert contract == before


@pytest.mark.parametrize("named", [[], ["USD"]])
def test_fewer_than_two_currencies_change_nothing(bp, currencies, named):
    currencies["q"] = named
    contract = planned_contract(bp._build_query_template("t", [], [SALES], [], None))
    before = copy.deepcopy(contract)
    assert bp._attach_multi_currency_templates(contract, "q") == before


@pytest.mark.parametrize(
    "question, codes",
    [("用美元和人民币分别查销售额", ["USD", "CNY"]), ("按USD看销售额", None), ("上周销售额", None)],
)
def test_currency_copies_follow_the_questions_currencies(bp, question, codes):
    template = bp._build_query_template("t", [], [SALES], [DATE], WEEK)
    contract = bp._attach_multi_currency_templates(planned_contract(template), question)
    ref = contract["execution_ref"]
    if codes is None:
        assert "query_templates" not in ref and ref["query_template"] is template
    else:
        assert ref["requested_global_currencies"] == codes
        assert [item["globalCurrency"] for item in ref["query_templates"]] == codes
