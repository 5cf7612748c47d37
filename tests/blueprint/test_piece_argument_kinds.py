import types

import pytest


class Text(str):
    pass


class Record(dict):
    pass


class Items(list):
    pass


# (operation, good arguments, the parameter swapped for a refused value, expected kind, refused value)
CASES = [
    ("_status", ({},), "internal", "dict", None),
    ("_status", ({},), "internal", "dict", Record(data_state="ready")),
    ("_platform_filter_state", ({},), "platform", "dict", []),
    ("_answer_contract", ("planned", [], "resolved", {}), "status", "str", None),
    ("_answer_contract", ("planned", [], "resolved", {}), "status", "str", Text("planned")),
    ("_answer_contract", ("planned", [], "resolved", {}), "clarification_reasons", "list", ("query",)),
    ("_answer_contract", ("planned", [], "resolved", {}), "clarification_reasons", "list", Items()),
    ("_answer_contract", ("planned", [], "resolved", {}), "platform_filter_state", "str", None),
    ("_answer_contract", ("planned", [], "resolved", {}), "guidance", "dict", None),
    ("_platform_scope_disclosures", ({},), "platform", "dict", None),
    ("_clarification_message", ("query", {}, {}), "code", "str", 1),
    ("_clarification_message", ("query", {}, {}), "selection", "dict", None),
    ("_clarification_message", ("query", {}, {}), "dataset_names_zh", "dict", types.MappingProxyType({})),
    ("_candidate_cards_zh", ({}, {}, {}), "selection", "dict", []),
    ("_candidate_cards_zh", ({}, {}, {}), "dataset_names_zh", "dict", None),
    ("_candidate_cards_zh", ({}, {}, {}), "dataset_summaries_zh", "dict", types.MappingProxyType({})),
    ("_bigrams", ("销量",), "text", "str", None),
    ("_bigrams", ("销量",), "text", "str", b"x"),
    ("_field_suggestions", ([], {}), "authorized_field_labels", "dict", None),
    ("_parse_count", ("10",), "text", "str", 10),
    ("_match_ordered_field", ("销量", []), "label", "str", None),
    ("_resolve_order_and_limit", ("前10名", [], []), "query", "str", None),
    ("_build_query_template", ("t", [], [], [], None), "dimensions", "list", ()),
    ("_build_query_template", ("t", [], [], [], None), "metrics", "list", None),
    ("_build_query_template", ("t", [], [], [], None), "date_fields", "list", None),
    ("_build_query_template", ("t", [], [], [], None), "scope", "dict", []),
    ("_build_query_template", ("t", [], [], [], None, None), "platform_values", "list", ("amazon_sc",)),
    ("_build_query_template", ("t", [], [], [], None, None), "platform_values", "list", "amazon_sc"),
    ("_build_query_template", ("t", [], [], [], None, None, None), "global_currency", "str", 840),
    ("_attach_multi_currency_templates", ({}, ""), "contract", "dict", None),
    ("_attach_multi_currency_templates", ({}, ""), "query", "str", None),
    ("_filter_components", ({},), "guidance", "dict", None),
    ("_snapshot_scope", ({},), "scope", "dict", None),
    ("_default_filters_ref", ({},), "guidance", "dict", []),
    ("_default_filters_zh", ([],), "refs", "list", ()),
]

PARAMETERS = {
    "_status": ["internal"],
    "_platform_filter_state": ["platform"],
    "_answer_contract": ["status", "clarification_reasons", "platform_filter_state", "guidance"],
    "_platform_scope_disclosures": ["platform"],
    "_clarification_message": ["code", "selection", "dataset_names_zh"],
    "_candidate_cards_zh": ["selection", "dataset_names_zh", "dataset_summaries_zh"],
    "_bigrams": ["text"],
    "_field_suggestions": ["unknown_fields", "authorized_field_labels"],
    "_parse_count": ["text"],
    "_match_ordered_field": ["label", "fields"],
    "_resolve_order_and_limit": ["query", "dimensions", "metrics"],
    "_build_query_template": ["table_id", "dimensions", "metrics", "date_fields", "scope", "platform_values",
                              "global_currency"],
    "_attach_multi_currency_templates": ["contract", "query"],
    "_filter_components": ["guidance"],
    "_snapshot_scope": ["scope"],
    "_default_filters_ref": ["guidance"],
    "_default_filters_zh": ["refs"],
}


@pytest.mark.parametrize(
    "name, good, param, expected, value",
    CASES,
    ids=[f"{name}-{param}-{type(value).__name__}" for name, _, param, _, value in CASES],
)
def test_refused_argument_kinds(bp, wrong_kind, name, good, param, expected, value):
    args = list(good)
    args[PARAMETERS[name].index(param)] = value
    with pytest.raises(TypeError) as info:
        getattr(bp, name)(*args)
    assert str(info.value) == wrong_kind(param, expected, value)
