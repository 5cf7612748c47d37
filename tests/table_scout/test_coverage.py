import pytest

RULES = {
    "domains": {
        "advertising": {"terms": ["广告", ""], "description_patterns": ["广告.*花费"]},
        "inventory": {"terms": [""], "description_patterns": ["库存"]},
        "refund": {"terms": ["退款"], "description_patterns": []},
    },
    "platform_scope": {
        "members": {
            "amazon": ["sc", "vc", "sc"],
            "all": ["amazon", "walmart"],
        }
    },
    "compatibility": {
        "ad_type_platform": {
            "sp": ["sc", "vc", "walmart"],
            "sd": ["sc", "vc"],
            "sb": ["amazon"],
        }
    },
}


def profile(slots=None, modes=None, domains=(), **card):
    return {
        "card": {"dataset_alias": "x_set", **card},
        "domains": set(domains),
        "slots": slots or {},
        "slot_modes": modes or {},
    }


class TestExpandedValues:
    def test_other_slots_come_back_as_given(self, scout):
        values = {"amazon"}
        assert scout._expanded_values("grain", values, {}) is values
        assert scout._expanded_values("Platform", values, {}) is values

    @pytest.mark.parametrize(
        "values, expanded",
        [
            (set(), set()),
            ({"walmart"}, {"walmart"}),
            ({"amazon"}, {"sc", "vc"}),
            ({"amazon", "vc"}, {"sc", "vc"}),
            # One level deep: a member that is itself a group stays.
            ({"all"}, {"amazon", "walmart"}),
        ],
    )
    def test_platform_groups(self, scout, values, expanded):
        got = scout._expanded_values("platform", values, RULES)
        assert got == expanded
        assert got is not values

    def test_platform_needs_the_group_table(self, scout):
        with pytest.raises(KeyError):
            scout._expanded_values("platform", set(), {"domains": {}})


class TestSlotIsCovered:
    @pytest.mark.parametrize(
        "name, supported, mode, requested, covered",
        [
            ("grain", {"day", "week"}, "fixed", {"day"}, True),
            ("grain", {"day"}, "fixed", {"day", "week"}, False),
            ("grain", {"day"}, "filterable", set(), True),
            ("grain", set(), "fixed", set(), False),
            ("grain", set(), "filterable", set(), False),
            ("grain", {"day"}, "unsupported", {"day"}, False),
            ("grain", {"day"}, "unknown", set(), False),
            # Platform values compare in member form on both sides.
            ("platform", {"amazon"}, "fixed", {"vc"}, True),
            ("platform", {"sc", "vc"}, "fixed", {"amazon"}, True),
            ("platform", {"sc", "walmart"}, "fixed", {"amazon"}, False),
            ("platform", {"amazon"}, "filterable", {"amazon", "sc"}, True),
        ],
    )
    def test_cases(self, scout, fake_host, name, supported, mode, requested, covered):
        p = profile(slots={name: supported}, modes={name: mode})
        assert scout._slot_is_covered(p, name, requested, RULES) is covered

    def test_missing_entries_are_key_errors(self, scout):
        with pytest.raises(KeyError):
            scout._slot_is_covered(profile(slots={"grain": {"day"}}), "grain", set(), RULES)
        with pytest.raises(KeyError):
            scout._slot_is_covered(profile(modes={"grain": "fixed"}), "grain", set(), RULES)

    def test_supported_values_must_be_a_set(self, scout):
        p = profile(slots={"grain": ["day"]}, modes={"grain": "fixed"})
        with pytest.raises(TypeError):
            scout._slot_is_covered(p, "grain", {"day"}, RULES)


class TestDomainsAreCovered:
    def test_own_domains_need_no_card(self, scout):
        bare = {"domains": {"advertising", "sales"}}
        assert scout._domains_are_covered(bare, {"advertising"}, {}) is True
        assert scout._domains_are_covered(bare, set(), {}) is True

    @pytest.mark.parametrize(
        "card, requested, covered",
        [
            # A rule term inside a field term is evidence (field terms are normalized).
            ({"metric_terms": ["SP广告花费"]}, {"advertising"}, True),
            ({"select_column_terms": ["退款金额"]}, {"refund"}, True),
            ({"metric_terms": ["销售额"]}, {"advertising"}, False),
            # Description patterns are plain text here, not patterns.
            ({"metric_terms": ["广告花费"]}, {"inventory"}, False),
            ({"metric_terms": ["期末库存"]}, {"inventory"}, True),
            ({"metric_terms": ["x广告.*花费x"]}, {"advertising"}, True),
            # An empty term is never evidence, even against an empty field term.
            ({"metric_terms": [""]}, {"inventory"}, False),
            # Every missing domain needs evidence.
            ({"metric_terms": ["广告花费", "退款"]}, {"advertising", "refund"}, True),
            ({"metric_terms": ["广告花费"]}, {"advertising", "refund"}, False),
            ({}, {"refund"}, False),
        ],
    )
    def test_field_evidence(self, scout, fake_host, card, requested, covered):
        assert scout._domains_are_covered(profile(domains={"sales"}, **card), requested, RULES) is covered

    # The evidence search against str's own: repeated and wide first
    # characters, a form at the very end or longer than the term, line feeds.
    @pytest.mark.parametrize(
        "forms, terms",
        [
            (["aab"], ["aaab"]),
            (["aab"], ["aaa", "ab"]),
            (["ba", "ab"], ["xxb", "a"]),
            (["😀库"], ["存😀库"]),
            (["😀"], ["库😀"]),
            (["存😀"], ["库存😀x"]),
            (["😀x"], ["😀"]),
            (["库存x"], ["库存"]),
            (["a\nb"], ["xa\nbx"]),
            (["a\nb"], ["a", "b"]),
            (["\n"], ["x\ny"]),
            (["é", "ß"], ["cafe", "straße"]),
            (["x" * 40], ["x" * 39, "y" + "x" * 40]),
        ],
    )
    def test_evidence_search_is_a_substring_test(self, scout, monkeypatch, forms, terms):
        monkeypatch.setattr(scout, "_normalize", lambda value: "" if value is None else value)
        rules = {"domains": {"d": {"terms": forms, "description_patterns": []}}}
        expected = any(form in term for form in forms for term in terms)
        assert scout._domains_are_covered(profile(metric_terms=terms), {"d"}, rules) is expected

    def test_reads_the_term_keys_at_call_time(self, scout, fake_host, monkeypatch):
        p = profile(metric_terms=["退款金额"])
        assert scout._domains_are_covered(p, {"refund"}, RULES) is True
        monkeypatch.setattr(scout, "FIELD_TERM_KEYS", ("dimension_terms",))
        assert scout._domains_are_covered(p, {"refund"}, RULES) is False

    def test_missing_domain_record(self, scout, fake_host):
        with pytest.raises(KeyError):
            scout._domains_are_covered(profile(metric_terms=["x"]), {"traffic"}, RULES)


