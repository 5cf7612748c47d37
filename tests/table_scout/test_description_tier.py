import random

import pytest


def profile_of(card, domains=(), slots=None, modes=None):
    return {
        "card": card,
        "domains": set(domains),
        "slots": slots or {},
        "slot_modes": modes or {},
    }


@pytest.fixture
def described(card):
    """Profiles from (alias, description) pairs; None leaves the key out."""

    def build(*pairs):
        out = []
        for alias, description in pairs:
            extra = {} if description is None else {"description": description}
            out.append(profile_of(card(alias, **extra)))
        return out

    return build


def aliases(candidates):
    return [c["dataset_alias"] for c in candidates]


def reference_aliases(query, pairs):
    """Occurrences compared pairwise, the plain way, for the sweep to agree with."""
    occurrences = []
    for alias, description in pairs:
        if not description or description.isascii():
            continue
        start = query.find(description)
        while start >= 0:
            occurrences.append((start, start + len(description), alias))
            start = query.find(description, start + len(description))
    kept, seen = [], set()
    for s, e, alias in occurrences:
        if any(s2 <= s and e2 >= e and e2 - s2 > e - s for s2, e2, _ in occurrences):
            continue
        if alias not in seen:
            seen.add(alias)
            kept.append(alias)
    return sorted(kept, key=str.casefold)


