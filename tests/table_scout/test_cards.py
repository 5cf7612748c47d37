import copy
import importlib

import pytest


@pytest.fixture
def cards(card):
    return [card("sale_trend_set"), card("order_sale_trend_set")]


def first_error(scout, raw):
    with pytest.raises(ValueError) as info:
        scout._validate_cards(raw)
    return str(info.value)


class TestErrors:
    @pytest.mark.parametrize("raw", [None, (), [], {"dataset_alias": "a_set"}, "a_set"])
    def test_not_a_non_empty_list(self, scout, raw):
        assert first_error(scout, raw) == "invalid_cards:authorized_cards_must_be_non_empty"

    @pytest.mark.parametrize(
        "changes, suffix",
        [
            ({"dataset_alias": " sales_set"}, "_bad_alias"),
            ({"dataset_alias": "sales_set\t"}, "_bad_alias"),
            ({"dataset_alias": "\u3000\u3000"}, "_bad_alias"),
            ({"dataset_alias": ""}, "_bad_alias"),
            ({"dataset_alias": 7}, "_bad_alias"),
            ({"dataset_alias": None}, "_bad_alias"),
            ({"dataset_name": "Sales "}, "_bad_name"),
            ({"dataset_name": ["Sales"]}, "_bad_name"),
            ({"dataset_category": "Normal"}, "_bad_category"),
            ({"dataset_category": None}, "_bad_category"),
            ({"description": None}, "_bad_description"),
            ({"description": "x" * 4097}, "_bad_description"),
            ({"description": 3}, "_bad_description"),
            ({"remarks": None}, "_bad_remarks"),
            ({"remarks": "备" * 4097}, "_bad_remarks"),
            # The first broken rule is the one reported.
            ({"dataset_alias": "", "dataset_name": "", "dataset_category": "x"}, "_bad_alias"),
            ({"dataset_name": "", "description": None}, "_bad_name"),
            ({"description": None, "remarks": None}, "_bad_description"),
        ],
    )
    def test_rule_of_the_second_card(self, scout, card, changes, suffix):
        second = card("b_set")
        second.update(changes)
        assert first_error(scout, [card("a_set"), second]) == f"invalid_cards:card_1{suffix}"

    @pytest.mark.parametrize("missing", ["dataset_alias", "dataset_name", "dataset_category"])
    def test_missing_identity_key(self, scout, card, missing):
        raw = card("a_set")
        del raw[missing]
        suffix = {"dataset_alias": "_bad_alias", "dataset_name": "_bad_name",
                  "dataset_category": "_bad_category"}[missing]
        assert first_error(scout, [raw]) == f"invalid_cards:card_0{suffix}"

    @pytest.mark.parametrize("entry", ["a_set", None, ["a_set"], 3])
    def test_entry_not_an_object(self, scout, card, entry):
        assert first_error(scout, [card("a_set"), entry]) == "invalid_cards:card_1_must_be_object"

    def test_duplicate_alias_after_case_folding(self, scout, card):
        raw = [card("Sales_Set"), card("other_set"), card("sales_set")]
        assert first_error(scout, raw) == "invalid_cards:duplicate_identifier"

    def test_duplicate_alias_is_checked_after_the_cards_own_fields(self, scout, card):
        assert first_error(scout, [card("a_set"), card("A_SET", name=" bad")]) == "invalid_cards:card_1_bad_name"
        assert (
            first_error(scout, [card("a_set"), card("a_set", remarks=None)])
            == "invalid_cards:card_1_bad_remarks"
        )

    def test_duplicate_alias_is_checked_before_term_lists(self, scout, card):
        raw = [card("a_set"), card("a_set", metric_terms="销量")]
        assert first_error(scout, raw) == "invalid_cards:duplicate_identifier"

    @pytest.mark.parametrize("terms", ["销量", ["销量", None], ("销量",), [1], {"销量": 1}])
    def test_bad_term_list(self, scout, card, terms):
        raw = [card("a_set"), card("b_set"), card("c_set", metric_terms=terms)]
        assert first_error(scout, raw) == "invalid_cards:card_2.metric_terms_must_be_string_list"

    def test_term_lists_are_checked_in_key_order(self, scout, card):
        keys = list(scout.FIELD_TERM_KEYS)
        raw = card("a_set", **{key: [None] for key in reversed(keys)})
        assert first_error(scout, [raw]) == f"invalid_cards:card_0.{keys[0]}_must_be_string_list"

    def test_a_failure_leaves_the_input_unchanged(self, scout, card):
        raw = [card("a_set", name="Same"), card("b_set", name="same"), card("c_set", dataset_category="x")]
        before = copy.deepcopy(raw)
        first_error(scout, raw)
        assert raw == before


