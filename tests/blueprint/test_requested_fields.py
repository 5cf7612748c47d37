from types import SimpleNamespace

import pytest


def field(label, name=None, source=None):
    record = {"field_name": f"f_{label}" if name is None else name, "verbose_name": label}
    if source is not None:
        record["selection_source"] = source
    return record


def guidance(dimensions=(), metrics=()):
    return {"field_guidance": {"dimensions": list(dimensions), "metrics": list(metrics)}}


def labels(records):
    return [r["verbose_name"] for r in records]


@pytest.mark.parametrize(
    "dimensions, question, expected",
    [
        # the only occurrence of 日期 is negated; 店铺 is named
        ([field("日期"), field("店铺")], "不加日期筛选，按店铺看", ["店铺"]),
        # a free second occurrence counts, at the offset of the first (negated) one
        ([field("店铺"), field("日期")], "不加日期筛选，按店铺和日期看", ["日期", "店铺"]),
        # fields in question order; explicit and alias fields the question lacks come last, in guidance order
        (
            [field("站点", source="explicit"), field("渠道"), field("品牌", source="semantic_alias"), field("店铺")],
            "按店铺和渠道看",
            ["店铺", "渠道", "站点", "品牌"],
        ),
        # equal offsets keep guidance order
        ([field("店铺", "b"), field("店铺", "a")], "店铺", ["店铺", "店铺"]),
        # scoring fillers the question does not name never count
        ([field("国家"), field("")], "按店铺看", []),
        ([field("Ａｍａｚｏｎ店铺")], "按amazon店铺看", ["Ａｍａｚｏｎ店铺"]),
        # broad sales wording does not name the sales-person dimension, even an explicit one
        ([field("销售", source="explicit"), field("店铺")], "上周销售情况怎么样 按店铺", ["店铺"]),
        ([field("销售人员")], "按销售人员看销售额", ["销售人员"]),
    ],
)
def test_requested_dimensions(bp, dimensions, question, expected):
    assert labels(bp._requested_fields(guidance(dimensions), "dimensions", question)) == expected


def test_requested_fields_are_the_guidance_records(bp):
    shop = field("店铺")
    g = guidance([42, "x", shop, None])  # non-records are skipped, yet indices count them
    result = bp._requested_fields(g, "dimensions", "店铺")
    assert result == [shop] and result[0] is shop


def test_sales_guard_applies_to_dimensions_only(bp):
    g = guidance(dimensions=[field("销售")], metrics=[field("销售")])
    assert bp._requested_fields(g, "dimensions", "上周销售情况怎么样") == []
    assert labels(bp._requested_fields(g, "metrics", "上周销售情况怎么样")) == ["销售"]


@pytest.mark.parametrize(
    "g",
    [{}, {"field_guidance": None}, {"field_guidance": {}}, {"field_guidance": {"dimensions": None}}],
)
def test_missing_guidance_lists_are_empty(bp, g):
    assert bp._requested_fields(g, "dimensions", "店铺") == []
    assert bp._requested_fields(g, "metrics", "店铺") == []
    assert bp._ambiguous_natural_field_labels(g, "店铺") == []


def test_a_field_guidance_that_is_no_mapping_fails(bp):
    with pytest.raises(AttributeError):
        bp._requested_fields({"field_guidance": ["x"]}, "dimensions", "店铺")


@pytest.mark.parametrize(
    "dimensions, metrics, question, expected",
    [
        ([field("店铺", "shop_a"), field("店铺 ", "shop_b")], [], "按店铺看", ["店铺"]),
        ([field("店铺", "shop_a"), field("店铺", "shop_b", "explicit")], [], "按店铺看", []),
        ([field("店铺", "shop_a"), field("店铺", "shop_a")], [], "按店铺看", []),  # one physical field
        ([field("广告费", "ad_fee_dim")], [field("广告费", "ad_fee")], "看广告费", ["广告费"]),
        ([field("广告费", "ad_fee")], [field("广告费", "ad_fee")], "看广告费", []),
        ([field("店铺", "shop_a"), field("店铺", "")], [], "按店铺看", []),  # empty names take no part
        # an alias-matched record takes part even when its label is not in the question
        ([field("渠道", "ch_a", "semantic_alias"), field("渠道", "ch_b", "semantic_alias")], [], "按店铺看", ["渠道"]),
        (
            [field("渠道", "ch_a"), field("店铺", "shop_a"), field("店铺", "shop_b"), field("渠道", "ch_b")],
            [],
            "按店铺和渠道看",
            ["店铺", "渠道"],  # in order of first sight, which follows the question
        ),
    ],
)
def test_ambiguous_natural_field_labels(bp, dimensions, metrics, question, expected):
    assert bp._ambiguous_natural_field_labels(guidance(dimensions, metrics), question) == expected


def test_ambiguous_labels_read_the_requested_fields_through_the_module(bp, monkeypatch):
    seen = []

    def requested(g, field_type, query):
        seen.append(field_type)
        return [field("店铺", f"shop_{field_type}")]

    monkeypatch.setattr(bp, "_requested_fields", requested)
    assert bp._ambiguous_natural_field_labels({}, "q") == ["店铺"]
    assert seen == ["dimensions", "metrics"]


@pytest.mark.parametrize(
    "item, expected",
    [
        ({"field_name": "team_username", "verbose_name": "负责人"}, True),
        ({"verbose_name": "销售"}, True),
        ({"verbose_name": " 销售人员 "}, True),
        ({"verbose_name": "销售负责人"}, False),
        ({"verbose_name": "销售额"}, False),
        ({}, False),
    ],
)
def test_is_sales_person_dimension(bp, item, expected):
    assert bp._is_sales_person_dimension(item) is expected


@pytest.mark.parametrize(
    "item, question, expected",
    [
        ({"verbose_name": "销售"}, "上周销售情况怎么样", True),
        ({"field_name": "team_username"}, "销售表现如何", True),
        ({"verbose_name": "销售"}, "按销售看销售情况", False),  # the question names the person too
        ({"verbose_name": "销售"}, "看销售额", False),  # no broad sales wording
        ({"verbose_name": "店铺"}, "上周销售情况怎么样", False),
    ],
)
def test_broad_sales_false_positive(bp, item, question, expected):
    assert bp._is_broad_sales_dimension_false_positive(item, question) is expected


def test_term_lexicon_is_reached_through_the_guidance_module_at_call_time(bp, monkeypatch):
    calls = []
    lexicon = SimpleNamespace(
        has_broad_sales_metric_intent=lambda q: calls.append(("broad", q)) or True,
        sales_person_dimension_requested=lambda q: calls.append(("person", q)) or False,
    )
    monkeypatch.setattr(bp, "dataset_guidance", SimpleNamespace(term_lexicon=lexicon))
    assert bp._is_broad_sales_dimension_false_positive({"verbose_name": "销售"}, "anything") is True
    assert calls == [("broad", "anything"), ("person", "anything")]
