"""The instant comprehensive dataset: recognition, candidate and recommendation."""

import copy
import json

import pytest

RULES = {
    "domains": {
        "sales": {"terms": ["销售"], "description_patterns": ["销售"]},
        "advertising": {"terms": ["广告"], "description_patterns": ["广告"]},
    },
    "platform_scope": {"members": {"amazon": ["amazon_sc", "amazon_vc"]}},
    "filter_fields": {"platform": ["platform_name", "平台"], "ad_type": ["ad_type"]},
    "slots": {
        "platform": {"amazon_sc": {"label_zh": "亚马逊SC"}, "walmart": {"label_zh": "沃尔玛"}},
        "grain": {"day": {"label_zh": "日"}, "week": {"label_zh": "周"}},
        "ad_type": {"sp": {"label_zh": "SP"}},
    },
}

RECORD = {"kind": "instant_comprehensive", "confirmation_required": True}


def profile(alias="instant_set", name="即时综合数据集", category="normal", slots=None, modes=None,
            domains=(), metric_terms=("销售额", "订单量"), select_terms=(), **card):
    slots = slots or {}
    built = {
        "dataset_alias": alias,
        "dataset_name": name,
        "dataset_category": category,
        "metric_terms": list(metric_terms),
        "select_column_terms": list(select_terms),
        "dimension_terms": [],
        "filter_terms": [],
        "date_terms": [],
        **card,
    }
    return {
        "card": built,
        "domains": set(domains),
        "slots": {n: set(v) for n, v in slots.items()},
        "slot_modes": {n: (modes or {}).get(n, "fixed") for n in slots},
        "text": "",
    }


OTHER = profile(alias="sale_trend_set", name="sale trend", description="账单销售趋势")


@pytest.mark.parametrize(
    "card_profile, expected",
    [
        (profile(), True),
        (profile(name="instant", description="即时综合数据集"), True),
        # Compared in normal form.
        (profile(name=" 即时综合数据集 "), True),
        (profile(category="query_component"), False),
        (profile(name="instant", description="即时综合数据集（新）"), False),
        (profile(name="instant"), False),
    ],
)
def test_default_dataset_profile(scout, card_profile, expected):
    assert scout._is_default_dataset_profile(card_profile) is expected


def test_unique_default_gives_the_candidate(scout):
    default = profile(slots={"grain": ["day", "week"]})
    candidate = scout._default_dataset_candidate([OTHER, default], set(), {"grain": {"day"}}, [], RULES)
    assert list(candidate) == [
        "dataset_alias", "dataset_name", "dataset_category", "score", "reasons", "grain_coverage", "_semantic_rank",
    ]
    assert candidate["dataset_alias"] == "instant_set"
    assert candidate["score"] == 80
    assert candidate["reasons"] == ["default_instant_comprehensive"]
    assert candidate["grain_coverage"] == scout._extra_slot_terms(default, {"grain": {"day"}}, RULES)
    assert candidate["_semantic_rank"] == 0


@pytest.mark.parametrize(
    "profiles, domains, slots, metrics, found",
    [
        ([OTHER], set(), {}, [], False),
        ([profile(), profile(alias="second_set", name="x", description="即时综合数据集")], set(), {}, [], False),
        ([OTHER, profile()], set(), {}, [], True),
        # Domains: by the profile, or by field evidence.
        ([profile()], {"advertising"}, {}, [], False),
        ([profile(metric_terms=["广告花费"])], {"advertising"}, {}, [], True),
        ([profile(domains=["sales"])], {"sales"}, {}, [], True),
        # An ad type the dataset does not list.
        ([profile(slots={"ad_type": []})], set(), {"ad_type": {"sp"}}, [], False),
        # An unlisted platform is fine when the dataset can filter by platform.
        ([profile(slots={"platform": ["amazon_sc"]})], set(), {"platform": {"walmart"}}, [], False),
        ([profile(slots={"platform": ["amazon_sc"]}, select_terms=["Platform_Name"])], set(),
         {"platform": {"walmart"}}, [], True),
        # That escape holds for the platform slot only.
        ([profile(slots={"grain": ["week"]}, select_terms=["platform_name"])], set(), {"grain": {"day"}}, [], False),
        # Named metrics the card must cover.
        ([profile()], set(), {}, ["销售额"], True),
        ([profile(metric_terms=["订单量"])], set(), {}, ["销量"], False),
    ],
)
def test_default_candidate_conditions(scout, profiles, domains, slots, metrics, found):
    candidate = scout._default_dataset_candidate(profiles, domains, slots, metrics, RULES)
    assert (candidate is not None) is found


