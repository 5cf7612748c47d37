import decimal
import fractions
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

REJECT = "不要用即时综合数据集"


def candidate(alias, category="normal"):
    return {
        "dataset_alias": alias,
        "dataset_name": alias.upper(),
        "dataset_category": category,
        "score": 100,
        "reasons": ["explicit_alias"],
    }


class FakeTiers:
    """Stand-ins for the naming-tier operations, so the entry's own decisions
    can be checked on their own; each records what it was given."""

    def __init__(self):
        self.explicit = []
        self.description = []
        self.permission = False
        self.constraints = True
        self.default_aliases = set()
        self.calls = []

    def _record(self, name, *args):
        self.calls.append((name, args))

    def called(self, name):
        return [args for op, args in self.calls if op == name]

    def explicit_candidates(self, query, profiles):
        self._record("_explicit_candidates", query, profiles)
        return [dict(c) for c in self.explicit]

    def description_candidates(self, query, profiles):
        self._record("_description_candidates", query, profiles)
        return [dict(c) for c in self.description]

    def mask(self, query, candidates, profiles):
        self._record("_semantic_query_without_candidate_identity", query, candidates, profiles)
        return "masked " + query

    def raw_slot_reading(self, query, rules):
        self._record("_raw_slot_reading", query, rules)
        return {"raw": {query}}

    def attach_slot_coverage(self, candidates, profiles, readings, rules):
        self._record("_attach_slot_coverage", candidates, profiles, readings, rules)
        for c in candidates:
            c["grain_coverage"] = {}
        return candidates

    def permission_enum_requested(self, query):
        self._record("_permission_enum_requested", query)
        return self.permission

    def cover_constraints(self, candidates, profiles, domains, slots, rules):
        self._record("_description_candidates_cover_constraints", candidates, profiles, domains, slots, rules)
        return self.constraints

    def is_default_dataset_profile(self, profile):
        return profile["card"]["dataset_alias"] in self.default_aliases


@pytest.fixture
def tiers(scout, fake_host, monkeypatch):
    fake = FakeTiers()
    for name, fn in [
        ("_explicit_candidates", fake.explicit_candidates),
        ("_description_candidates", fake.description_candidates),
        ("_semantic_query_without_candidate_identity", fake.mask),
        ("_raw_slot_reading", fake.raw_slot_reading),
        ("_attach_slot_coverage", fake.attach_slot_coverage),
        ("_permission_enum_requested", fake.permission_enum_requested),
        ("_description_candidates_cover_constraints", fake.cover_constraints),
        ("_is_default_dataset_profile", fake.is_default_dataset_profile),
    ]:
        monkeypatch.setattr(scout, name, fn, raising=False)
    return fake


@pytest.fixture
def cards(card):
    return [
        card("sale_trend_set", name="Sales Trend"),
        card("trend_alias", name="custom_trend_data"),
        card("default_set", name="即时综合数据集"),
    ]


def plan(scout, query, cards, **kwargs):
    return scout.plan_query(query, cards, {"domains": {}, "slots": {}}, **kwargs)


