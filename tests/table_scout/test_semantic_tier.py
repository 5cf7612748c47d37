"""The semantic tier, through plan_query, over hand-built cards and profiles.

The host's card profiles and query semantics are replaced on the module, so
every question below reads exactly the domains, slots and metric words given
with it; rules, coverage, scoring and ranking are the module's own.
"""

import re
from concurrent.futures import ThreadPoolExecutor

import pytest

RULES = {
    "domains": {
        "sales": {"terms": ["销售"], "description_patterns": ["销售"]},
        "advertising": {"terms": ["广告"], "description_patterns": ["广告"]},
        "traffic": {"terms": ["流量"], "description_patterns": ["流量"]},
    },
    "slots": {
        "platform": {
            "amazon": {"terms": ["亚马逊"], "label_zh": "亚马逊"},
            "amazon_sc": {"terms": ["亚马逊sc"], "label_zh": "亚马逊SC"},
            "amazon_vc": {"terms": ["亚马逊vc"], "label_zh": "亚马逊VC"},
            "walmart": {"terms": ["沃尔玛"], "label_zh": "沃尔玛"},
        },
        "ad_type": {
            "sp": {"terms": ["商品推广"], "label_zh": "商品推广"},
            "sb": {"terms": ["品牌推广"], "label_zh": "品牌推广"},
        },
        "grain": {
            "day": {"terms": ["按天"], "label_zh": "日"},
            "week": {"terms": ["按周"], "label_zh": "周"},
        },
    },
    "platform_scope": {"members": {"amazon": ["amazon_sc", "amazon_vc"]}},
    "filter_fields": {"platform": ["platform_name"], "ad_type": ["ad_type"]},
    "compatibility": {"ad_type_platform": {"sp": ["amazon_sc", "amazon_vc"], "sb": ["amazon_sc"]}},
}

NOTHING = {"domains": [], "slots": {}, "metrics": []}


class Planner:
    """Cards, their profiles and the semantics of each question."""

    def __init__(self, scout, monkeypatch):
        self.scout = scout
        self.cards = []
        self.profiles = {}
        self.semantics = {}
        self.scores = None
        self.scored = []
        monkeypatch.setattr(scout, "_profile_card", self._profile)
        monkeypatch.setattr(scout, "extract_query_semantics", self._extract)
        real_score = scout._score_profile

        def score(profile, domains, slots, residual, rules, query, metric_terms=()):
            alias = profile["card"]["dataset_alias"]
            self.scored.append(alias)
            if self.scores is None:
                return real_score(profile, domains, slots, residual, rules, query, metric_terms=metric_terms)
            points, rank = self.scores[alias]
            return {"dataset_alias": alias, "dataset_name": alias, "dataset_category": "normal",
                    "score": points, "reasons": [], "grain_coverage": {}, "_semantic_rank": rank}

        monkeypatch.setattr(scout, "_score_profile", score)

    def add(self, alias, domains=(), slots=None, modes=None, text="", category="normal",
            metric_terms=(), select_terms=(), **card):
        slots = slots or {}
        for name in ("platform", "ad_type", "grain"):
            slots.setdefault(name, [])
        self.cards.append({
            "dataset_alias": alias,
            "dataset_name": card.pop("name", alias.replace("_", " ").title()),
            "dataset_category": category,
            "metric_terms": list(metric_terms),
            "select_column_terms": list(select_terms),
            **card,
        })
        self.profiles[alias] = {
            "domains": set(domains),
            "slots": {name: set(values) for name, values in slots.items()},
            "slot_modes": {name: (modes or {}).get(name, "fixed" if values else "unknown")
                           for name, values in slots.items()},
            "text": text,
        }
        return self

    def _profile(self, card, rules):
        return {"card": card, **self.profiles[card["dataset_alias"]]}

    def _extract(self, text, rules):
        return self.semantics.get(text, NOTHING)

    def ask(self, query, domains=(), slots=None, metrics=(), **kw):
        self.semantics[query] = {"domains": list(domains), "slots": dict(slots or {}), "metrics": list(metrics)}
        return self.scout.plan_query(query, self.cards, RULES, **kw)


@pytest.fixture
def planner(scout, monkeypatch):
    return Planner(scout, monkeypatch)


def outcome(result):
    return (
        result["planner_status"],
        result["missing_information"][0] if result["missing_information"] else None,
        [c["dataset_alias"] for c in result["dataset_candidates"]],
    )


