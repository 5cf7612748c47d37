"""Chinese metric evidence of a card, and the default ad report."""

import pytest


def profile(metric_terms, description="SP广告数据集", ad_types=("sp",), **card):
    return {
        "card": {"metric_terms": list(metric_terms), "description": description, **card},
        "slots": {"ad_type": set(ad_types)},
    }


@pytest.mark.parametrize(
    "terms, query, expected",
    [
        (["销售额"], "亚马逊SC 近7天销售额", True),
        (["销售额"], "近7天订单量", False),
        # Technical names and single characters are never evidence.
        (["order_qty", "GMV"], "order_qty 和 gmv", False),
        (["量", "额"], "销量和金额", False),
        # Latin abbreviation plus one ideograph is Chinese enough.
        (["ACOS值"], "看acos值", True),
        ([], "销售额", False),
    ],
)
def test_chinese_metric_evidence(scout, fake_host, terms, query, expected):
    assert scout._has_chinese_metric_evidence(query, profile(terms)) is expected


def test_evidence_walk_stops_at_first_hit_and_passes_the_stored_term(scout, monkeypatch):
    asked = []

    def term_matches(term, text):
        asked.append(term)
        return term == "花费"

    monkeypatch.setattr(scout, "_term_matches", term_matches)
    card_profile = profile(["spend", "Ｘ", "花费", "点击"])
    assert scout._has_chinese_metric_evidence("看花费", card_profile) is True
    # 「Ｘ」 normalizes to one ASCII letter and is skipped unasked.
    assert asked == ["花费"]


def test_no_qualifying_term_asks_no_match(scout, monkeypatch):
    monkeypatch.setattr(scout, "_term_matches", lambda term, text: pytest.fail("asked"))
    assert scout._has_chinese_metric_evidence("x", profile(["cpc", "率"])) is False


AD_QUERY = "SP广告花费"


@pytest.mark.parametrize(
    "card_profile, slots, expected",
    [
        (profile(["花费"]), {"ad_type": {"sp"}}, True),
        (profile(["花费"]), {"platform": {"amazon"}, "ad_type": {"sp"}}, True),
        (profile(["花费"]), {"ad_type": {"sp"}, "grain": {"day"}}, False),
        (profile(["花费"]), {}, False),
        (profile(["花费"]), {"platform": {"amazon"}}, False),
        # The card must hold exactly the requested ad types.
        (profile(["花费"], ad_types=("sp", "sb", "sd")), {"ad_type": {"sp"}}, False),
        (profile(["花费"], ad_types=()), {"ad_type": {"sp"}}, False),
        (profile(["花费"], description="SP广告数据集（旧）"), {"ad_type": {"sp"}}, False),
        (profile(["花费"], description=None), {"ad_type": {"sp"}}, False),
        (profile(["点击"]), {"ad_type": {"sp"}}, False),
    ],
)
def test_default_ad_report(scout, fake_host, card_profile, slots, expected):
    assert scout._default_ad_report(card_profile, slots, AD_QUERY) is expected


def test_default_ad_report_without_description_key(scout, fake_host):
    card_profile = profile(["花费"])
    del card_profile["card"]["description"]
    assert scout._default_ad_report(card_profile, {"ad_type": {"sp"}}, AD_QUERY) is False


@pytest.mark.parametrize(
    "call",
    [
        # A profile without its card, also when no ad type is requested.
        lambda s: s._default_ad_report({"slots": {}}, {}, "q"),
        # A profile without the ad type slot once the request passed the slot tests.
        lambda s: s._default_ad_report({"card": {"metric_terms": []}, "slots": {}}, {"ad_type": {"sp"}}, "q"),
        lambda s: s._has_chinese_metric_evidence("q", {"card": {}}),
    ],
)
def test_missing_profile_entries_raise_key_errors(scout, call):
    with pytest.raises(KeyError):
        call(scout)
