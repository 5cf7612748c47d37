"""Profile scoring: score, reasons, grain coverage and ranking key of one card."""

import pytest

RULES = {
    "platform_scope": {"members": {"amazon": ["amazon_sc", "amazon_vc"]}},
    "slots": {
        "platform": {"amazon_sc": {"label_zh": "亚马逊SC"}, "amazon_vc": {"label_zh": "亚马逊VC"}},
        "grain": {"day": {"label_zh": "日"}, "week": {"label_zh": "周"}},
    },
}

CANDIDATE_KEYS = [
    "dataset_alias",
    "dataset_name",
    "dataset_category",
    "score",
    "reasons",
    "grain_coverage",
    "_semantic_rank",
]


@pytest.fixture
def make_profile(scout):
    def make(alias="plain_set", slots=None, modes=None, domains=(), text="", terms=None, **card):
        slots = slots or {}
        built = {"dataset_alias": alias, "dataset_name": alias.upper(), "dataset_category": "normal"}
        built.update({key: [] for key in scout.FIELD_TERM_KEYS})
        built.update(terms or {})
        built.update(card)
        return {
            "card": built,
            "domains": set(domains),
            "slots": {name: set(values) for name, values in slots.items()},
            "slot_modes": {name: (modes or {}).get(name, "fixed") for name in slots},
            "text": text,
        }

    return make


def score(scout, card_profile, domains=frozenset(), slots=None, residual=(), query="", **kw):
    return scout._score_profile(card_profile, set(domains), slots or {}, list(residual), RULES, query, **kw)


def test_nothing_shared_scores_zero(scout, make_profile):
    candidate = score(scout, make_profile(text="无关文本"), residual=["退款"], query="退款")
    assert list(candidate) == CANDIDATE_KEYS
    assert candidate["score"] == 0 and candidate["reasons"] == []
    assert candidate["dataset_alias"] == "plain_set" and candidate["dataset_category"] == "normal"


def test_shared_domains_in_name_order(scout, make_profile):
    card_profile = make_profile(domains=["sales", "advertising", "refunds"])
    candidate = score(scout, card_profile, domains={"sales", "advertising", "inventory"})
    assert candidate["score"] == 80
    assert candidate["reasons"] == ["domain:advertising", "domain:sales"]


@pytest.mark.parametrize(
    "slots, modes, requested, points, reasons",
    [
        ({"platform": ["amazon_sc"]}, {"platform": "filterable"}, {"platform": {"amazon_sc"}}, 8,
         ["filter:platform:amazon_sc"]),
        ({"platform": ["amazon_sc"]}, {}, {"platform": {"amazon_sc"}}, 15, ["platform:amazon_sc"]),
        ({"grain": ["day", "week", "month"]}, {}, {"grain": {"week", "day"}}, 30, ["grain:day", "grain:week"]),
        # A slot without supported values never scores.
        ({"grain": []}, {}, {"grain": {"day"}}, 0, []),
        # An uncovered value adds nothing; the covered one still scores.
        ({"grain": ["day"]}, {}, {"grain": {"day", "week"}}, 15, ["grain:day"]),
        # A group is covered only when every member is supported.
        ({"platform": ["amazon_sc"]}, {}, {"platform": {"amazon"}}, 0, []),
        ({"platform": ["amazon_sc", "amazon_vc"]}, {}, {"platform": {"amazon"}}, 15, ["platform:amazon"]),
        ({"platform": ["amazon"]}, {}, {"platform": {"amazon_vc"}}, 15, ["platform:amazon_vc"]),
    ],
)
def test_slot_support(scout, make_profile, slots, modes, requested, points, reasons):
    candidate = score(scout, make_profile(slots=slots, modes=modes), slots=requested)
    assert (candidate["score"], candidate["reasons"]) == (points, reasons)


LONG = "长" * 60