def add_default(planner, **kw):
    """The instant comprehensive dataset: Amazon and two grains, with a platform column."""
    kw.setdefault("slots", {"platform": ["amazon_sc", "amazon_vc"], "grain": ["day", "week"]})
    kw.setdefault("metric_terms", ["销售额", "订单量", "广告花费", "sessions"])
    kw.setdefault("select_terms", ["platform_name"])
    return planner.add("instant_ds", name="Instant Comprehensive", description="即时综合数据集", **kw)


# Residual path: neither domains nor slots; only scores order the cards.
@pytest.mark.parametrize(
    "scores, expected",
    [
        ({"alpha": 23, "beta": 15}, ("candidate_ready", None, ["alpha", "beta"])),
        ({"alpha": 23, "beta": 16}, ("clarify_required", "dataset_selection", ["alpha", "beta"])),
        ({"alpha": 8}, ("candidate_ready", None, ["alpha"])),
        ({"alpha": 0}, ("clarify_required", "business_scope", [])),
        ({"beta": 4, "alpha": 4}, ("clarify_required", "dataset_selection", ["alpha", "beta"])),
        ({}, ("clarify_required", "business_scope", [])),
    ],
)
def test_residual_path_gap(planner, scores, expected):
    planner.add("component", category="query_component")
    for alias in scores:
        planner.add(alias)
    planner.scores = {alias: (points, (0,) * 7) for alias, points in scores.items()}
    result = planner.ask("随便看看")
    assert outcome(result) == expected
    assert result["intent"] == "typed_selection"
    assert planner.scored == list(scores)


def test_residual_path_with_real_scores(planner):
    # 23 = text hit + field hit; 15 = one text hit.
    planner.add("returns_a", text="退货原因", metric_terms=["退货原因"])
    planner.add("returns_b", text="退货原因")
    assert outcome(planner.ask("退货原因")) == ("candidate_ready", None, ["returns_a", "returns_b"])


def test_residual_path_ignores_rank_and_orders_equal_scores_by_folded_alias(planner):
    planner.add("b_data").add("A_data").add("c_data")
    planner.scores = {"b_data": (9, (0,) * 7), "A_data": (9, (1,) * 7), "c_data": (1, (0,) * 7)}
    assert outcome(planner.ask("随便看看")) == ("clarify_required", "dataset_selection", ["A_data", "b_data", "c_data"])


@pytest.mark.parametrize(
    "semantics, expected, intent",
    [
        # A platform alone, or a single domain alone, is too broad.
        ({"slots": {"platform": ["amazon_sc"]}}, ("clarify_required", "business_scope", []), "typed_selection"),
        ({"domains": ["sales"]}, ("clarify_required", "business_scope", []), "sales"),
        # A metric word makes them specific enough to go on.
        ({"slots": {"platform": ["amazon_sc"]}, "metrics": ["销售额"]}, ("candidate_ready", None, ["sales_sc"]),
         "typed_selection"),
        ({"domains": ["sales"], "metrics": ["销售额"]}, ("candidate_ready", None, ["sales_sc"]), "sales"),
        # Two domains go on as well.
        ({"domains": ["sales", "traffic"]}, ("candidate_ready", None, ["sales_sc"]), "mixed"),
        # Contradictory ad type and platform.
        ({"slots": {"platform": ["amazon_vc"], "ad_type": ["sb"]}},
         ("clarify_required", "incompatible_scope", []), "typed_selection"),
        # Nothing covers the walmart platform.
        ({"domains": ["sales"], "slots": {"platform": ["walmart"]}},
         ("clarify_required", "dataset_constraints", []), "sales"),
    ],
)
def test_scope_checks(planner, semantics, expected, intent):
    planner.add("sales_sc", domains=["sales", "traffic"], slots={"platform": ["amazon_sc"]},
                metric_terms=["销售额"])
    planner.add("component", category="query_component", domains=["sales", "traffic"],
                slots={"platform": ["walmart"]}, metric_terms=["销售额"])
    result = planner.ask("问题", **semantics)
    assert outcome(result) == expected
    assert result["intent"] == intent
    assert "default_dataset_recommendation" not in result


def test_every_covering_card_too_specific(planner):
    planner.add("sp_report", domains=["advertising", "sales"], slots={"ad_type": ["sp"]})
    planner.add("daily", domains=["advertising", "sales"], slots={"grain": ["day"]})
    result = planner.ask("广告和销售", domains=["advertising", "sales"])
    assert outcome(result) == ("clarify_required", "dataset_constraints", [])
    assert planner.scored == []


