"""The seven-part semantic ranking key and its parts."""

import types

import pytest

RULES = {"platform_scope": {"members": {"amazon": ["amazon_sc", "amazon_vc"]}}}


def profile(slots=None, modes=None, domains=(), metric_terms=(), alias="some_set"):
    slots = slots or {}
    return {
        "card": {"dataset_alias": alias, "dataset_name": alias.upper(), "metric_terms": list(metric_terms)},
        "domains": set(domains),
        "slots": {name: set(values) for name, values in slots.items()},
        "slot_modes": {name: (modes or {}).get(name, "fixed") for name in slots},
    }


WIDE = profile(
    slots={"platform": ["amazon_sc", "amazon_vc", "walmart"], "ad_type": ["sp"], "grain": ["day", "week"]},
    modes={"platform": "filterable"},
    domains=["sales", "orders"],
)


@pytest.mark.parametrize(
    "card_profile, domains, slots, expected",
    [
        # Nothing requested: (0, 0, 0, U, 0, 0, D).
        (WIDE, set(), {}, (0, 0, 0, 3, 0, 0, 2)),
        (WIDE, {"sales"}, {}, (0, 0, 0, 3, 0, 0, 1)),
        # One requested ad type against three on the card.
        (profile({"ad_type": ["sp", "sb", "sd"]}), set(), {"ad_type": {"sp"}}, (0, 0, 2, 0, 0, 0, 0)),
        (profile({"ad_type": ["sp", "sb"]}), set(), {"ad_type": {"sp", "sb"}}, (0, 0, 0, 0, 0, 0, 0)),
        (profile({"grain": ["day", "week"]}), set(), {"grain": {"day"}}, (0, 0, 1, 0, 0, 0, 0)),
        # Unrequested platforms: filterable with several values restricts nothing.
        (profile({"platform": ["amazon_sc", "walmart", "temu"]}, {"platform": "filterable"}), set(), {}, (0, 0, 0, 0, 0, 0, 0)),
        (profile({"platform": ["walmart"]}, {"platform": "filterable"}), set(), {}, (0, 0, 0, 1, 0, 0, 0)),
        (profile({"platform": ["amazon_sc", "walmart", "temu"]}), set(), {}, (0, 0, 0, 3, 0, 0, 0)),
        # A requested group is expanded before the platform surplus is counted.
        (profile({"platform": ["amazon_sc", "amazon_vc"]}), set(), {"platform": {"amazon"}}, (0, 0, 0, 0, 0, 0, 0)),
        (profile({"platform": ["amazon", "walmart"]}), set(), {"platform": {"amazon"}}, (0, 0, 0, 0, 1, 0, 0)),
        # Requested values held in a filterable slot.
        (profile({"platform": ["amazon_sc", "amazon_vc"]}, {"platform": "filterable"}), set(),
         {"platform": {"amazon_sc", "amazon_vc"}}, (0, 0, 0, 0, 0, 2, 0)),
    ],
)
def test_rank_elements(scout, card_profile, domains, slots, expected):
    rank = scout._semantic_rank(card_profile, domains, slots, RULES)
    assert rank == expected
    assert type(rank) is tuple and all(type(x) is int for x in rank)


@pytest.mark.parametrize(
    "metric_terms, expected_penalty",
    [(["销售额"], 1), ((), 0), ([], 0)],
)
def test_named_metric_decides_first(scout, metric_terms, expected_penalty):
    shared = profile({"platform": ["amazon_sc"]}, metric_terms=["销售额(分摊)", "sessions"])
    exact = profile({"platform": ["amazon_sc", "amazon_vc", "walmart"]}, metric_terms=["销售额"], domains=["a", "b"])
    slots = {"platform": {"amazon_sc"}}
    weak = scout._semantic_rank(shared, set(), slots, RULES, "亚马逊SC 近7天销售额", metric_terms)
    strong = scout._semantic_rank(exact, set(), slots, RULES, "亚马逊SC 近7天销售额", metric_terms)
    assert weak[0] == expected_penalty and strong[0] == 0
    if expected_penalty:
        # Covering the named metric wins whatever the later elements say.
        assert strong < weak


def test_metric_coverage_is_not_asked_without_metric_terms(scout, monkeypatch):
    monkeypatch.setattr(scout, "_covers_requested_metrics", lambda *a: pytest.fail("asked"))
    assert scout._semantic_rank(profile(), set(), {}, RULES, "q", ())[0] == 0


@pytest.mark.parametrize(
    "alias, query, expected",
    [
        ("custom_inventory_turnover_set", "库龄分布", 0),
        ("custom_refund_place_set", "库龄分布", 1),
        ("custom_refund_place_set", "退款金额", 0),
    ],
)
def test_hint_penalty(scout, alias, query, expected):
    assert scout._semantic_rank(profile(alias=alias), set(), {}, RULES, query)[1] == expected


def test_card_hint_is_not_asked_without_a_named_hint(scout, monkeypatch):
    monkeypatch.setattr(scout, "_dataset_business_hint", lambda *a: pytest.fail("asked"))
    assert scout._semantic_rank(profile(), set(), {}, RULES, "近7天销售额")[1] == 0


@pytest.mark.parametrize(
    "slots, expected",
    [
        ({"ad_type": {"sp"}, "grain": {"day"}}, 0),
        ({"grain": {"day"}}, 1),
        ({"ad_type": {"sp"}}, 2),
        ({}, 3),
    ],
)
def test_unrequested_business_specificity(scout, slots, expected):
    card_profile = WIDE
    assert scout._unrequested_business_specificity(card_profile, slots) == expected


def test_business_specificity_of_unrestricted_card_is_zero(scout):
    assert scout._unrequested_business_specificity(profile({"ad_type": [], "grain": []}), {}) == 0


def test_slot_extra_count_only_counts_named_slots(scout):
    card_profile = profile({"ad_type": ["sp", "sb"], "grain": ["day", "week"]})
    slots = {"ad_type": {"sp"}, "grain": {"day"}}
    assert scout._slot_extra_count(card_profile, slots, RULES, {"platform"}) == 0
    assert scout._slot_extra_count(card_profile, slots, RULES, {"grain"}) == 1
    assert scout._slot_extra_count(card_profile, slots, RULES, {"ad_type", "grain"}) == 2


def test_covers_requested_metrics_stops_at_first_gap(scout, monkeypatch):
    asked = []

    def covered(term, card_terms):
        asked.append(term)
        return term in card_terms

    monkeypatch.setattr(scout, "term_lexicon", types.SimpleNamespace(metric_term_is_covered=covered))
    card_profile = profile(metric_terms=["花费", "点击"])
    assert scout._covers_requested_metrics(card_profile, []) is True
    assert scout._covers_requested_metrics(card_profile, ("花费", "点击")) is True
    asked.clear()
    assert scout._covers_requested_metrics(card_profile, ["订单", "花费"]) is False
    assert asked == ["订单"]


def test_missing_profile_entries_raise_key_errors(scout):
    with pytest.raises(KeyError):
        # The requested slot has no mode on the card.
        scout._semantic_rank({**profile(), "slot_modes": {}}, set(), {"grain": {"day"}}, RULES)
    with pytest.raises(KeyError):
        scout._unrequested_business_specificity(profile({"ad_type": ["sp"]}), {})