class TestCovers:
    def test_domains_decide_first(self, scout, fake_host):
        # The slots are not looked at: the profile has no entry for them.
        assert scout._covers(profile(), {"refund"}, {"grain": {"day"}}, RULES) is False

    @pytest.mark.parametrize(
        "slots, covered",
        [
            ({}, True),
            ({"grain": {"day"}}, True),
            ({"grain": {"day"}, "platform": {"amazon"}}, True),
            ({"grain": {"day"}, "platform": {"walmart"}}, False),
            ({"grain": {"month"}, "platform": {"sc"}}, False),
        ],
    )
    def test_every_slot(self, scout, fake_host, slots, covered):
        p = profile(
            slots={"grain": {"day", "week"}, "platform": {"sc", "vc"}},
            modes={"grain": "fixed", "platform": "filterable"},
            domains={"sales"},
        )
        assert scout._covers(p, {"sales"}, slots, RULES) is covered

    def test_goes_through_the_module(self, scout, monkeypatch):
        asked = []
        monkeypatch.setattr(scout, "_domains_are_covered", lambda p, d, r: True)
        monkeypatch.setattr(scout, "_slot_is_covered", lambda p, n, v, r: asked.append(n) or n != "platform")
        slots = {"grain": set(), "platform": set(), "ad_type": set()}
        assert scout._covers(profile(), set(), slots, RULES) is False
        assert asked == ["grain", "platform"]


class TestSemanticsAreCompatible:
    @pytest.mark.parametrize(
        "slots, compatible",
        [
            ({}, True),
            ({"ad_type": {"sb", "unknown_type"}}, True),
            ({"platform": {"walmart"}}, True),
            ({"platform": set(), "ad_type": {"sd"}}, True),
            ({"platform": {"sc"}, "ad_type": {"sp", "sd"}}, True),
            ({"platform": {"walmart"}, "ad_type": {"sd"}}, False),
            ({"platform": {"amazon"}, "ad_type": {"sd"}}, True),
            ({"platform": {"all"}, "ad_type": {"sp"}}, False),
            # A group listed as allowed allows none of its members.
            ({"platform": {"sc"}, "ad_type": {"sb"}}, False),
            ({"platform": {"amazon"}, "ad_type": {"sb"}}, False),
        ],
    )
    def test_cases(self, scout, slots, compatible):
        assert scout._semantics_are_compatible(slots, RULES) is compatible

    def test_unknown_ad_type_with_a_platform(self, scout):
        with pytest.raises(KeyError):
            scout._semantics_are_compatible({"platform": {"sc"}, "ad_type": {"video"}}, RULES)

    def test_platform_values_must_be_a_set(self, scout):
        with pytest.raises(TypeError):
            scout._semantics_are_compatible({"platform": ["sc"]}, RULES)


def test_each_distinct_text_is_normalized_once_per_call(scout, monkeypatch):
    # Equal texts in distinct objects, short and long, of every width, next
    # to texts that differ only in their last character.
    texts = ["ab", "ac", "库存甲", "库存乙", "😀x", "😀y", "长" * 30 + "a", "长" * 30 + "b"]
    terms = [("".join(list(text))) for text in texts for _ in range(3)]
    assert len({id(term) for term in terms}) == len(terms)
    seen = []

    def normalize(value):
        seen.append(value)
        if value is None or value.startswith("<"):
            return value or ""
        return f"<{value}>"

    monkeypatch.setattr(scout, "_normalize", normalize)
    for wanted in texts:
        seen.clear()
        rules = {"domains": {"d": {"terms": [f"<{wanted}>"], "description_patterns": []}}}
        assert scout._domains_are_covered(profile(metric_terms=terms), {"d"}, rules) is True
        assert sorted(seen) == sorted(texts + [f"<{wanted}>"])
