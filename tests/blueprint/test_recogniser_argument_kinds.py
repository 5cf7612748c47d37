import inspect

import pytest


class Text(str):
    pass


# (operation, arguments, refused parameter, expected kind)
CASES = [
    ("_normalize_department_value", (None,), "value", "str"),
    ("_normalize_department_value", (9,), "value", "str"),
    ("_extract_requested_department_value", (None,), "query", "str"),
    ("_extract_requested_department_value", (Text("九部"),), "query", "str"),
    ("_extract_wide_suffix_department_value", (b"x",), "query", "str"),
    ("_detect_global_currencies", (None,), "query", "str"),
    ("_detect_global_currency", (["美元"],), "query", "str"),
    ("_detect_unsupported_currencies", (1,), "query", "str"),
    ("_currency_keyword_spans", (None, []), "query", "str"),
    ("_currency_keyword_spans", ("美元", (("USD", ("美元",)),)), "patterns", "list"),
    ("_currency_keyword_spans", ("", None), "patterns", "list"),
    ("_extract_chart_uuids", (None,), "query", "str"),
    ("_chart_action", (b"chart",), "query", "str"),
    ("_build_chart_query_contract", (None, ["abc123"]), "query", "str"),
]


@pytest.mark.parametrize("name, args, param, expected", CASES, ids=lambda v: v if isinstance(v, str) else None)
def test_refused_argument_kinds(bp, wrong_kind, name, args, param, expected):
    operation = getattr(bp, name)
    refused = args[list(inspect.signature(operation).parameters).index(param)]
    with pytest.raises(TypeError) as info:
        operation(*args)
    assert str(info.value) == wrong_kind(param, expected, refused)
