import types

import pytest

RULES = {"platform_scope": {"members": {"amazon": ["sc", "vc"]}}}

# Labels whose order differs from the order of the values they stand for.
VALUE_LABELS = {
    "day": "日", "week": "周", "month": "月",
    "sc": "亚马逊SC", "vc": "亚马逊VC", "walmart": "沃尔玛", "amazon": "亚马逊",
    "sp": "SP广告", "sd": "SD广告", "year_x": "年",
}
SLOT_LABELS = {"grain": "数据粒度", "platform": "平台", "ad_type": "广告类型"}


@pytest.fixture
def labels(scout, monkeypatch):
    calls = []

    def slot_label(name):
        calls.append(("slot_label", name))
        return SLOT_LABELS[name]

    def slot_value_label(rules, name, value):
        calls.append(("slot_value_label", name, value))
        assert rules is RULES
        return VALUE_LABELS[value]

    monkeypatch.setattr(scout, "schema", types.SimpleNamespace(slot_label=slot_label, slot_value_label=slot_value_label))
    return calls


def profile(alias="x_set", slots=None, modes=None):
    return {"card": {"dataset_alias": alias}, "domains": set(), "slots": slots or {}, "slot_modes": modes or {}}


WIDE = profile(
    slots={
        "grain": {"day", "week", "month"},
        "platform": {"amazon", "walmart"},
        "ad_type": {"sp", "sd"},
    },
    modes={"grain": "fixed", "platform": "fixed", "ad_type": "filterable"},
)


def detail(slot, requested, surplus):
    return {"slot_label_zh": SLOT_LABELS[slot], "requested_zh": requested, "surplus_zh": surplus}


class TestExtraSlotTerms:
    @pytest.mark.parametrize(
        "reading, expected",
        [
            ({}, {}),
            # Values sort by their own text: day < month < week.
            ({"grain": {"day"}}, {"grain": detail("grain", ["日"], ["月", "周"])}),
            ({"grain": {"week", "day"}}, {"grain": detail("grain", ["日", "周"], ["月"])}),
            ({"grain": set()}, {"grain": detail("grain", [], ["日", "月", "周"])}),
            ({"grain": {"day", "week", "month"}}, {}),
            # A requested value the dataset lacks is listed but plays no part in the surplus.
            ({"grain": {"day", "year_x"}}, {"grain": detail("grain", ["日", "年"], ["月", "周"])}),
            # Groups compare in member form and are listed as requested.
            ({"platform": {"amazon"}}, {"platform": detail("platform", ["亚马逊"], ["沃尔玛"])}),
            ({"platform": {"vc"}}, {"platform": detail("platform", ["亚马逊VC"], ["亚马逊SC", "沃尔玛"])}),
            ({"platform": {"amazon", "walmart"}}, {}),
            # Filterable slots and slots the dataset lacks never appear.
            ({"ad_type": {"sp"}}, {}),
            ({"country": {"us"}}, {}),
            (
                {"platform": {"walmart"}, "grain": {"month"}},
                {
                    "platform": detail("platform", ["沃尔玛"], ["亚马逊SC", "亚马逊VC"]),
                    "grain": detail("grain", ["月"], ["日", "周"]),
                },
            ),
        ],
    )
    def test_cases(self, scout, labels, reading, expected):
        got = scout._extra_slot_terms(WIDE, reading, RULES)
        assert got == expected
        assert list(got) == list(expected)
        for entry in got.values():
            assert list(entry) == ["slot_label_zh", "requested_zh", "surplus_zh"]

    def test_labels_are_asked_slot_first(self, scout, labels):
        scout._extra_slot_terms(WIDE, {"grain": {"week"}}, RULES)
        assert labels == [
            ("slot_label", "grain"),
            ("slot_value_label", "grain", "week"),
            ("slot_value_label", "grain", "day"),
            ("slot_value_label", "grain", "month"),
        ]

    @pytest.mark.parametrize(
        "p",
        [
            {"card": {}, "domains": set()},
            {"card": {}, "slots": None, "slot_modes": {"grain": "fixed"}},
            {"card": {}, "slots": {"grain": {"day", "week"}}},
            {"card": {}, "slots": {"grain": {"day", "week"}}, "slot_modes": None},
            profile(slots={"grain": {"day", "week"}}, modes={"grain": "Fixed"}),
            profile(slots={"grain": {"day", "week"}}, modes={"grain": "unknown"}),
        ],
    )
    def test_no_fixed_slot_no_entry(self, scout, labels, p):
        assert scout._extra_slot_terms(p, {"grain": {"day"}}, RULES) == {}

    def test_reading_values_must_be_sets(self, scout, labels):
        with pytest.raises(TypeError):
            scout._extra_slot_terms(WIDE, {"grain": ["day"]}, RULES)