def test_naming_an_ad_type_lifts_the_specificity_guard(planner):
    planner.add("sp_report", domains=["advertising"], slots={"ad_type": ["sp"]})
    result = planner.ask("商品推广广告", domains=["advertising"], slots={"ad_type": ["sp"]})
    assert outcome(result) == ("candidate_ready", None, ["sp_report"])


RANK = (0, 0, 0, 0, 0, 0, 0)
WORSE = (0, 0, 0, 1, 0, 0, 0)


@pytest.mark.parametrize(
    "scores, top_n, expected",
    [
        ({"a": (48, RANK), "b": (40, RANK)}, 3, ("candidate_ready", None, ["a", "b"])),
        ({"a": (55, RANK), "b": (48, RANK)}, 3, ("clarify_required", "dataset_selection", ["a", "b"])),
        # A worse rank never competes, however high its score.
        ({"a": (40, RANK), "b": (99, WORSE), "c": (30, RANK)}, 3, ("candidate_ready", None, ["a", "c"])),
        ({"a": (40, WORSE), "b": (99, (1, 0, 0, 0, 0, 0, 0))}, 3, ("candidate_ready", None, ["a"])),
        # Equal scores: folded alias order and no gap.
        ({"b": (40, RANK), "A": (40, RANK)}, 3, ("clarify_required", "dataset_selection", ["A", "b"])),
        ({"a": (90, RANK), "b": (50, RANK), "c": (40, RANK), "d": (30, RANK)}, 2, ("candidate_ready", None, ["a", "b"])),
        ({"a": (90, RANK), "b": (50, RANK), "c": (40, RANK), "d": (30, RANK)}, 10, ("candidate_ready", None, ["a", "b", "c"])),
    ],
)
def test_contenders_and_gap(planner, scores, top_n, expected):
    for alias in scores:
        planner.add(alias, domains=["sales", "traffic"])
    planner.scores = scores
    result = planner.ask("销售和流量", domains=["sales", "traffic"], top_n=top_n)
    assert outcome(result) == expected
    assert result["intent"] == "mixed"
    assert all("_semantic_rank" not in c for c in result["dataset_candidates"])


def test_scoring_receives_the_reading(planner, monkeypatch, scout):
    seen = []
    monkeypatch.setattr(scout, "_score_profile", lambda *a, **kw: seen.append((a, kw)) or {
        "dataset_alias": "a", "dataset_name": "a", "dataset_category": "normal", "score": 1,
        "reasons": [], "grain_coverage": {}, "_semantic_rank": RANK})
    planner.add("a", domains=["sales"], slots={"platform": ["amazon_sc"]})
    planner.ask("亚马逊sc 销售 退货率", domains=["sales"], slots={"platform": ["amazon_sc"]}, metrics=["退货率"])
    (args, kw), = seen
    assert args[1:3] == ({"sales"}, {"platform": {"amazon_sc"}})
    # Rule terms and metric words already read are no residual terms; the
    # mixed term 亚马逊sc cuts nothing, so its two tokens remain.
    assert args[3] == ["亚马逊", "sc"] and args[5] == "亚马逊sc 销售 退货率"
    assert kw == {"metric_terms": ["退货率"]}


def test_residual_terms_leave_out_what_the_rules_read(planner, monkeypatch, scout):
    captured = []
    real = scout._query_tokens
    monkeypatch.setattr(scout, "_query_tokens", lambda q, m: captured.append(m) or real(q, m))
    planner.add("a", domains=["sales"], slots={"platform": ["amazon_sc"]})
    planner.ask("亚马逊sc销售额按天", domains=["sales"], slots={"platform": ["amazon_sc"]}, metrics=["销售额"])
    # 亚马逊 is a term of an unrequested value, so it is not taken.
    assert captured == [{"销售", "销售额", "亚马逊sc"}]


