import inspect

import pytest

G = {"field_guidance": {}}


class Record(dict):
    pass


# (operation, arguments, refused parameter, expected kind)
CASES = [
    ("_label_spans", (b"a", "q"), "label", "str"),
    ("_label_spans", ("a", None), "normalized_query", "str"),
    ("_label_is_negated", (None, "a", []), "normalized_query", "str"),
    ("_label_is_negated", ("q", 1, []), "label", "str"),
    ("_label_is_negated", ("q", "a", ((0, 1),)), "negated", "list"),
    ("_is_swallowed", (None, "ab", "q"), "short", "str"),
    ("_is_swallowed", ("a", ["ab"], "q"), "long", "str"),
    ("_is_swallowed", ("a", "ab", 0), "normalized_query", "str"),
    ("_longest_unique_labels", ([], None), "normalized_query", "str"),
    ("_requested_fields", ([], "dimensions", "q"), "guidance", "dict"),
    ("_requested_fields", (Record(), "dimensions", "q"), "guidance", "dict"),
    ("_requested_fields", (G, None, "q"), "field_type", "str"),
    ("_requested_fields", (G, "dimensions", b"q"), "query", "str"),
    ("_ambiguous_natural_field_labels", (None, "q"), "guidance", "dict"),
    ("_ambiguous_natural_field_labels", (G, 1), "query", "str"),
    ("_is_sales_person_dimension", (None,), "item", "dict"),
    ("_is_sales_person_dimension", (Record(),), "item", "dict"),
    ("_is_broad_sales_dimension_false_positive", ("销售", "q"), "item", "dict"),
    ("_is_broad_sales_dimension_false_positive", ({}, None), "query", "str"),
    ("_selected_fields", (None, "q", {}), "guidance", "dict"),
    ("_selected_fields", (G, 1, {}), "query", "str"),
    ("_selected_fields", (G, "q", None), "authorized_field_labels", "dict"),
    ("_daily_grain_requested", (None,), "query", "str"),
    ("_is_time_grain_dimension", (None,), "item", "dict"),
    ("_is_time_grain_dimension", ([("field_name", "day")],), "item", "dict"),
    ("_unmatched_group_dimension_terms", (None, [], []), "query", "str"),
    ("_requested_metric_terms", (b"q",), "query", "str"),
    ("_drop_dimensions_swallowed_by_metric_terms", ((), [], "q"), "dimensions", "list"),
    ("_drop_dimensions_swallowed_by_metric_terms", ([], [], None), "normalized_query", "str"),
    ("_field_alias_mappings", ([], None), "normalized_query", "str"),
    ("_slot_surplus_disclosure_zh", (None, {}), "slot_name", "str"),
    ("_slot_surplus_disclosure_zh", ("grain", []), "detail", "dict"),
]


@pytest.mark.parametrize("name, args, param, expected", CASES, ids=lambda v: v if isinstance(v, str) else None)
def test_refused_argument_kinds(bp, wrong_kind, name, args, param, expected):
    operation = getattr(bp, name)
    refused = args[list(inspect.signature(operation).parameters).index(param)]
    with pytest.raises(TypeError) as info:
        operation(*args)
    assert str(info.value) == wrong_kind(param, expected, refused)
