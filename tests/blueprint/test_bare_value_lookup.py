import json

import pytest

RULES = {
    "domains": {"sales": {"terms": ["销售额", " GMV "]}, "broken": "not an object"},
    "slots": {
        "platform": {"amazon": {"label_zh": "亚马逊", "terms": ["亚马逊", "Amazon", ""]}, "odd": ["x"]},
        "grain": "not an object",
    },
    "filter_fields": {"platform": ["平台", "platform_name"], "empty": []},
    "metric_terms": ["不读这里"],
}
CHANNELS = ["栖禾-美国", "栖禾-加拿大"]


@pytest.fixture
def rules(bp, monkeypatch):
    monkeypatch.setattr(bp, "_load_rules_resource", lambda: RULES)
    return RULES


@pytest.fixture
def norm(bp):
    return bp._normalize_component_value


def test_generic_terms_come_from_three_sections(bp, rules):
    assert bp._generic_slot_terms() == {"销售额", "gmv", "亚马逊", "amazon", "平台", "platform_name"}


@pytest.mark.parametrize(
    "failure",
    [OSError("missing"), FileNotFoundError("gone"), ValueError("bad"), json.JSONDecodeError("x", "", 0),
     UnicodeDecodeError("utf-8", b"\xff", 0, 1, "bad")],
    ids=type,
)
def test_unreadable_rules_give_no_generic_terms(bp, monkeypatch, failure):
    def broken():
        raise failure

    monkeypatch.setattr(bp, "_load_rules_resource", broken)
    assert bp._generic_slot_terms() == set()
    # every head hit counts then
    assert bp._reverse_lookup_component_matches("查亚马逊的销量", ["亚马逊-二组"], bp._normalize_component_value) == (
        ["亚马逊-二组"],
        "base",
    )


@pytest.mark.parametrize(
    "document, error",
    [(["not", "an", "object"], TypeError), ({"slots": ["x"]}, TypeError), ({"domains": "x"}, TypeError)],
)
def test_malformed_rules_reach_the_caller(bp, monkeypatch, document, error):
    monkeypatch.setattr(bp, "_load_rules_resource", lambda: document)
    with pytest.raises(error):
        bp._generic_slot_terms()


def test_other_rule_failures_are_not_absorbed(bp, monkeypatch):
    def broken():
        raise KeyError("resources")

    monkeypatch.setattr(bp, "_load_rules_resource", broken)
    with pytest.raises(KeyError):
        bp._generic_slot_terms()


@pytest.mark.parametrize(
    "query, values, expected",
    [
        ("查栖禾的销售额", CHANNELS, (CHANNELS, "base")),
        ("查栖禾-加拿大和栖禾-美国的销售额", CHANNELS, (CHANNELS, "exact")),
        ("查栖禾-加拿大的销售额", CHANNELS, (["栖禾-加拿大"], "exact")),
        ("查栖禾-US的销量", ["栖禾-us"], (["栖禾-us"], "exact")),
        ("查美国的销量", CHANNELS, ([], "")),
        ("查a的销量", ["A-美国"], ([], "")),
        ("查栖禾的销量", ["栖禾旗舰"], ([], "")),
        ("查 的销量", ["  ", "\u3000"], ([], "")),
        ("查亚马逊的销量", ["亚马逊-二组"], ([], "")),
        ("查亚马逊-二组的销量", ["亚马逊-二组"], (["亚马逊-二组"], "exact")),
        ("查栖禾的销量", [], ([], "")),
        ("查栖禾-美国的销量", ["栖禾-美国", "栖禾-美国", "栖禾-加拿大"], (["栖禾-美国"], "exact")),
        ("查栖禾的销量", ["栖禾-美国", "栖禾-美国"], (["栖禾-美国"], "base")),
    ],
)
def test_reverse_lookup(bp, rules, norm, query, values, expected):
    assert bp._reverse_lookup_component_matches(query, values, norm) == expected
    assert bp._reverse_lookup_component_values(query, values, norm) == expected[0]


BRANDS = ["NovaHome", "Nova", "栖禾-美国", "Q7", "Nova-US"]


