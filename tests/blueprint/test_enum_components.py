import re

import pytest


@pytest.fixture(scope="module")
def components(bp):
    return bp._ENUM_COMPONENT_SPECS


def test_table_is_an_immutable_sequence_of_sixteen_records(components):
    assert type(components) is tuple and len(components) == 16
    assert all(type(component) is dict for component in components)
    assert len({component["field_name"] for component in components}) == 16


def test_department_comes_first_with_the_module_functions(bp, components):
    department = components[0]
    assert list(department) == ["field_name", "label_zh", "extract", "normalize", "reverse_lookup"]
    assert department["field_name"] == "dept_name"
    assert department["extract"] is bp._extract_requested_department_value
    assert department["normalize"] is bp._normalize_department_value
    assert department["extract"]("查九部上月销售额") == "九部"
    assert department["normalize"]("九部") == "9部"


def test_department_keeps_the_functions_it_was_built_with(bp, components, monkeypatch):
    original = bp._extract_requested_department_value
    monkeypatch.setattr(bp, "_extract_requested_department_value", lambda query: "")
    assert components[0]["extract"] is original


def test_which_components_carry_which_fields(bp, components):
    assert [component["reverse_lookup"] for component in components] == [True] * 8 + [False] * 8
    assert [i for i, component in enumerate(components) if "value_pattern" in component] == [10, 11, 12, 13, 14]
    assert [i for i, component in enumerate(components) if "known_values" in component] == [2]
    assert components[2]["known_values"] is bp._KNOWN_COUNTRY_VALUES
    assert [i for i, component in enumerate(components) if "extract" in component or "normalize" in component] == [0]
    for component in components[1:]:
        terms = component["label_terms"]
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
def test_code_value_shapes(components, value, fields):
    matching = {component["field_name"] for component in components if "value_pattern" in component and
                re.fullmatch(component["value_pattern"], value)}
    assert matching == fields


def test_label_terms_name_the_sku_field_in_any_case(components):
    sell_sku = next(component for component in components if component["field_name"] == "sell_sku")
    assert "渠道SKU".lower() in sell_sku["label_terms"]