class TestArguments:
    # Every kind is checked before the length of the question and top_n.
    @pytest.mark.parametrize(
        "changes, param, expected",
        [
            ({"query": "长" * 5000, "rules": None}, "rules", "dict"),
            ({"query": "长" * 5000, "cards": ()}, "cards", "list"),
            ({"top_n": "0", "query": "长" * 5000}, "top_n", "int"),
        ],
    )
    def test_kind_errors_come_first(self, scout, wrong_kind, changes, param, expected):
        args = {"query": "q", "cards": [], "rules": {}, "top_n": 3}
        args.update(changes)
        with pytest.raises(TypeError) as info:
            scout.plan_query(**args)
        assert str(info.value) == wrong_kind(param, expected, args[param])

    @pytest.mark.parametrize(
        "call",
        [
            lambda s: s.plan_query("q", []),
            lambda s: s.plan_query("q", [], {}, 3, True),
            lambda s: s.plan_query("q", [], {}, top_n=3, unknown=1),
            lambda s: s.plan_query("q", [], {}, 3, top_n=3),
        ],
    )
    def test_arity_and_keywords(self, scout, call):
        with pytest.raises(TypeError):
            call(scout)

    @pytest.mark.parametrize("top_n", [0, -1, False, 0.99, -0.5, fractions.Fraction(1, 2)])
    def test_invalid_top_n_before_validation(self, scout, top_n):
        with pytest.raises(ValueError, match="^invalid_top_n$"):
            scout.plan_query("q", [], {}, top_n)

    @pytest.mark.parametrize("top_n", [0, 3])
    def test_query_too_long_first(self, scout, top_n):
        with pytest.raises(ValueError, match="^query_too_long$"):
            scout.plan_query("查" * 4097, [], {}, top_n)

    def test_longest_question_passes(self, scout, tiers, cards):
        assert plan(scout, " " * 4096, cards)["missing_information"] == ["query"]
        tiers.explicit = [candidate("sale_trend_set")]
        # Counted in code points: 4096 astral characters are 16384 UTF-8 bytes.
        assert plan(scout, "\U0001f600" * 4096, cards)["planner_status"] == "candidate_ready"

    @pytest.mark.parametrize(
        "top_n, listed",
        [
            (1, 1), (2, 2), (2.9, 2), (10, 3), (10**30, 3), (True, 1),
            (fractions.Fraction(5, 2), 2), (decimal.Decimal("2.5"), 2),
        ],
    )
    def test_top_n_limits_the_listed_candidates(self, scout, tiers, cards, top_n, listed):
        tiers.explicit = [candidate(f"d{i}_set") for i in range(5)]
        result = scout.plan_query("看", cards, {}, top_n)
        assert result["missing_information"] == ["business_dataset"]
        assert len(result["dataset_candidates"]) == listed

    def test_recommend_default_dataset_is_keyword_only(self, scout, fake_host, cards):
        assert plan(scout, "", cards, recommend_default_dataset=[])["intent"] == "unknown"


class TestValidation:
    def test_rules_then_cards_then_profiles(self, scout, fake_host, cards):
        rules = {"domains": {}}
        scout.plan_query("", cards, rules)
        order = [op for op, _ in fake_host.calls]
        assert order[:1] == ["_validate_rules"]
        profiled = fake_host.called("_profile_card")
        assert [args[0]["dataset_alias"] for args in profiled] == [c["dataset_alias"] for c in cards]
        assert all(args[1] is rules for args in profiled)

    def test_validated_rules_are_used(self, scout, fake_host, monkeypatch, cards):
        validated = {"validated": True}
        monkeypatch.setattr(scout, "_validate_rules", lambda rules: validated)
        scout.plan_query("", cards, {})
        assert all(args[1] is validated for args in fake_host.called("_profile_card"))

    def test_rule_errors_come_before_card_errors(self, scout, monkeypatch):
        def refuse(rules):
            raise KeyError("domains")

        monkeypatch.setattr(scout, "_validate_rules", refuse)
        with pytest.raises(KeyError):
            scout.plan_query("", [], {})

    def test_card_errors_raise_for_a_blank_question(self, scout, fake_host):
        with pytest.raises(ValueError, match="^invalid_cards:authorized_cards_must_be_non_empty$"):
            scout.plan_query("  ", [], {})


class TestBlankQuestion:
    @pytest.mark.parametrize("query", ["", "   ", "\u3000", "\t\n\u00a0"])
    def test_blank(self, scout, fake_host, tiers, cards, query):
        result = plan(scout, query, cards)
        assert result == {
            "contract": "planner_contract_v2",
            "planner_status": "clarify_required",
            "query_execution_allowed": False,
            "intent": "unknown",
            "slots": {},
            "dataset_candidates": [],
            "missing_information": ["query"],
            "next_action": "clarify_query",
        }
        assert not fake_host.called("_normalize")
        assert not tiers.calls


