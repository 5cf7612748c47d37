import pytest

CALLS = [
    ("normalize", {"value": " A "}, "a"),
    ("has_broad_sales_metric_intent", {"query": "销售情况"}, True),
    ("sales_person_dimension_requested", {"query": "按销售"}, True),
    ("requested_canonical_fields", {"query": "销量"}, {"order_qty": "销量"}),
    ("metric_term_is_covered", {"requested_term": "销量", "card_terms": ["order_qty"]}, True),
]


@pytest.mark.parametrize("name, kwargs, expected", CALLS)
def test_by_position_and_by_name(lexicon, name, kwargs, expected):
    fn = getattr(lexicon, name)
    assert fn(*kwargs.values()) == expected
    assert fn(**kwargs) == expected


@pytest.mark.parametrize("name, kwargs, expected", CALLS)
def test_wrong_arity_or_keyword(lexicon, name, kwargs, expected):
    fn = getattr(lexicon, name)
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn(*kwargs.values(), "extra")
    with pytest.raises(TypeError):
        fn(**kwargs, unknown=1)
    with pytest.raises(TypeError):
        fn(*kwargs.values(), **{next(iter(kwargs)): "twice"})


class Text(str):
    pass


# Every text parameter takes exactly str: a subclass, bytes, None and other
# kinds are refused with the standard message.
KIND_CHECKS = [
    ("has_broad_sales_metric_intent", "query", lambda v: (v,)),
    ("sales_person_dimension_requested", "query", lambda v: (v,)),
    ("requested_canonical_fields", "query", lambda v: (v,)),
    ("metric_term_is_covered", "requested_term", lambda v: (v, ["order_qty"])),
]


@pytest.mark.parametrize("name, param, args", KIND_CHECKS)
@pytest.mark.parametrize("value", [None, Text("销量"), b"x", 0, ["销量"]], ids=repr)
def test_text_parameters_must_be_exact_str(lexicon, wrong_kind, name, param, args, value):
    with pytest.raises(TypeError) as info:
        getattr(lexicon, name)(*args(value))
    assert str(info.value) == wrong_kind(param, "str", value)