# The default dataset recommendation on the paths of the tier.
@pytest.mark.parametrize(
    "semantics, kw, expected",
    [
        # Clarifications become the recommendation...
        ({"domains": ["sales"]}, {}, ("candidate_ready", None, ["instant_ds"])),
        # Nothing lists walmart; the default dataset can filter by platform.
        ({"domains": ["sales"], "slots": {"platform": ["walmart"]}, "metrics": ["销售额"]}, {},
         ("candidate_ready", None, ["instant_ds"])),
        # Led by the default dataset itself.
        ({"domains": ["sales"], "slots": {"grain": ["week"]}, "metrics": ["销售额"]}, {},
         ("candidate_ready", None, ["instant_ds"])),
        # ...except a contradictory request.
        ({"slots": {"platform": ["amazon_vc"], "ad_type": ["sb"]}, "metrics": ["销售额"]}, {},
         ("clarify_required", "incompatible_scope", [])),
        # Switched off by the caller, or refused by the question.
        ({"domains": ["sales"]}, {"recommend_default_dataset": False}, ("clarify_required", "business_scope", [])),
        ({"domains": ["sales"]}, {"query": "销售 排除即时综合数据集"}, ("clarify_required", "business_scope", [])),
        # A named metric the default dataset lacks.
        ({"domains": ["sales"], "metrics": ["退货率"]}, {}, ("clarify_required", "dataset_constraints", [])),
    ],
)
def test_default_recommendation_paths(planner, semantics, kw, expected):
    add_default(planner)
    planner.add("sales_day", domains=["sales"], slots={"grain": ["day"]}, metric_terms=["销售额"])
    query = kw.pop("query", "销售问题")
    result = planner.ask(query, **semantics, **kw)
    assert outcome(result) == expected
    recommended = expected[2] == ["instant_ds"]
    assert ("default_dataset_recommendation" in result) is recommended
    if recommended:
        assert result["default_dataset_recommendation"] == {"kind": "instant_comprehensive",
                                                            "confirmation_required": True}
        assert result["dataset_candidates"][0]["reasons"] == ["default_instant_comprehensive"]


def test_close_contenders_become_the_recommendation(planner):
    add_default(planner, domains=["sales"], slots={"grain": ["day"]})
    planner.add("a", domains=["sales"]).add("b", domains=["sales"])
    planner.scores = {"a": (48, RANK), "b": (45, RANK), "instant_ds": (99, WORSE)}
    result = planner.ask("销售额", domains=["sales"], metrics=["销售额"])
    assert outcome(result) == ("candidate_ready", None, ["instant_ds"])
    assert result["default_dataset_recommendation"]["kind"] == "instant_comprehensive"


def test_ready_selection_of_another_dataset_stands(planner):
    add_default(planner)
    planner.add("sales_sc", domains=["sales"], slots={"platform": ["amazon_sc"]}, metric_terms=["销售额"])
    result = planner.ask("亚马逊SC 近7天销售额", domains=["sales"], slots={"platform": ["amazon_sc"]},
                         metrics=["销售额"])
    assert outcome(result) == ("candidate_ready", None, ["sales_sc"])
    assert "default_dataset_recommendation" not in result


def test_default_displaces_a_selection_without_chinese_metric_evidence(planner):
    add_default(planner)
    # Covers 销售额 only through its technical field name.
    planner.add("traffic_sc", domains=["sales", "traffic"], slots={"platform": ["amazon_sc"]},
                metric_terms=["price", "sessions"])
    result = planner.ask("亚马逊SC 近7天销售额", domains=["sales"], slots={"platform": ["amazon_sc"]},
                         metrics=["销售额"])
    assert outcome(result) == ("candidate_ready", None, ["instant_ds"])
    assert result["default_dataset_recommendation"]["confirmation_required"] is True


@pytest.mark.parametrize(
    "top_terms, metrics, expected",
    [
        # A clear lead without Chinese evidence of the named metric yields
        # to the default dataset, which has it.
        (["price"], ["销售额"], ["instant_ds"]),
        (["销售额"], ["销售额"], ["a", "b"]),
        # Without a named metric the lead stands.
        (["price"], [], ["a", "b"]),
    ],
)
def test_default_displaces_a_ready_pair_only_for_a_named_metric(planner, top_terms, metrics, expected):
    add_default(planner)
    planner.add("a", domains=["sales"], slots={"platform": ["amazon_sc"]}, metric_terms=top_terms)
    planner.add("b", domains=["sales"], slots={"platform": ["amazon_sc"]}, metric_terms=["销售额"])
    planner.scores = {"a": (60, RANK), "b": (40, RANK), "instant_ds": (10, WORSE)}
    result = planner.ask("亚马逊sc 销售额", domains=["sales"], slots={"platform": ["amazon_sc"]}, metrics=metrics)
    assert outcome(result) == ("candidate_ready", None, expected)
    assert ("default_dataset_recommendation" in result) is (expected == ["instant_ds"])


