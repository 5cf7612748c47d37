import re

import pytest


@pytest.fixture(scope="module")
def specs(bp):
    return bp._ENUM_COMPONENT_SPECS


def test_table_is_an_immutable_sequence_of_sixteen_records(specs):
    assert type(specs) is tuple and len(specs) == 16
    assert all(type(spec) is dict for spec in specs)
    assert len({spec["field_name"] for spec in specs}) == 16


def test_department_comes_first_with_the_module_functions(bp, specs):
    department = specs[0]
    assert list(department) == ["field_name", "label_zh", "extract", "normalize", "reverse_lookup"]
    assert department["field_name"] == "dept_name"
    assert department["extract"] is bp._extract_requested_department_value
    assert department["normalize"] is bp._normalize_department_value
    assert department["extract"]("查九部上月销售额") == "九部"
    assert department["normalize"]("九部") == "9部"


def test_department_spec_keeps_the_functions_it_was_built_with(bp, specs, monkeypatch):
    original = bp._extract_requested_department_value
    monkeypatch.setattr(bp, "_extract_requested_department_value", lambda query: "")
    assert specs[0]["extract"] is original


def test_which_specs_carry_which_fields(bp, specs):
    assert [spec["reverse_lookup"] for spec in specs] == [True] * 8 + [False] * 8
    assert [i for i, spec in enumerate(specs) if "value_pattern" in spec] == [10, 11, 12, 13, 14]
    assert [i for i, spec in enumerate(specs) if "known_values" in spec] == [2]
    assert specs[2]["known_values"] is bp._KNOWN_COUNTRY_VALUES
    assert [i for i, spec in enumerate(specs) if "extract" in spec or "normalize" in spec] == [0]
    for spec in specs[1:]:
        terms = spec["label_terms"]
        assert type(terms) is tuple and terms
        assert all(term == term.lower() for term in terms)


def test_known_countries(bp):
    countries = bp._KNOWN_COUNTRY_VALUES
    assert type(countries) is tuple and len(countries) == 33 == len(set(countries))
    assert "加拿大" in countries


# (bare value, code fields whose value shape it has)
VALUE_SHAPES = [
    ("AB-12-CD", {"sell_sku", "model"}),
    ("ab-12-cd", {"sell_sku", "model"}),
    ("AB12-CD", set()),
    ("ED1234", {"ed_sku"}),
    ("ED1234X9", {"ed_sku"}),
    ("E1234", set()),
    ("XY-Z1", {"model"}),
    ("AB-12", {"model", "spu"}),
    ("12.3456", {"pmc_code"}),
    ("1.3456", set()),
]


@pytest.mark.parametrize("value, fields", VALUE_SHAPES)
def test_code_value_shapes(specs, value, fields):
    matching = {spec["field_name"] for spec in specs if "value_pattern" in spec and
                re.fullmatch(spec["value_pattern"], value)}
    assert matching == fields


def test_label_terms_name_the_sku_field_in_any_case(specs):
    sell_sku = next(spec for spec in specs if spec["field_name"] == "sell_sku")
    assert "渠道SKU".lower() in sell_sku["label_terms"]