class TestScopeGuard:
    @pytest.fixture(autouse=False)
    def guarded(self, scout, tiers, monkeypatch):
        # A host-independent alias reference: "@" followed by the alias.
        monkeypatch.setattr(scout, "ALIAS_REFERENCE_RE", re.compile(r"(?<=@)[a-z0-9_]+"))
        tiers.explicit = [candidate("sale_trend_set")]
        return tiers

    @pytest.mark.parametrize(
        "query, refused",
        [
            ("用 foo_set 看销售", True),
            ("用custom_unknown看", True),
            # One unknown name refuses even beside an authorized one.
            ("对比 sale_trend_set 和 foo_set", True),
            ("@unknown_alias 的销售", True),
            # An alias reference must be a card's alias.
            ("@custom_trend_data 的销售", True),
            # Technical names that a card carries as its name or its alias.
            ("看 custom_trend_data 的销售", False),
            ("用 sale_trend_set 看销售", False),
            ("用 SALE_TREND_SET 看销售", False),
            ("@sale_trend_set 的销售", False),
            ("sale_trend_settings 的销售", False),
            ("看销售", False),
        ],
    )
    def test_scope(self, scout, guarded, cards, query, refused):
        result = plan(scout, query, cards)
        if refused:
            assert result == {
                "contract": "planner_contract_v2",
                "planner_status": "clarify_required",
                "query_execution_allowed": False,
                "intent": "direct_dataset",
                "slots": {},
                "dataset_candidates": [],
                "missing_information": ["dataset_not_available_in_current_scope"],
                "next_action": "clarify_dataset",
            }
            assert not guarded.called("_explicit_candidates")
        else:
            assert result["planner_status"] == "candidate_ready"

    def test_guard_reads_the_normalized_question(self, scout, guarded, monkeypatch, cards):
        monkeypatch.setattr(scout, "_normalize", lambda text: "用 foo_set")
        assert plan(scout, "看销售", cards)["missing_information"] == ["dataset_not_available_in_current_scope"]


EXPLICIT_CASES = [
    # categories, permission, constraints -> missing (None: ready), permission asked
    (["normal", "normal"], False, True, "business_dataset", False),
    (["query_component", "normal"], True, True, "business_dataset", True),
    (["query_component"], False, True, "business_dataset", True),
    (["query_component"], False, False, "business_dataset", True),
    (["query_component"], True, False, "dataset_constraints", True),
    (["query_component"], True, True, None, True),
    (["normal"], False, False, "dataset_constraints", False),
    (["normal"], False, True, None, False),
]

DESCRIPTION_CASES = [
    (["normal", "normal"], False, True, "dataset_selection", False),
    (["query_component", "query_component"], False, True, "dataset_selection", False),
    (["query_component"], False, False, "dataset_constraints", False),
    (["query_component"], False, True, "business_dataset", True),
    (["query_component"], True, True, None, True),
    (["normal"], False, False, "dataset_constraints", False),
    (["normal"], False, True, None, False),
]


class TestNamingTiers:
    @pytest.mark.parametrize(
        "tier, intent, categories, permission, constraints, missing, asked",
        [("explicit", "direct_dataset", *case) for case in EXPLICIT_CASES]
        + [("description", "direct_description", *case) for case in DESCRIPTION_CASES],
    )
    def test_decision(self, scout, tiers, cards, tier, intent, categories, permission, constraints, missing,
                      asked):
        found = [candidate(f"d{i}_set", category) for i, category in enumerate(categories)]
        setattr(tiers, tier, found)
        tiers.permission = permission
        tiers.constraints = constraints
        query = "  Ｖ可选值  "
        result = plan(scout, query, cards)
        assert result["intent"] == intent
        assert result["planner_status"] == ("candidate_ready" if missing is None else "clarify_required")
        assert result["missing_information"] == ([] if missing is None else [missing])
        assert [c["dataset_alias"] for c in result["dataset_candidates"]] == [c["dataset_alias"] for c in found]
        assert all(c["grain_coverage"] == {} for c in result["dataset_candidates"])
        # Asked with the question as written, never the normalized one.
        assert tiers.called("_permission_enum_requested") == ([(query,)] if asked else [])
        assert "default_dataset_recommendation" not in result

    def test_what_the_tier_passes_on(self, scout, fake_host, tiers, cards):
        tiers.explicit = [candidate("sale_trend_set")]
        host_slots = {"platform": ["amazon", "amazon"], "grain": ("day",)}
        fake_host.semantics = {"domains": ["sales", "sales"], "slots": host_slots, "metrics": []}
        rules = {"domains": {}, "slots": {}}
        result = scout.plan_query(" 看 Sale_Trend_Set ", cards, rules)

        (masked,) = tiers.called("_semantic_query_without_candidate_identity")
        assert masked[0] == "看 sale_trend_set"
        assert [c["dataset_alias"] for c in masked[1]] == ["sale_trend_set"]
        assert fake_host.called("extract_query_semantics") == [("masked 看 sale_trend_set", rules)]

        (attach,) = tiers.called("_attach_slot_coverage")
        assert attach[0] is masked[1]
        sets, raw = attach[2]
        assert sets == {"platform": {"amazon"}, "grain": {"day"}} and list(sets) == ["platform", "grain"]
        assert raw == {"raw": {"看 sale_trend_set"}}

        (check,) = tiers.called("_description_candidates_cover_constraints")
        assert check[2] == {"sales"} and type(check[2]) is set
        assert check[3] == sets
        # The result carries the host's own mapping, not the sets.
        assert result["slots"] is host_slots
        assert result["planner_status"] == "candidate_ready"

    def test_explicit_tier_comes_first(self, scout, tiers, cards):
        tiers.explicit = [candidate("sale_trend_set")]
        tiers.description = [candidate("other_set"), candidate("third_set")]
        assert plan(scout, "看", cards)["intent"] == "direct_dataset"
        assert not tiers.called("_description_candidates")