@pytest.mark.parametrize(
    "text, terms, residual, points, reasons",
    [
        # Only the first two text hits count, in residual order.
        ("库龄 补货 周转", {}, ["周转", "补货", "库龄"], 30, ["text:周转", "text:补货"]),
        ("", {"metric_terms": ["退款金额"], "dimension_terms": ["退款原因"]}, ["原因", "金额", "退款"], 16,
         ["field:原因", "field:金额"]),
        # The reason quotes 48 characters; the hit counts whole.
        (f"前缀{LONG}后缀", {}, [LONG], 15, ["text:" + "长" * 48]),
        # One residual term may score in the text and in the field terms.
        ("退款原因分析", {"metric_terms": ["退款原因"]}, ["原因"], 23, ["text:原因", "field:原因"]),
    ],
)
def test_residual_hits(scout, make_profile, text, terms, residual, points, reasons):
    candidate = score(scout, make_profile(text=text, terms=terms), residual=residual)
    assert (candidate["score"], candidate["reasons"]) == (points, reasons)


def test_field_text_follows_term_key_order(scout, make_profile, monkeypatch):
    seen = []
    monkeypatch.setattr(scout, "_matching_fragments", lambda fragments, text: seen.append(text) or [])
    monkeypatch.setattr(scout, "FIELD_TERM_KEYS", ("select_column_terms", "metric_terms"))
    card_profile = make_profile(text="正文", terms={"metric_terms": ["甲", "乙"], "select_column_terms": ["丙"]})
    score(scout, card_profile, residual=["甲"])
    assert seen == ["正文", "丙 甲 乙"]
    # A replacement is asked even without residual words.
    score(scout, card_profile, residual=[])
    assert seen == ["正文", "丙 甲 乙"] * 2


def test_default_ad_report_and_business_hint(scout, make_profile):
    card_profile = make_profile(
        alias="custom_type_advertising_list",
        slots={"ad_type": ["sp"]},
        description="SP广告数据集",
        terms={"metric_terms": ["花费"]},
    )
    candidate = score(scout, card_profile, slots={"ad_type": {"sp"}}, query="SP广告类型花费")
    assert candidate["score"] == 15 + 15 + 80
    assert candidate["reasons"] == [
        "ad_type:sp",
        "default_ad_report",
        "business_hint:广告类型|分平台分广告类型|广告结构|类型ACOS|类型CPC",
    ]


def test_grain_coverage_and_rank_are_stored_as_they_come(scout, make_profile, monkeypatch):
    calls = []
    coverage, rank = {"grain": {"surplus_zh": ["周"]}}, (9, 9, 9, 9, 9, 9, 9)
    monkeypatch.setattr(scout, "_extra_slot_terms", lambda *a: calls.append("coverage") or coverage)
    monkeypatch.setattr(scout, "_semantic_rank", lambda *a: calls.append(("rank", a[4:])) or rank)
    card_profile = make_profile(slots={"grain": ["day", "week"]})
    candidate = score(scout, card_profile, slots={"grain": {"day"}}, query="按天", metric_terms=["销量"])
    assert candidate["grain_coverage"] is coverage and candidate["_semantic_rank"] is rank
    assert calls == ["coverage", ("rank", ("按天", ["销量"]))]


def test_metric_terms_change_only_the_rank(scout, make_profile):
    card_profile = make_profile(domains=["sales"], text="销售额", terms={"metric_terms": ["销售额(分摊)"]})
    args = (card_profile, {"sales"}, {}, ["销售额"], RULES, "销售额")
    plain = scout._score_profile(*args)
    named = scout._score_profile(*args, metric_terms=["销售额"])
    assert (plain["score"], plain["reasons"]) == (named["score"], named["reasons"])
    assert plain["_semantic_rank"][0] == 0 and named["_semantic_rank"][0] == 1


def test_requested_slot_missing_on_profile_raises_key_error(scout, make_profile):
    with pytest.raises(KeyError):
        score(scout, make_profile(), slots={"grain": {"day"}})


def test_arity(scout, make_profile):
    with pytest.raises(TypeError):
        scout._score_profile(make_profile(), set(), {}, [], RULES)
    with pytest.raises(TypeError):
        scout._score_profile(make_profile(), set(), {}, [], RULES, "", (), "extra")
    with pytest.raises(TypeError):
        scout._score_profile(make_profile(), set(), {}, [], RULES, "", terms=())
