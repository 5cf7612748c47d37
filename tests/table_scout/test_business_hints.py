"""Business hints a question names, and the hint a dataset card answers."""

import pytest

BILL = "账单销售趋势|长周期账单|财务口径|账单销售"
INSTANT = "即时销售|短期销售|实时销售监控|今日销售|当天销售"
STOCK = "物控库存|库龄|补货|库存周转"
VC_PPM = "VC Manufacturing|Net PPM|VC售罄率|供应商确认率"
LISTING_TREND = "Listing趋势|价格趋势|库存趋势|评分趋势|排名趋势"
SP_KEYWORD = "SP关键词|SP搜索词|直接间接转化|直接订单|间接订单"


def profile(alias, **card):
    return {"card": {"dataset_alias": alias, "dataset_name": alias.upper(), **card}}


@pytest.mark.parametrize(
    "query, expected",
    [
        ("近7天销售额", []),
        ("帮我看一下库龄分布", [STOCK]),
        ("vc售罄率", [VC_PPM]),
        ("VC售罄率", [VC_PPM]),
        ("LISTING趋势", [LISTING_TREND]),
        ("net ppm 怎么样", [VC_PPM]),
        # Table order, not the order in the question.
        ("今日销售和账单销售", [BILL, INSTANT]),
    ],
)
def test_hints_named_by_a_question(scout, query, expected):
    assert [hint[0].pattern for hint in scout._business_hint_targets(query)] == expected


def test_named_hints_are_the_table_rows(scout):
    named = scout._business_hint_targets("库龄")
    assert len(named) == 1 and named[0] is scout.DATASET_BUSINESS_HINTS[12]


@pytest.mark.parametrize(
    "card_profile, query, expected",
    [
        (profile("custom_sp_keyword_set"), "销售额", None),
        (profile("order_sale_trend_set"), "今日销售", INSTANT),
        # Substring match: the longer alias also holds sale_trend_set, and the
        # bill row comes first in the table.
        (profile("order_sale_trend_set"), "今日销售和账单销售", BILL),
        (profile("sale_trend_set"), "今日销售", None),
        # Remarks and description count as identity text.
        (profile("kw", remarks="见 custom_sp_keyword_set"), "SP关键词", SP_KEYWORD),
        (profile("kw", description="CUSTOM_SP_KEYWORD_SET 的副本"), "sp关键词", SP_KEYWORD),
        # Either target of the two-target row.
        (profile("custom_inventory_turnover_wk_set"), "补货", STOCK),
        (profile("custom_inventory_turnover_set"), "补货", STOCK),
        (profile("custom_inventory_set"), "补货", None),
    ],
)
def test_hint_a_card_answers(scout, card_profile, query, expected):
    hint = scout._dataset_business_hint(card_profile, query)
    if expected is None:
        assert hint is None
    else:
        pattern, targets = hint
        assert pattern.pattern == expected
        assert targets == next(t for p, t in scout.DATASET_BUSINESS_HINTS if p.pattern == expected)


def test_card_identity_uses_the_four_texts_in_order(scout, monkeypatch):
    seen = []

    def normalize(value):
        seen.append(value)
        return "" if value is None else value.lower()

    monkeypatch.setattr(scout, "_normalize", normalize)
    card = {"dataset_alias": "A", "dataset_name": "N", "description": "D", "extra": "x"}
    assert scout._dataset_business_hint({"card": card}, "库龄") is None
    # remarks is missing and reaches the normal form as None.
    start = seen.index("A")
    assert seen[start : start + 4] == ["A", "N", "D", None]
    # A question that names no hint needs none of the card's texts.
    seen.clear()
    assert scout._dataset_business_hint({"card": card}, "没有提示") is None
    assert seen == ["没有提示"]


def test_hint_needs_the_card(scout):
    with pytest.raises(KeyError):
        scout._dataset_business_hint({}, "库龄")


# The hint search against re's own case-insensitive search of each row's
# pattern text: letters re equates with ASCII ones, wordings at either end,
# overlapping and partial wordings, and a long question.
@pytest.mark.parametrize(
    "query",
    [
        "vc售罄率",
        "VC售罄率",
        "Vc\u212a售罄率",
        "net ppm 和 NET PPM",
        "ne\u0442 ppm",
        "\u0130istinG趋势",
        "l\u0131sting趋势",
        "ſp关键词",
        "asin价格asin",
        "账单销售趋",
        "长周期账单" * 3,
        "月末库存以及补货",
        "ASIN流量与转化和流量转化率",
        "amazon asin价格",
        "x" * 4000 + "跟卖",
        "",
    ],
)
def test_hint_search_is_res_search(scout, monkeypatch, query):
    import re

    monkeypatch.setattr(scout, "_normalize", lambda value: "" if value is None else value)
    expected = [hint[0].pattern for hint in scout.DATASET_BUSINESS_HINTS if re.search(hint[0].pattern, query, re.I)]
    assert [hint[0].pattern for hint in scout._business_hint_targets(query)] == expected
