import itertools
import re
import string
import sys

import pytest


def profile_of(card):
    return {"card": card, "domains": set(), "slots": {}, "slot_modes": {}}


def by_pattern(query, identifier):
    """The whole-token search written directly with `re`, as the reference."""
    return re.search(
        r"(?<![a-z0-9_])" + re.escape(identifier) + r"(?![a-z0-9_])", query, re.IGNORECASE
    ) is not None


class TestIdentifierInQuery:
    @pytest.mark.parametrize(
        "query, found",
        [
            ("看 sale_set 的销量", True),
            ("sale_set数据", True),
            ("(sale_set)", True),
            ("SALE_SET", True),
            ("sale_set", True),
            ("order_sale_set", False),
            ("sale_set2", False),
            ("xsale_set", False),
            ("Xsale_set", False),
            ("sale-set", False),
            ("sale_se", False),
            ("", False),
            # A later occurrence may stand free although an earlier one does not.
            ("order_sale_set 和 sale_set", True),
        ],
    )
    def test_whole_token(self, scout, fake_host, query, found):
        assert scout._identifier_in_query(query, "sale_set") is found

    @pytest.mark.parametrize(
        "identifier, query, found",
        [
            ("a.b", "看a.b的", True),
            ("a.b", "看axb的", False),
            ("a+b", "a+b", True),
            ("a+b", "aab", False),
            ("sales trend", "看sales trend", True),
            ("sales trend", "看sales  trend", False),
            ("Sale_Set", "sale_set", True),
            ("销售_set", "看销售_SET的", True),
            ("销售_set", "看销售_set2", False),
        ],
    )
    def test_identifier_is_literal_text(self, scout, fake_host, identifier, query, found):
        assert scout._identifier_in_query(query, identifier) is found

    @pytest.mark.parametrize("normal_form", ["", None])
    @pytest.mark.parametrize("query", ["", "任何问题", " "])
    def test_empty_normal_form_is_never_found(self, scout, monkeypatch, normal_form, query):
        monkeypatch.setattr(scout, "_normalize", lambda value: normal_form)
        assert scout._identifier_in_query(query, "sale_set") is False

    def test_identifier_is_normalized_query_is_not(self, scout, monkeypatch):
        monkeypatch.setattr(scout, "_normalize", lambda value: "b_set")
        assert scout._identifier_in_query("看b_set", "whatever") is True
        assert scout._identifier_in_query("看B_SET", "whatever") is True

    def test_normal_form_that_is_not_text(self, scout, monkeypatch):
        monkeypatch.setattr(scout, "_normalize", lambda value: 7)
        with pytest.raises(TypeError):
            scout._identifier_in_query("7", "seven")

    @pytest.mark.parametrize(
        "identifier",
        ["is_set", "k_set", "s", "ki", "a1_b", "_x", "x_"],
    )
    def test_agrees_with_the_pattern_engine(self, scout, fake_host, identifier):
        # Characters that case-insensitive matching equates with ASCII letters
        # (dotted and dotless i, long s, Kelvin sign) both inside the name and
        # as its neighbours, plus plain boundaries and case.
        pieces = ["", "_", "x", "X", "9", " ", "中", "-", "\u0130", "\u0131", "\u017f", "\u212a"]
        spellings = {identifier, identifier.upper()}
        spellings |= {identifier.replace("i", "\u0130"), identifier.replace("i", "\u0131")}
        spellings |= {identifier.replace("s", "\u017f"), identifier.replace("k", "\u212a")}
        for before, spelled, after in itertools.product(pieces, sorted(spellings), pieces):
            query = before + spelled + after
            assert scout._identifier_in_query(query, identifier) is by_pattern(query, identifier), query

    def test_case_equivalents_of_ascii_are_the_ones_the_search_knows(self):
        # The search of ASCII identifiers knows which characters beyond ASCII
        # the pattern engine equates with ASCII letters; a new Unicode version
        # of the interpreter must not add one silently.
        everything = "".join(chr(c) for c in range(sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF)
        beyond = {
            ch: "".join(sorted(c for c in re.findall(re.escape(ch), everything, re.IGNORECASE) if c > "\x7f"))
            for ch in string.ascii_lowercase + string.digits + "_"
        }
        assert {ch: found for ch, found in beyond.items() if found} == {
            "i": "\u0130\u0131",
            "k": "\u212a",
            "s": "\u017f",
        }
        boundary = set(re.findall("[a-z0-9_]", everything, re.IGNORECASE))
        assert boundary == set(string.ascii_letters + string.digits + "_\u0130\u0131\u017f\u212a")

    def test_reads_the_boundary_class_at_call_time(self, scout, fake_host, monkeypatch):
        assert scout._identifier_in_query("sale_set2", "sale_set") is False
        monkeypatch.setattr(scout, "IDENTIFIER_BOUNDARY", "[a-z_]")
        assert scout._identifier_in_query("sale_set2", "sale_set") is True
        assert scout._identifier_in_query("xsale_set", "sale_set") is False

    def test_keyword_arguments(self, scout, fake_host):
        assert scout._identifier_in_query(identifier="a_set", query="看a_set") is True


class TestExplicitCandidates:
    def test_alias_wins_over_name(self, scout, fake_host, card):
        profiles = [profile_of(card("sale_set", name="sales_trend"))]
        [candidate] = scout._explicit_candidates("sale_set 和 sales_trend", profiles)
        assert candidate == {
            "dataset_alias": "sale_set",
            "dataset_name": "sales_trend",
            "dataset_category": "normal",
            "score": 100,
            "reasons": ["explicit_alias"],
        }
        assert list(candidate) == ["dataset_alias", "dataset_name", "dataset_category", "score", "reasons"]

    def test_name_only(self, scout, fake_host, card):
        profiles = [profile_of(card("sale_set", name="sales_trend", category="query_component"))]
        [candidate] = scout._explicit_candidates("看sales_trend", profiles)
        assert (candidate["score"], candidate["reasons"]) == (90, ["explicit_name"])
        assert candidate["dataset_category"] == "query_component"

    def test_order_by_score_then_folded_alias(self, scout, fake_host, card):
        profiles = [
            profile_of(card("A_set", name="apple_name")),
            profile_of(card("b_set", name="b_name")),
            profile_of(card("c_set", name="c_name")),
            profile_of(card("a2_set", name="a2_name")),
        ]
        found = scout._explicit_candidates("apple_name, b_set, a2_set", profiles)
        assert [c["dataset_alias"] for c in found] == ["a2_set", "b_set", "A_set"]
        assert [c["score"] for c in found] == [100, 100, 90]

    def test_nothing_named(self, scout, fake_host, card):
        assert scout._explicit_candidates("看销量", [profile_of(card("a_set"))]) == []
        assert scout._explicit_candidates("a_set", []) == []

    def test_both_identifiers_are_tested_through_the_module(self, scout, monkeypatch, card):
        asked = []

        def spy(query, identifier):
            asked.append(identifier)
            return identifier == "a_set"

        monkeypatch.setattr(scout, "_identifier_in_query", spy)
        found = scout._explicit_candidates("q", [profile_of(card("a_set", name="a_name"))])
        assert asked == ["a_set", "a_name"]
        assert [c["reasons"] for c in found] == [["explicit_alias"]]

    def test_profile_without_card(self, scout, fake_host):
        with pytest.raises(KeyError):
            scout._explicit_candidates("q", [{"domains": set()}])


class TestPermissionEnumRequested:
    @pytest.mark.parametrize(
        "query, asked",
        [
            ("部门有哪些枚举值", True),
            ("列出渠道的可选值", True),
            ("Enumerate the channels", True),
            ("查看销售额", False),
            ("", False),
        ],
    )
    def test_terms(self, scout, fake_host, query, asked):
        assert scout._permission_enum_requested(query) is asked

    def test_stops_at_the_first_match_term_first(self, scout, monkeypatch):
        calls = []

        def term_matches(term, text):
            calls.append((term, text))
            return term == "可选值"

        monkeypatch.setattr(scout, "_term_matches", term_matches)
        assert scout._permission_enum_requested("原问题") is True
        assert calls == [(t, "原问题") for t in ("可用枚举值", "枚举值", "可选值")]

    def test_uses_the_truth_of_the_answer(self, scout, monkeypatch):
        monkeypatch.setattr(scout, "_term_matches", lambda term, text: [] if term != "enum" else [1])
        assert scout._permission_enum_requested("x") is True
        monkeypatch.setattr(scout, "_term_matches", lambda term, text: 0)
        assert scout._permission_enum_requested("x") is False
