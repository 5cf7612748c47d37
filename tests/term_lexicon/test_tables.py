import re
import types

import pytest

FIELD_QUERY_TERMS = [
    ("order_qty", ("销量", "单量", "订单量")),
    ("price", ("销售额", "销售金额")),
    ("advertising_fee", ("广告费", "广告花费")),
    ("gross_profit", ("毛利", "毛利额")),
    ("purchase_cost", ("采购成本", "采购费用")),
]
DERIVED_METRIC_COMPONENTS = [
    ("毛利率", ("gross_profit", "price")),
    ("广告占比", ("advertising_fee", "price")),
    ("采购成本占比", ("purchase_cost", "price")),
]


def test_tables_in_order(lexicon):
    assert list(lexicon.FIELD_QUERY_TERMS.items()) == FIELD_QUERY_TERMS
    assert list(lexicon.DERIVED_METRIC_COMPONENTS.items()) == DERIVED_METRIC_COMPONENTS
    assert lexicon.BROAD_SALES_METRIC_FIELDS == ("price", "order_qty", "orders")
    assert list(lexicon.FIELD_QUERY_TERMS.values())[0] == ("销量", "单量", "订单量")
    assert lexicon.FIELD_QUERY_TERMS.get("orders", []) == []


@pytest.mark.parametrize("name", ["FIELD_QUERY_TERMS", "DERIVED_METRIC_COMPONENTS"])
def test_mappings_are_read_only(lexicon, name):
    table = getattr(lexicon, name)
    assert isinstance(table, types.MappingProxyType)
    key = next(iter(table))
    with pytest.raises(TypeError):
        table[key] = ("x",)
    with pytest.raises(TypeError):
        del table[key]
    assert all(isinstance(v, tuple) for v in table.values())
    assert isinstance(lexicon.BROAD_SALES_METRIC_FIELDS, tuple)


def test_terms_are_in_normal_form_and_unique(lexicon):
    terms = [t for _, ts in FIELD_QUERY_TERMS for t in ts]
    ratios = [r for r, _ in DERIVED_METRIC_COMPONENTS]
    for word in terms + ratios:
        assert lexicon.normalize(word) == word
    assert len(set(terms)) == len(terms)


def test_host_bindings_and_patterns(lexicon):
    import collections.abc
    import unicodedata

    assert lexicon.re is re
    assert lexicon.unicodedata is unicodedata
    assert lexicon.Iterable is collections.abc.Iterable

    noun = (
        "(?:销售负责人|销售人员|销售员|销售)"
        "(?!额|金额|量|数据|情况|表现|业绩|概况|趋势|走势|怎么样|如何|好不好|好吗|订单)"
    )
    assert lexicon._SALES_PERSON_NOUN == noun
    broad = lexicon._BROAD_SALES_METRIC_RE
    assert broad.pattern == (
        r"销售\s*(?:情况|表现|业绩|概况|趋势|走势|怎么样|如何|好不好|好吗|数据(?!集))"
    )
    context = lexicon._SALES_PERSON_CONTEXT_RE
    assert context.pattern == (
        r"(?:按|依|以|各|每(?:个|位)?|所有|全部)\s*" + noun + "|" + noun
        + r"\s*(?:为|是|=|＝|：|:|等于|筛选|过滤|分组|维度)"
    )
    for pattern in (broad, context):
        assert isinstance(pattern, re.Pattern)
        assert pattern.flags == re.UNICODE  # no flags beyond the str default


def test_load_order(lexicon):
    names = [n for n in vars(lexicon) if not n.startswith("__")]
    assert names == [
        "re", "unicodedata", "Iterable",
        "FIELD_QUERY_TERMS", "DERIVED_METRIC_COMPONENTS", "BROAD_SALES_METRIC_FIELDS",
        "_BROAD_SALES_METRIC_RE", "_SALES_PERSON_NOUN", "_SALES_PERSON_CONTEXT_RE",
        "normalize", "has_broad_sales_metric_intent", "sales_person_dimension_requested",
        "requested_canonical_fields", "metric_term_is_covered",
    ]