class TestDescriptionCandidates:
    @pytest.mark.parametrize(
        "query, pairs, expected",
        [
            ("看销售明细", [], []),
            ("看广告", [("a_set", "销售")], []),
            # Written only in ASCII, or empty, or absent: never a description hit.
            ("sales overview please", [("a_set", "Sales overview")], []),
            ("看销售", [("a_set", ""), ("b_set", None)], []),
            # No minimum length.
            ("看单", [("a_set", "单")], ["a_set"]),
            ("销售和销售", [("a_set", "销售")], ["a_set"]),
            ("看销售", [("a_set", "销售"), ("b_set", "销售")], ["a_set", "b_set"]),
            # Nested hits keep the longer one, wherever the shorter shares an end.
            ("销售明细", [("short_set", "销售"), ("long_set", "销售明细")], ["long_set"]),
            ("销售明细", [("tail_set", "明细"), ("long_set", "销售明细")], ["long_set"]),
            ("看销售明细", [("mid_set", "售明"), ("long_set", "销售明细")], ["long_set"]),
            ("销售明细和销售", [("short_set", "销售"), ("long_set", "销售明细")], ["long_set", "short_set"]),
            # Overlap without containment keeps both.
            ("广告花费占比", [("a_set", "广告花费"), ("b_set", "花费占比")], ["a_set", "b_set"]),
            # Order by folded alias, not by position in the question.
            ("乙和甲", [("b_set", "乙"), ("A_set", "甲")], ["A_set", "b_set"]),
            ("甲和乙", [("b_set", "甲"), ("A_set", "乙")], ["A_set", "b_set"]),
            # A mixed description holding one character outside ASCII counts.
            ("看vc销量", [("a_set", "vc销量")], ["a_set"]),
        ],
    )
    def test_matches(self, scout, fake_host, described, query, pairs, expected):
        assert aliases(scout._description_candidates(query, described(*pairs))) == expected

    def test_candidate_record(self, scout, fake_host, card):
        profiles = [profile_of(card("a_set", name="A Name", category="query_component", description="销售"))]
        [candidate] = scout._description_candidates("看销售", profiles)
        assert candidate == {
            "dataset_alias": "a_set",
            "dataset_name": "A Name",
            "dataset_category": "query_component",
            "score": 80,
            "reasons": ["explicit_chinese_description"],
        }
        assert list(candidate) == ["dataset_alias", "dataset_name", "dataset_category", "score", "reasons"]

    def test_description_is_compared_in_normal_form(self, scout, fake_host, described):
        # Full-width letters and case fold to the question's form; spaces inside stay exact.
        assert aliases(scout._description_candidates("看vc销量", described(("a_set", "ＶＣ销量")))) == ["a_set"]
        assert aliases(scout._description_candidates("看vc 销量", described(("a_set", "VC销量")))) == []

    def test_inside_a_longer_hit_of_a_dataset_dropped_later(self, scout, fake_host, described):
        # Reduction weighs every dataset's hits, whatever the caller does next.
        profiles = described(("default_set", "即时综合数据集"), ("inner_set", "综合数据"))
        assert aliases(scout._description_candidates("用即时综合数据集", profiles)) == ["default_set"]

    def test_first_surviving_hit_of_an_alias_selects(self, scout, fake_host, described):
        # The first hit of 销售 lies inside 销售明细, the second stands free.
        profiles = described(("short_set", "销售"), ("long_set", "销售明细"))
        assert aliases(scout._description_candidates("销售明细 销售", profiles)) == ["long_set", "short_set"]

    def test_sweep_agrees_with_pairwise_comparison(self, scout, fake_host, described):
        rng = random.Random(20240611)
        alphabet = "甲乙丙"
        for _ in range(300):
            query = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
            pairs = [
                (f"s{i}_set", "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 4))))
                for i in range(rng.randint(1, 6))
            ]
            got = aliases(scout._description_candidates(query, described(*pairs)))
            assert got == reference_aliases(query, pairs), (query, pairs)

    def test_profile_without_card(self, scout, fake_host):
        with pytest.raises(KeyError):
            scout._description_candidates("看销售", [{"domains": set()}])


class TestCandidateProfiles:
    def test_in_candidate_order_skipping_unknown_aliases(self, scout, card):
        a, b = profile_of(card("a_set")), profile_of(card("b_set"))
        candidates = [{"dataset_alias": "b_set"}, {"dataset_alias": "zz_set"}, {"dataset_alias": "a_set"}]
        found = scout._description_candidate_profiles(candidates, [a, b])
        assert found[0] is b and found[1] is a and len(found) == 2

    def test_aliases_compare_exactly_and_later_profiles_win(self, scout, card):
        first, second = profile_of(card("a_set")), profile_of(card("a_set"))
        found = scout._description_candidate_profiles(
            [{"dataset_alias": "a_set"}, {"dataset_alias": "A_SET"}], [first, second]
        )
        assert len(found) == 1 and found[0] is second

    def test_candidate_without_alias(self, scout, card):
        with pytest.raises(KeyError):
            scout._description_candidate_profiles([{"score": 80}], [profile_of(card("a_set"))])

RULES = {
    "domains": {"advertising": {"terms": ["广告"], "description_patterns": []}},
    "platform_scope": {"members": {}},
    "compatibility": {"ad_type_platform": {}},
}


class TestCoverConstraints:
    @pytest.fixture
    def profiles(self, card):
        return [
            profile_of(
                card("ads_set"),
                domains={"advertising"},
                slots={"grain": {"day"}, "platform": {"sc"}},
                modes={"grain": "fixed", "platform": "fixed"},
            ),
            profile_of(
                card("sales_set"),
                domains={"sales"},
                slots={"grain": {"day", "month"}},
                modes={"grain": "fixed"},
            ),
        ]

    @pytest.mark.parametrize(
        "named, domains, slots, covered",
        [
            ([], {"advertising"}, {"grain": {"year"}}, True),
            (["zz_set"], {"advertising"}, {"grain": {"year"}}, True),
            (["ads_set"], set(), {}, True),
            # The platform a question names never fails a named dataset.
            (["ads_set"], set(), {"platform": {"walmart"}}, True),
            (["sales_set"], set(), {"platform": {"walmart"}}, True),
            (["ads_set"], {"advertising"}, {"grain": {"day"}}, True),
            (["ads_set"], {"advertising"}, {"grain": {"month"}}, False),
            (["ads_set", "sales_set"], {"advertising"}, {}, False),
            (["ads_set", "sales_set"], set(), {"grain": {"day"}}, True),
            (["sales_set", "ads_set"], set(), {"grain": {"month"}}, False),
        ],
    )
    def test_check(self, scout, fake_host, profiles, named, domains, slots, covered):
        candidates = [{"dataset_alias": alias} for alias in named]
        got = scout._description_candidates_cover_constraints(candidates, profiles, domains, slots, RULES)
        assert got is covered

    def test_asks_every_profile_for_every_slot_but_platform(self, scout, monkeypatch, profiles):
        asked = []
        monkeypatch.setattr(scout, "_domains_are_covered", lambda p, d, r: asked.append(("domains", p["card"]["dataset_alias"])) or True)
        monkeypatch.setattr(scout, "_slot_is_covered", lambda p, n, v, r: asked.append((n, p["card"]["dataset_alias"])) or True)
        candidates = [{"dataset_alias": "sales_set"}, {"dataset_alias": "ads_set"}]
        slots = {"grain": {"day"}, "platform": {"vc"}, "ad_type": {"sp"}}
        assert scout._description_candidates_cover_constraints(candidates, profiles, set(), slots, RULES) is True
        assert asked == [
            ("domains", "sales_set"), ("grain", "sales_set"), ("ad_type", "sales_set"),
            ("domains", "ads_set"), ("grain", "ads_set"), ("ad_type", "ads_set"),
        ]
