import pytest


class Record(dict):
    pass


class Text(str):
    pass


SPEC = {"field_name": "channel_name", "label_zh": "渠道", "label_terms": ("渠道",)}


def valid():
    """One good argument set per operation: positional values, then keywords."""
    contract = {"status": "planned", "model_view": {}, "execution_ref": {}}
    return {
        "_resolve_component_filters": ([contract, "q", None], {"auto_enum": True}),
        "_resolve_asin_filter": ([contract, "q", None], {}),
        "_time_literals_consumed": ([contract], {}),
        "_currency_literals_consumed": (["q"], {}),
        "_component_of": ([{}, "f"], {}),
        "_lookup_component": ([{}, "f", None], {}),
        "_dataset_has_field": ([{}, "f", None], {}),
        "_has_text_level_detector": ([SPEC], {}),
        "_write_component_filter": (
            [contract, {}], {"field_name": "f", "label_zh": "l", "requested": "r", "resolved": "r"}),
        "_block_component_filter": (
            [contract, {}], {"status": "s", "state": "s", "next_action": "n", "message_zh": "m", "label_zh": ""}),
        "_disclose_component_unavailable": ([contract, "l", "e"], {}),
        "_auto_enum_component_values": ([None, "t", "f", None], {}),
        "_is_auth_enum_error": (["e"], {}),
        "_is_asin_like": (["t"], {}),
        "_extract_asin_values": (["q"], {}),
        "_normalize_component_value": (["v"], {}),
        "_labeled_value_match": (["q", ()], {}),
        "_extract_labeled_value": (["q", ()], {}),
        "_extract_patterned_value": (["q", "p"], {}),
        "_spec_extract": ([SPEC, "q"], {}),
        "_value_already_consumed": (["v", set()], {}),
        "_reverse_lookup_component_matches": (["q", [], str], {}),
        "_reverse_lookup_component_values": (["q", [], str], {}),
        "_shared_prefix": ([[]], {}),
        "_mentioned_known_value": ([SPEC, "q", [], str, set()], {}),
        "_resolve_enum_component_filter": (
            [contract, "q", SPEC, None], {"auto_enum": True, "adapter": None, "enum_cache": {}, "consumed": None}),
        "_cross_field_candidates": ([SPEC, "v", {}, None, {}, None], {}),
    }


# (operation, parameter, position or keyword, expected kind, refused value)
CASES = [
    ("_resolve_component_filters", "contract", 0, "dict", Record()),
    ("_resolve_component_filters", "query", 1, "str", None),
    ("_resolve_asin_filter", "contract", 0, "dict", []),
    ("_resolve_asin_filter", "query", 1, "str", b"q"),
    ("_time_literals_consumed", "contract", 0, "dict", None),
    ("_currency_literals_consumed", "query", 0, "str", 1),
    ("_component_of", "execution", 0, "dict", None),
    ("_component_of", "field_name", 1, "str", Text("f")),
    ("_lookup_component", "execution", 0, "dict", "x"),
    ("_lookup_component", "field_name", 1, "str", None),
    ("_dataset_has_field", "execution", 0, "dict", []),
    ("_dataset_has_field", "field_name", 1, "str", 3),
    ("_has_text_level_detector", "spec", 0, "dict", None),
    ("_write_component_filter", "contract", 0, "dict", None),
    ("_write_component_filter", "execution", 1, "dict", Record()),
    ("_write_component_filter", "field_name", "field_name", "str", None),
    ("_write_component_filter", "label_zh", "label_zh", "str", 1),
    ("_write_component_filter", "requested", "requested", "str", ["r"]),
    ("_block_component_filter", "contract", 0, "dict", []),
    ("_block_component_filter", "execution", 1, "dict", None),
    ("_block_component_filter", "status", "status", "str", None),
    ("_block_component_filter", "state", "state", "str", 1),
    ("_block_component_filter", "next_action", "next_action", "str", b"n"),
    ("_block_component_filter", "message_zh", "message_zh", "str", None),
    ("_block_component_filter", "reason_code", "reason_code", "str", 0),
    ("_block_component_filter", "label_zh", "label_zh", "str", None),
    ("_disclose_component_unavailable", "contract", 0, "dict", None),
    ("_disclose_component_unavailable", "label_zh", 1, "str", None),
    ("_disclose_component_unavailable", "error_summary", 2, "str", 1),
    ("_auto_enum_component_values", "field_name", 2, "str", None),
    ("_auto_enum_component_values", "errors", 3, "list", ()),
    ("_is_auth_enum_error", "error_summary", 0, "str", None),
    ("_is_asin_like", "token", 0, "str", None),
    ("_extract_asin_values", "query", 0, "str", None),
    ("_normalize_component_value", "value", 0, "str", None),
    ("_labeled_value_match", "query", 0, "str", None),
    ("_extract_labeled_value", "query", 0, "str", 1),
    ("_extract_patterned_value", "query", 0, "str", None),
    ("_extract_patterned_value", "pattern", 1, "str", None),
    ("_spec_extract", "spec", 0, "dict", ()),
    ("_spec_extract", "query", 1, "str", None),
    ("_value_already_consumed", "normalized_value", 0, "str", None),
    ("_reverse_lookup_component_matches", "query", 0, "str", None),
    ("_reverse_lookup_component_matches", "values", 1, "list", ("a",)),
    ("_reverse_lookup_component_values", "values", 1, "list", None),
    ("_shared_prefix", "values", 0, "list", ("a",)),
    ("_mentioned_known_value", "spec", 0, "dict", None),
    ("_mentioned_known_value", "query", 1, "str", None),
    ("_resolve_enum_component_filter", "contract", 0, "dict", None),
    ("_resolve_enum_component_filter", "query", 1, "str", None),
    ("_resolve_enum_component_filter", "spec", 2, "dict", None),
    ("_resolve_enum_component_filter", "enum_cache", "enum_cache", "dict", None),
    ("_resolve_enum_component_filter", "consumed", "consumed", "set", frozenset()),
    ("_cross_field_candidates", "owner_spec", 0, "dict", None),
    ("_cross_field_candidates", "value", 1, "str", None),
    ("_cross_field_candidates", "execution", 2, "dict", None),
    ("_cross_field_candidates", "enum_cache", 4, "dict", []),
]


@pytest.mark.parametrize("operation, param, where, expected, value", CASES, ids=lambda v: repr(v)[:30])
def test_refused_argument_kinds(bp, wrong_kind, operation, param, where, expected, value):
    args, kwargs = valid()[operation]
    if isinstance(where, int):
        args[where] = value
    else:
        kwargs[where] = value
    with pytest.raises(TypeError) as info:
        getattr(bp, operation)(*args, **kwargs)
    assert str(info.value) == wrong_kind(param, expected, value)


def test_required_keywords_are_keyword_only(bp):
    with pytest.raises(TypeError):
        bp._resolve_component_filters({}, "q", None, True)
    with pytest.raises(TypeError):
        bp._resolve_component_filters({}, "q", None)
    with pytest.raises(TypeError):
        bp._write_component_filter({}, {}, "f", "l", "r", "r")