class TestDefaultDatasetRefusal:
    @pytest.mark.parametrize(
        "query, listed, missing",
        [
            (f"请{REJECT}, 看销售描述", ["other_set"], []),
            ("看销售描述", ["default_set", "other_set"], ["dataset_selection"]),
            ("别用即时综合数据集", ["default_set", "other_set"], ["dataset_selection"]),
        ],
    )
    def test_description_matches_lose_the_default_dataset(self, scout, tiers, cards, query, listed, missing):
        tiers.default_aliases = {"default_set"}
        tiers.description = [candidate("default_set"), candidate("other_set")]
        result = plan(scout, query, cards)
        assert [c["dataset_alias"] for c in result["dataset_candidates"]] == listed
        assert result["missing_information"] == missing

    def test_named_default_dataset_is_still_selected(self, scout, tiers, cards):
        tiers.default_aliases = {"default_set"}
        tiers.explicit = [candidate("default_set")]
        result = plan(scout, f"用 default_set, {REJECT}", cards)
        assert result["planner_status"] == "candidate_ready"
        assert [c["dataset_alias"] for c in result["dataset_candidates"]] == ["default_set"]

    def test_aliases_compared_as_written_on_the_cards(self, scout, tiers, cards):
        tiers.default_aliases = {"default_set"}
        tiers.description = [candidate("DEFAULT_SET"), candidate("other_set")]
        result = plan(scout, REJECT, cards)
        assert len(result["dataset_candidates"]) == 2