@pytest.mark.parametrize(
    "query, expected",
    [
        # a Latin letter or digit that continues a value on a side it ends in a letter or digit
        ("查NovaKids的销量", ([], "")),
        ("查novakids的销量", ([], "")),
        ("查NovaHome的销量", (["NovaHome"], "exact")),
        ("查Nova和NovaHome的销量", (["NovaHome", "Nova"], "exact")),
        ("查Ｎｏｖａ的销量", (["Nova"], "exact")),
        ("查2Nova的销量", ([], "")),
        ("查Nova-2的销量", (["Nova"], "exact")),
        ("查Q7的销量", (["Q7"], "exact")),
        ("查Q70的销量", ([], "")),
        ("查Q7x和Q7的销量", (["Q7"], "exact")),
        ("查Nové的销量", ([], "")),
        # Chinese on either side never continues a value
        ("查栖禾-美国的销量", (["栖禾-美国"], "exact")),
        ("查Nova站的销量", (["Nova"], "exact")),
    ],
)
def test_values_are_written_whole(bp, rules, norm, query, expected):
    assert bp._reverse_lookup_component_matches(query, BRANDS, norm) == expected


def test_reverse_lookup_uses_the_given_normal_form(bp, rules):
    def spaceless(value):
        return value.replace(" ", "").lower()

    assert bp._reverse_lookup_component_matches("查 九 部 的销量", ["九部"], spaceless) == (["九部"], "exact")


def test_rules_are_read_at_every_lookup(bp, monkeypatch, norm):
    reads = []
    monkeypatch.setattr(bp, "_load_rules_resource", lambda: reads.append(1) or {})
    bp._reverse_lookup_component_matches("查栖禾", CHANNELS, norm)
    bp._reverse_lookup_component_matches("查栖禾", CHANNELS, norm)
    assert len(reads) == 2


@pytest.mark.parametrize(
    "values, expected",
    [
        ([], ""),
        (CHANNELS, "栖禾"),
        (["栖禾-美国"], "栖禾-美国"),
        (["甲组", "乙组"], "甲组"),
        (["栖禾_美国", "栖禾_加拿大"], "栖禾"),
        (["栖禾 美国", "栖禾 加拿大", "栖禾-英国"], "栖禾"),
        (["--a", "--b"], "--a"),
        ([12, 13], "1"),
    ],
)
def test_shared_prefix(bp, values, expected):
    assert bp._shared_prefix(values) == expected


COUNTRY = {"field_name": "country_name", "label_zh": "国家", "known_values": ("美国", "加拿大", "英国", "日本", "韩国")}


@pytest.mark.parametrize(
    "spec, query, consumed, expected",
    [
        (COUNTRY, "查日本站的销售额", set(), "日本"),
        (COUNTRY, "查英国的销售额", set(), ""),
        (COUNTRY, "对比韩国和日本", set(), "日本"),
        (COUNTRY, "查栖禾-加拿大的销售额", {"栖禾-加拿大"}, ""),
        (COUNTRY, "按加拿大元计价的日本销售额", {"加拿大元"}, "日本"),
        # a claimed text hides a value only where it is written
        (COUNTRY, "查加拿大站的销售额，用加拿大元", {"加拿大元"}, "加拿大"),
        (COUNTRY, "查栖禾-加拿大和加拿大站的销售额", {"栖禾-加拿大"}, "加拿大"),
        (COUNTRY, "查加拿大站的销售额", {"栖禾-加拿大"}, "加拿大"),
        (COUNTRY, "查加拿大站的销售额", {"加拿大"}, ""),
        ({"field_name": "channel_name"}, "查日本站", set(), ""),
    ],
)
def test_named_but_unauthorized_value(bp, norm, spec, query, consumed, expected):
    assert bp._mentioned_known_value(spec, query, ["美国", "英国"], norm, consumed) == expected


def test_large_value_lists(bp, rules, norm):
    stores = [f"栖禾店{i:05d}-美国" for i in range(20000)]
    query = "查栖禾店00042-美国、栖禾店19999-美国和栖禾店07777的销量"
    assert bp._reverse_lookup_component_matches(query, stores, norm) == (
        ["栖禾店00042-美国", "栖禾店19999-美国"],
        "exact",
    )
    assert bp._reverse_lookup_component_matches("查栖禾店07777", stores, norm) == (["栖禾店07777-美国"], "base")
    assert bp._shared_prefix(stores) == "栖禾店"