class TestBounds:
    def test_alias_and_name_length(self, scout, card):
        longest = "a" * (scout.MAX_TEXT_LENGTH - 4) + "_set"
        assert len(longest) == scout.MAX_TEXT_LENGTH
        assert scout._validate_cards([card(longest, name=longest)])[0]["dataset_alias"] == longest
        too_long = "a" + longest
        assert first_error(scout, [card(too_long)]) == "invalid_cards:card_0_bad_alias"
        assert first_error(scout, [card("a_set", name=too_long)]) == "invalid_cards:card_0_bad_name"

    @pytest.mark.parametrize("key", ["description", "remarks"])
    @pytest.mark.parametrize("text", ["", "x" * 4096, "描" * 4096])
    def test_free_text_up_to_the_question_bound(self, scout, card, key, text):
        assert scout._validate_cards([card("a_set", **{key: text})])[0][key] == text

    def test_length_counts_code_points(self, scout, card):
        # 4096 astral characters are 16384 UTF-8 bytes but 4096 characters.
        text = "\U0001f600" * 4096
        assert scout._validate_cards([card("a_set", description=text)])[0]["description"] == text


class TestValidatedCard:
    def test_shallow_copy_with_term_lists_appended(self, scout, card):
        terms = ["销量", ""]
        raw = card("a_set", description="描述", extra={"k": [1]}, metric_terms=terms)
        before = copy.deepcopy(raw)
        (validated,) = scout._validate_cards([raw])
        assert validated is not raw and raw == before
        keys = list(scout.FIELD_TERM_KEYS)
        assert list(validated) == list(raw) + [k for k in keys if k not in raw]
        assert validated["metric_terms"] is terms
        assert validated["extra"] is raw["extra"]
        for key in keys:
            if key != "metric_terms":
                assert validated[key] == []
        assert "name_conflict" not in validated

    def test_null_term_list_becomes_a_new_empty_list(self, scout, card):
        raw = [card("a_set", metric_terms=None), card("b_set", metric_terms=None)]
        first, second = scout._validate_cards(raw)
        assert first["metric_terms"] == [] and first["metric_terms"] is not second["metric_terms"]
        assert raw[0]["metric_terms"] is None

    def test_missing_description_stays_missing(self, scout, card):
        (validated,) = scout._validate_cards([card("a_set")])
        assert "description" not in validated and "remarks" not in validated

    def test_name_conflicts(self, scout, card):
        raw = [card("a_set", name="Sales Trend"), card("b_set", name="Other"), card("c_set", name="SALES TREND")]
        validated = scout._validate_cards(raw)
        assert validated[0]["name_conflict"] is True
        assert validated[2]["name_conflict"] is True
        assert list(validated[0])[-1] == "name_conflict"
        assert "name_conflict" not in validated[1]
        assert all("name_conflict" not in c for c in raw)

    def test_existing_name_conflict_keeps_its_place_and_value(self, scout, card):
        raw = [card("a_set", name="N", name_conflict="kept", z=1), card("b_set", name="n", name_conflict=False)]
        lone, clash = scout._validate_cards(raw[:1])[0], scout._validate_cards(raw)
        assert lone["name_conflict"] == "kept"
        assert [c["name_conflict"] for c in clash] == [True, True]
        assert list(clash[0])[:5] == ["dataset_alias", "dataset_name", "dataset_category", "name_conflict", "z"]

    def test_validating_validated_cards_again(self, scout, card):
        raw = [card("a_set", name="Same", metric_terms=["销量"]), card("b_set", name="same", remarks="")]
        once = scout._validate_cards(raw)
        twice = scout._validate_cards(once)
        assert twice == once
        assert [list(c) for c in twice] == [list(c) for c in once]
        assert twice[0]["metric_terms"] is once[0]["metric_terms"]

    def test_dict_subclass_entries_are_accepted(self, scout, card):
        class Card(dict):
            pass

        (validated,) = scout._validate_cards([Card(card("a_set"))])
        assert type(validated) is dict


class TestStringList:
    def test_returns_the_given_list(self, scout):
        terms = ["销量", ""]
        assert scout._validate_string_list(terms, "card_0.metric_terms") is terms
        fresh = scout._validate_string_list(None, "x")
        assert fresh == [] and fresh is not scout._validate_string_list(None, "x")

    def test_label_is_used_verbatim(self, scout):
        with pytest.raises(ValueError, match="^invalid_cards:any label_must_be_string_list$"):
            scout._validate_string_list("销量", "any label")


class TestLoading:
    def test_builds_through_the_host_on_each_call(self, scout, card, monkeypatch):
        index = importlib.import_module("vexlor.query.services.planner.scoped_metadata_index")
        seen = []

        def build_cards(adapter):
            seen.append(adapter)
            return [card("a_set", name="X"), card("b_set", name="x")]

        monkeypatch.setattr(index, "build_cards", build_cards)
        adapter = object()
        first = scout.load_authorized_cards(adapter)
        second = scout.load_authorized_cards(adapter=adapter)
        assert seen == [adapter, adapter]
        assert first == second and first is not second
        assert [c["name_conflict"] for c in first] == [True, True]

    def test_validation_and_host_errors_reach_the_caller(self, scout, monkeypatch):
        index = importlib.import_module("vexlor.query.services.planner.scoped_metadata_index")
        monkeypatch.setattr(index, "build_cards", lambda adapter: [])
        with pytest.raises(ValueError, match="^invalid_cards:authorized_cards_must_be_non_empty$"):
            scout.load_authorized_cards(None)

        def broken(adapter):
            raise LookupError("metadata gone")

        monkeypatch.setattr(index, "build_cards", broken)
        with pytest.raises(LookupError, match="metadata gone"):
            scout.load_authorized_cards(None)