def test_named_metric_outranks_a_better_text_match(planner):
    # The traffic card's only sales metric is an allocated one: it ranks
    # behind the card with the exact metric, whatever its score.
    planner.add("traffic_sc", domains=["sales"], slots={"platform": ["amazon_sc"]},
                metric_terms=["销售额(分摊)"], text="近7天 销售额 亚马逊sc 流量")
    planner.add("orders_sc", domains=["sales"], slots={"platform": ["amazon_sc"]}, metric_terms=["销售额"])
    result = planner.ask("亚马逊SC 近7天销售额", domains=["sales"], slots={"platform": ["amazon_sc"]},
                         metrics=["销售额"])
    assert outcome(result) == ("candidate_ready", None, ["orders_sc"])


def test_business_hint_answered_by_a_card_suppresses_the_default(planner):
    add_default(planner)
    planner.add("custom_inventory_turnover_set", domains=["sales"], slots={"grain": ["week"]})
    result = planner.ask("销售 库龄", domains=["sales"], metrics=["销售额"])
    assert outcome(result) == ("clarify_required", "dataset_constraints", [])
    assert "default_dataset_recommendation" not in result


# Within one run the tier remembers the hints its question names; the
# answers must stay those of a fresh search.
STOCK_ROW = "物控库存|库龄|补货|库存周转"


def add_hint_cards(planner):
    planner.add("custom_inventory_turnover_set", domains=["sales"])
    planner.add("custom_refund_place_set", domains=["sales"])


def test_hint_table_replaced_between_plans_is_seen(planner, scout, monkeypatch):
    add_hint_cards(planner)
    first = planner.ask("销售 库龄", domains=["sales"])
    assert outcome(first) == ("candidate_ready", None, ["custom_inventory_turnover_set"])
    assert first["dataset_candidates"][0]["reasons"][-1] == "business_hint:" + STOCK_ROW
    monkeypatch.setattr(scout, "DATASET_BUSINESS_HINTS", ((re.compile("库龄"), ("custom_refund_place_set",)),))
    second = planner.ask("销售 库龄", domains=["sales"])
    assert outcome(second) == ("candidate_ready", None, ["custom_refund_place_set"])
    assert second["dataset_candidates"][0]["reasons"][-1] == "business_hint:库龄"
    assert [h[0].pattern for h in scout._business_hint_targets("库龄")] == ["库龄"]


def test_hint_table_replaced_during_a_run_is_seen(planner, scout, monkeypatch):
    add_hint_cards(planner)
    swapped = ((re.compile("库龄"), ("custom_refund_place_set",)),)
    score = scout._score_profile

    def score_then_swap(*args, **kw):
        candidate = score(*args, **kw)
        monkeypatch.setattr(scout, "DATASET_BUSINESS_HINTS", swapped)
        return candidate

    monkeypatch.setattr(scout, "_score_profile", score_then_swap)
    result = planner.ask("销售 库龄", domains=["sales"])
    # The refund card, scored after the swap, answers the new row: both
    # carry a hint, tie on rank and score, and the user is asked.
    assert outcome(result) == ("clarify_required", "dataset_selection",
                               ["custom_inventory_turnover_set", "custom_refund_place_set"])
    assert [c["reasons"][-1] for c in result["dataset_candidates"]] == [
        "business_hint:" + STOCK_ROW, "business_hint:库龄"]


def test_remembered_hints_come_as_fresh_lists(planner, scout, monkeypatch):
    add_hint_cards(planner)
    plain = planner.ask("销售 库龄", domains=["sales"])
    targets = scout._business_hint_targets
    seen = []

    def spoil(query):
        named = targets(query)
        seen.append([h[0].pattern for h in named])
        handed = list(named)
        # Were this the remembered list itself, later answers would be empty.
        named.clear()
        return handed

    monkeypatch.setattr(scout, "_business_hint_targets", spoil)
    assert planner.ask("销售 库龄", domains=["sales"]) == plain
    assert len(seen) > 1 and all(patterns == [STOCK_ROW] for patterns in seen)


