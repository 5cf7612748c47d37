import re
import types

import pytest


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
    assert table.get("no_such_field", ()) == ()


def test_table_order_decides_key_order(lexicon):
    # The question names the fields in the reverse of the tables' order.
    fields = lexicon.requested_canonical_fields("采购费用、毛利、广告费、销售额、销量")
    assert list(fields) == ["order_qty", "price", "advertising_fee", "gross_profit", "purchase_cost"]


def test_host_bindings_and_patterns(lexicon):
    import collections.abc
    import unicodedata

    assert lexicon.re is re
    assert lexicon.unicodedata is unicodedata
    assert lexicon.Iterable is collections.abc.Iterable
    assert lexicon._SALES_PERSON_NOUN in lexicon._SALES_PERSON_CONTEXT_RE.pattern
    for pattern in (lexicon._BROAD_SALES_METRIC_RE, lexicon._SALES_PERSON_CONTEXT_RE):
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