def test_missing_platform_filter_fields_raise_key_error(scout):
    rules = {key: value for key, value in RULES.items() if key != "filter_fields"}
    with pytest.raises(KeyError):
        scout._default_dataset_candidate([profile()], set(), {}, [], rules)


def default_candidate():
    return {
        "dataset_alias": "instant_set",
        "dataset_name": "即时综合数据集",
        "dataset_category": "normal",
        "score": 80,
        "reasons": ["default_instant_comprehensive"],
        "grain_coverage": {},
        "_semantic_rank": 0,
    }


def scored(alias, score):
    return {
        "dataset_alias": alias,
        "dataset_name": alias,
        "dataset_category": "normal",
        "score": score,
        "reasons": [],
        "grain_coverage": {},
        "_semantic_rank": (0,) * 7,
    }


def test_no_candidate_returns_the_result_itself(scout):
    result = scout._result("clarify_required", "sales", {}, [], "business_scope")
    assert scout._with_default_dataset_recommendation(result, None) is result
    assert scout._with_default_dataset_recommendation(result, None, override_existing=True) is result


def test_clarification_becomes_the_recommendation(scout):
    slots = {"platform": ["amazon_sc"]}
    result = scout._result(
        "clarify_required", "sales", slots, [scored("a_set", 50), scored("b_set", 48), scored("c_set", 40)],
        "dataset_selection",
    )
    before = copy.deepcopy(result)
    reissued = scout._with_default_dataset_recommendation(result, default_candidate())
    assert result == before
    assert reissued["planner_status"] == "candidate_ready"
    assert reissued["next_action"] == "get_dataset_guidance"
    assert reissued["missing_information"] == []
    assert reissued["intent"] == "sales"
    assert reissued["slots"] == slots and reissued["slots"] is not slots
    assert [c["dataset_alias"] for c in reissued["dataset_candidates"]] == ["instant_set"]
    assert "_semantic_rank" not in reissued["dataset_candidates"][0]
    assert list(reissued)[-1] == "default_dataset_recommendation"
    assert reissued["default_dataset_recommendation"] == RECORD


@pytest.mark.parametrize(
    "candidates, override, reissued",
    [
        ([scored("a_set", 50)], False, False),
        ([scored("a_set", 50)], True, True),
        ([scored("instant_set", 50), scored("a_set", 40)], False, True),
        ([], False, True),
    ],
)
def test_ready_results(scout, candidates, override, reissued):
    result = scout._result("candidate_ready", "sales", {}, candidates, None)
    out = scout._with_default_dataset_recommendation(result, default_candidate(), override_existing=override)
    if not reissued:
        assert out is result
    else:
        assert out is not result
        assert [c["dataset_alias"] for c in out["dataset_candidates"]] == ["instant_set"]
        assert out["default_dataset_recommendation"] == RECORD


@pytest.mark.parametrize(
    "result, intent, slots",
    [
        ({"planner_status": "clarify_required"}, "typed_selection", {}),
        ({"planner_status": "clarify_required", "intent": "mixed", "slots": None}, "mixed", {}),
        ({"intent": "sales", "slots": {}}, "sales", {}),
    ],
)
def test_partial_results_are_reissued(scout, result, intent, slots):
    out = scout._with_default_dataset_recommendation(result, default_candidate())
    assert (out["intent"], out["slots"], out["planner_status"]) == (intent, slots, "candidate_ready")


def test_recommendation_record_is_outside_the_size_guard(scout):
    # A candidate that leaves the re-issued result just under the limit.
    candidate = default_candidate()
    base = scout._result("candidate_ready", "typed_selection", {}, [candidate], None)
    size = len(json.dumps(base, ensure_ascii=False, separators=(",", ":")).encode())
    candidate["reasons"] = ["default_instant_comprehensive", "x" * (scout.MAX_OUTPUT_BYTES - size - 3)]
    result = {"planner_status": "clarify_required", "intent": "typed_selection"}
    out = scout._with_default_dataset_recommendation(result, candidate)
    assert len(json.dumps(out, ensure_ascii=False, separators=(",", ":")).encode()) > scout.MAX_OUTPUT_BYTES
    candidate["reasons"][1] += "x"
    with pytest.raises(ValueError, match="^planner_output_too_large$"):
        scout._with_default_dataset_recommendation(result, candidate)


def test_override_is_keyword_only(scout):
    with pytest.raises(TypeError):
        scout._with_default_dataset_recommendation({}, default_candidate(), True)