class TestErrorsPassThrough:
    @pytest.mark.parametrize(
        "operation",
        ["_normalize", "_explicit_candidates", "_semantic_query_without_candidate_identity",
         "extract_query_semantics", "_attach_slot_coverage", "_description_candidates_cover_constraints"],
    )
    def test_host_and_tier_errors(self, scout, tiers, cards, monkeypatch, operation):
        tiers.explicit = [candidate("sale_trend_set")]

        class Boom(Exception):
            pass

        def fail(*args):
            raise Boom(operation)

        monkeypatch.setattr(scout, operation, fail)
        with pytest.raises(Boom, match=operation):
            plan(scout, "看销售", cards)

    @pytest.mark.parametrize("extra, fits", [(0, True), (1, False)])
    def test_size_boundary_of_the_returned_result(self, scout, tiers, cards, extra, fits):
        # The entry returns the guarded record as it is: exactly 6000 bytes pass.
        tiers.explicit = [candidate("sale_trend_set")]
        base = len(json.dumps(plan(scout, "看", cards), ensure_ascii=False, separators=(",", ":")).encode())
        padded = candidate("sale_trend_set")
        padded["reasons"] = ["explicit_alias" + "中" * ((6000 - base) // 3) + "x" * ((6000 - base) % 3 + extra)]
        tiers.explicit = [padded]
        if fits:
            result = plan(scout, "看", cards)
            assert len(json.dumps(result, ensure_ascii=False, separators=(",", ":")).encode()) == 6000
        else:
            with pytest.raises(ValueError, match="^planner_output_too_large$"):
                plan(scout, "看", cards)

    def test_oversized_result(self, scout, tiers, cards):
        big = candidate("sale_trend_set")
        big["reasons"] = ["x" * 7000]
        tiers.explicit = [big]
        with pytest.raises(ValueError, match="^planner_output_too_large$"):
            plan(scout, "看", cards)


# Whole roads through the stand-in host, with small hand-built rules and cards.
ROAD_RULES = {
    "domains": {
        "sales": {"terms": ["销售", "销量"], "description_patterns": ["销售"]},
        "advertising": {"terms": ["广告"], "description_patterns": ["广告"]},
    },
    "slots": {
        "platform": {
            "amazon": {"label_zh": "亚马逊", "terms": ["亚马逊"]},
            "walmart": {"label_zh": "沃尔玛", "terms": ["沃尔玛"]},
        },
        "ad_type": {
            "sp": {"label_zh": "商品推广（SP）", "terms": ["商品推广"]},
            "sb": {"label_zh": "品牌推广（SB）", "terms": ["品牌推广"]},
        },
        "grain": {
            "day": {"label_zh": "日", "terms": ["按天"]},
            "month": {"label_zh": "月", "terms": ["按月"]},
        },
    },
    "platform_scope": {"members": {"amazon": ["amazon"], "walmart": ["walmart"]}},
    "filter_fields": {"platform": ["platform_name"], "ad_type": ["ad_type"]},
    "compatibility": {"ad_type_platform": {"sp": ["amazon", "walmart"], "sb": ["amazon"]}},
    "metric_terms": ["销量", "广告花费"],
}


def road_cards():
    def card(alias, name, description, category="normal", **extra):
        built = {"dataset_alias": alias, "dataset_name": name, "dataset_category": category,
                 "description": description}
        built.update(extra)
        return built

    return [
        card("sale_trend_set", "sale_trend", "亚马逊按天销售趋势", metric_terms=["销量"]),
        card("ad_report_set", "ad_report", "广告报表", metric_terms=["广告花费"],
             select_column_terms=["platform_name", "ad_type"]),
        card("platform_list_set", "platform_list", "平台列表", "query_component",
             select_column_terms=["platform_name"]),
        card("instant_set", "instant_comprehensive", "即时综合数据集", metric_terms=["销量", "广告花费"],
             select_column_terms=["platform_name"]),
    ]


ROAD_QUESTIONS = [
    # question, status, intent, missing, listed aliases
    # The alias is also a technical name: inside the scope, selected by name.
    ("用 sale_trend_set 看销量", "candidate_ready", "direct_dataset", [], ["sale_trend_set"]),
    ("用 SALE_TREND 看销量", "candidate_ready", "direct_dataset", [], ["sale_trend_set"]),
    ("对比 sale_trend_set 和 ad_report_set", "clarify_required", "direct_dataset", ["business_dataset"],
     ["ad_report_set", "sale_trend_set"]),
    ("看 platform_list_set", "clarify_required", "direct_dataset", ["business_dataset"], ["platform_list_set"]),
    ("platform_list_set 的可选值", "candidate_ready", "direct_dataset", [], ["platform_list_set"]),
    ("用 sale_trend_set 看广告", "clarify_required", "direct_dataset", ["dataset_constraints"],
     ["sale_trend_set"]),
    ("sale_trend_set 按月看", "clarify_required", "direct_dataset", ["dataset_constraints"], ["sale_trend_set"]),
    ("用 foo_set 看销量", "clarify_required", "direct_dataset", ["dataset_not_available_in_current_scope"], []),
    ("sale_trend_set 和 custom_other", "clarify_required", "direct_dataset",
     ["dataset_not_available_in_current_scope"], []),
    ("我要看亚马逊按天销售趋势的销量", "candidate_ready", "direct_description", [], ["sale_trend_set"]),
    ("亚马逊按天销售趋势和广告报表", "clarify_required", "direct_description", ["dataset_selection"],
     ["ad_report_set", "sale_trend_set"]),
    ("看平台列表", "clarify_required", "direct_description", ["business_dataset"], ["platform_list_set"]),
    ("用即时综合数据集看亚马逊按天销售趋势", "clarify_required", "direct_description", ["dataset_selection"],
     ["instant_set", "sale_trend_set"]),
    ("不要用即时综合数据集, 看亚马逊按天销售趋势", "candidate_ready", "direct_description", [],
     ["sale_trend_set"]),
    # A named default dataset is selected although the question refuses it.
    ("instant_set, 不要用即时综合数据集", "candidate_ready", "direct_dataset", [], ["instant_set"]),
    # Refused and the only description match: the semantic tier decides.
    ("不要用即时综合数据集", "clarify_required", "typed_selection", ["business_scope"], []),
]


class TestWholeRoad:
    @pytest.mark.parametrize("question, status, intent, missing, listed", ROAD_QUESTIONS)
    def test_naming_tiers(self, scout, question, status, intent, missing, listed):
        result = scout.plan_query(question, road_cards(), ROAD_RULES)
        assert result["planner_status"] == status
        assert result["intent"] == intent
        assert result["missing_information"] == missing
        assert [c["dataset_alias"] for c in result["dataset_candidates"]] == listed
        assert all("grain_coverage" in c for c in result["dataset_candidates"])
        assert "default_dataset_recommendation" not in result

    def test_grain_surplus_is_disclosed(self, scout):
        result = scout.plan_query("sale_trend_set 按月看", road_cards(), ROAD_RULES)
        assert result["slots"] == {"grain": ["month"]}
        (listed,) = result["dataset_candidates"]
        assert listed["grain_coverage"] == {
            "grain": {"slot_label_zh": "数据粒度", "requested_zh": ["月"], "surplus_zh": ["日"]}
        }

    @pytest.mark.parametrize(
        "question, slots",
        [
            # The described dataset's own platform and grain words are no request.
            ("我要看亚马逊按天销售趋势的销量", {}),
            # A platform written apart from the identity text still counts.
            ("亚马逊按天销售趋势里只看沃尔玛", {"platform": ["walmart"]}),
            ("sale_trend_set 亚马逊", {"platform": ["amazon"]}),
        ],
    )
    def test_identity_text_is_no_slot_request(self, scout, question, slots):
        result = scout.plan_query(question, road_cards(), ROAD_RULES)
        assert result["planner_status"] == "candidate_ready"
        assert result["slots"] == slots

    def test_inputs_are_not_changed(self, scout):
        cards = road_cards()
        before = [dict(c) for c in cards]
        rules_text = repr(ROAD_RULES)
        scout.plan_query("对比 sale_trend_set 和 ad_report_set", cards, ROAD_RULES)
        assert cards == before and repr(ROAD_RULES) == rules_text

    def test_same_result_in_any_process(self, scout):
        # Sets are sorted and ties broken by alias, so string hashing, which
        # differs per process, must not show in any result.
        questions = [q for q, *_ in ROAD_QUESTIONS] + [
            "看沃尔玛和亚马逊的广告花费",
            "亚马逊和沃尔玛的商品推广和品牌推广按天按月",
            "show sales and ads",
        ]
        script = (
            "import json, sys\n"
            "from vexlor.query.services.planner import table_scout as ts\n"
            "data = json.load(sys.stdin)\n"
            "out = []\n"
            "for q in data['questions']:\n"
            "    try:\n"
            "        out.append(ts.plan_query(q, data['cards'], data['rules']))\n"
            "    except Exception as error:\n"
            "        out.append(repr(error))\n"
            "print(json.dumps(out, ensure_ascii=False))\n"
        )
        payload = json.dumps({"questions": questions, "cards": road_cards(), "rules": ROAD_RULES})
        src = str(pathlib.Path(scout.__file__).parents[4])
        outputs = set()
        for seed in ("0", "1", "7", "12345"):
            env = dict(os.environ, PYTHONHASHSEED=seed, PYTHONPATH=src)
            done = subprocess.run([sys.executable, "-c", script], input=payload, env=env,
                                  capture_output=True, text=True, check=True)
            outputs.add(done.stdout)
        assert len(outputs) == 1