class TestAttachSlotCoverage:
    def attach(self, scout, candidates, masked, raw, profiles=(WIDE,)):
        out = scout._attach_slot_coverage(candidates, list(profiles), [masked, raw], RULES)
        assert out is candidates
        return candidates

    def test_raw_reading_fills_an_empty_masked_one(self, scout, labels):
        [c] = self.attach(scout, [{"dataset_alias": "x_set"}], {}, {"grain": {"day"}})
        assert c["grain_coverage"] == {"grain": detail("grain", ["日"], ["月", "周"])}

    @pytest.mark.parametrize(
        "masked, raw, winner",
        [
            # More surplus wins, the whole detail with it.
            ({"grain": {"day", "week"}}, {"grain": {"day"}}, detail("grain", ["日"], ["月", "周"])),
            # On a tie the earlier reading stays.
            ({"grain": {"day", "week"}}, {"grain": {"month", "week"}}, detail("grain", ["日", "周"], ["月"])),
            ({"grain": {"day"}}, {"grain": {"day", "month"}}, detail("grain", ["日"], ["月", "周"])),
        ],
    )
    def test_the_reading_that_discloses_more(self, scout, labels, masked, raw, winner):
        [c] = self.attach(scout, [{"dataset_alias": "x_set"}], masked, raw)
        assert c["grain_coverage"] == {"grain": winner}

    def test_slots_keep_the_order_first_met(self, scout, labels):
        masked = {"grain": {"month"}}
        raw = {"platform": {"walmart"}, "grain": {"day"}}
        [c] = self.attach(scout, [{"dataset_alias": "x_set"}], masked, raw)
        assert list(c["grain_coverage"]) == ["grain", "platform"]
        assert c["grain_coverage"]["grain"]["requested_zh"] == ["月"]

    def test_candidates_change_in_place(self, scout, labels):
        narrow = profile("n_set", slots={"grain": {"day"}}, modes={"grain": "fixed"})
        first = {"dataset_alias": "x_set", "score": 80, "grain_coverage": "stale", "reasons": []}
        second = {"dataset_alias": "n_set", "score": 80}
        orphan = {"dataset_alias": "zz_set", "score": 80}
        no_alias = {"score": 80}
        self.attach(scout, [first, second, orphan, no_alias], {"grain": {"day"}}, {}, profiles=(WIDE, narrow))
        assert list(first) == ["dataset_alias", "score", "grain_coverage", "reasons"]
        assert first["grain_coverage"] == {"grain": detail("grain", ["日"], ["月", "周"])}
        assert list(second) == ["dataset_alias", "score", "grain_coverage"]
        assert second["grain_coverage"] == {}
        assert orphan == {"dataset_alias": "zz_set", "score": 80}
        assert no_alias == {"score": 80}

    def test_later_profile_of_an_alias_wins(self, scout, labels):
        narrow = profile("x_set", slots={"grain": {"day"}}, modes={"grain": "fixed"})
        [c] = self.attach(scout, [{"dataset_alias": "x_set"}], {"grain": {"day"}}, {}, profiles=(WIDE, narrow))
        assert c["grain_coverage"] == {}

    def test_goes_through_the_module(self, scout, monkeypatch):
        seen = []
        monkeypatch.setattr(scout, "_extra_slot_terms", lambda p, reading, r: seen.append(reading) or {})
        readings = [{"a": set()}, {"b": set()}, {"c": set()}]
        scout._attach_slot_coverage([{"dataset_alias": "x_set"}], [WIDE], readings, RULES)
        assert seen == readings

    def test_profile_without_alias(self, scout):
        with pytest.raises(KeyError):
            scout._attach_slot_coverage([], [{"card": {}}], [], RULES)


class TestRawSlotReading:
    def test_sets_in_the_order_given(self, scout, fake_host):
        fake_host.semantics = {"domains": ["sales"], "slots": {"platform": ["vc", "sc", "vc"], "grain": ("day",)}}
        reading = scout._raw_slot_reading("看vc和sc按日", RULES)
        assert reading == {"platform": {"vc", "sc"}, "grain": {"day"}}
        assert list(reading) == ["platform", "grain"]
        assert all(type(values) is set for values in reading.values())
        assert fake_host.called("extract_query_semantics") == [("看vc和sc按日", RULES)]

    def test_semantics_without_slots(self, scout, fake_host):
        fake_host.semantics = {"domains": []}
        with pytest.raises(KeyError):
            scout._raw_slot_reading("q", RULES)