def test_a_plan_nested_in_a_run_keeps_the_outer_hints(planner, scout, monkeypatch):
    add_hint_cards(planner)
    plain = planner.ask("销售 库龄", domains=["sales"])
    score = scout._score_profile
    nested = []

    def score_with_nested_plan(*args, **kw):
        if not nested:
            nested.append(None)
            nested[0] = planner.ask("退款产地 销售", domains=["sales"])
        return score(*args, **kw)

    monkeypatch.setattr(scout, "_score_profile", score_with_nested_plan)
    assert planner.ask("销售 库龄", domains=["sales"]) == plain
    assert outcome(nested[0]) == ("candidate_ready", None, ["custom_refund_place_set"])


def test_runs_on_several_threads_keep_their_own_hints(planner):
    add_hint_cards(planner)
    questions = ["销售 库龄", "退款产地 销售"]
    expected = {q: outcome(planner.ask(q, domains=["sales"])) for q in questions}

    def run(offset):
        return [(q, outcome(planner.ask(q, domains=["sales"])))
                for q in (questions[(offset + i) % 2] for i in range(30))]

    with ThreadPoolExecutor(4) as pool:
        for runs in pool.map(run, range(4)):
            assert all(got == expected[q] for q, got in runs)


def test_default_led_selection_is_reissued_alone(planner):
    add_default(planner, domains=["sales"], slots={"platform": ["amazon_sc"]}, modes={})
    planner.add("sales_sc", domains=["sales"], slots={"platform": ["amazon_sc"]}, metric_terms=["销售额"])
    planner.scores = {"instant_ds": (60, RANK), "sales_sc": (40, RANK)}
    result = planner.ask("销售", domains=["sales"], slots={"platform": ["amazon_sc"]}, metrics=["销售额"])
    assert outcome(result) == ("candidate_ready", None, ["instant_ds"])
    assert result["dataset_candidates"][0]["score"] == 80


def test_domain_missing_from_rules_surfaces(planner):
    planner.add("a", domains=["sales"])
    with pytest.raises(KeyError):
        planner.ask("问题", domains=["unknown_domain", "sales"])


# Whole roads with the stand-in host's own profiles, semantics and packaged rules.
SAMPLE_CARDS = [
    {"dataset_alias": "instant_comprehensive_set", "dataset_name": "Instant Comprehensive",
     "dataset_category": "normal", "description": "即时综合数据集",
     "metric_terms": ["销售额", "订单量", "广告花费"], "select_column_terms": ["platform_name", "sale_date"]},
    {"dataset_alias": "custom_asin_sales_traffic_set", "dataset_name": "ASIN Sales Traffic",
     "dataset_category": "normal", "description": "亚马逊SC ASIN流量与转化：会话、转化率、销售额(分摊)",
     "metric_terms": ["会话", "转化率", "销售额(分摊)"]},
    {"dataset_alias": "custom_sp_ad_set", "dataset_name": "SP Ads", "dataset_category": "normal",
     "description": "亚马逊 SP广告数据集", "metric_terms": ["广告花费", "点击", "ACOS"],
     "select_column_terms": ["platform_name"]},
    {"dataset_alias": "custom_refund_place_set", "dataset_name": "Refund Place", "dataset_category": "normal",
     "description": "退款产地分析", "metric_terms": ["退款金额", "退款数量"]},
]


@pytest.mark.parametrize(
    "query, expected, reasons, recommended",
    [
        # The traffic card has only an allocated 销售额: the default dataset is offered.
        ("亚马逊SC 近7天销售额", ("candidate_ready", None, ["instant_comprehensive_set"]),
         ["default_instant_comprehensive"], True),
        ("SP广告花费和点击", ("candidate_ready", None, ["custom_sp_ad_set"]),
         ["domain:advertising", "ad_type:sp", "default_ad_report"], False),
        ("退款产地分布", ("candidate_ready", None, ["custom_refund_place_set"]),
         ["domain:refunds", "business_hint:退款产地|产地退款"], False),
        ("最近怎么样", ("candidate_ready", None, ["instant_comprehensive_set"]),
         ["default_instant_comprehensive"], True),
        ("沃尔玛 品牌推广 花费", ("clarify_required", "incompatible_scope", []), None, False),
    ],
)
def test_sample_questions_with_the_stand_in_host(scout, query, expected, reasons, recommended):
    from vexlor.query.services.planner import typed_schema_linking

    result = scout.plan_query(query, SAMPLE_CARDS, typed_schema_linking.load_rules())
    assert outcome(result) == expected
    if reasons is not None:
        assert result["dataset_candidates"][0]["reasons"] == reasons
    assert ("default_dataset_recommendation" in result) is recommended
