"""Platform scope: requested and negated platforms, their semantic members and enumeration resolution."""

import types

import pytest

MUST_BE_STRINGS = "authorized_platform_values_must_be_strings"

# Amazon stands for both of its marketplaces; a value that names both is ambiguous.
RULES = {
    "platform_scope": {
        "members": {"amazon": ["amazon_sc", "amazon_vc"], "amazon_vc": ["amazon_vc"], "walmart": ["walmart"]},
        "filter_values": {"amazon_sc": ["Amazon SC", "亚马逊SC"], "amazon_vc": ["Amazon VC"], "walmart": ["Walmart"]},
    }
}


@pytest.fixture(scope="module")
def packaged_rules(bp):
    return bp._load_rules_resource()


def selection(*platforms):
    return {"planner_status": "candidate_ready", "slots": {"platform": list(platforms)} if platforms else {}}


def test_question_without_platform(bp, packaged_rules):
    record = bp._platform_scope(selection(), packaged_rules, None, query="上月退款金额")
    assert record == {
        "requested_slots": [],
        "excluded_slots": [],
        "excluded_semantic_members": [],
        "semantic_members": [],
        "authorized_enum_values": [],
        "requires_permission_enum_validation": False,
        "permission_field": "",
        "component_lookup": None,
        "enum_resolution": {
            "status": "not_applicable",
            "resolved_filter_values": [],
            "resolved_values_are_authorized": False,
            "resolved_semantic_members": [],
            "missing_semantic_members": [],
        },
        "authorization_rule": "not_applicable",
    }
    assert list(record) == [
        "requested_slots",
        "excluded_slots",
        "excluded_semantic_members",
        "semantic_members",
        "authorized_enum_values",
        "requires_permission_enum_validation",
        "permission_field",
        "component_lookup",
        "enum_resolution",
        "authorization_rule",
    ]
    assert list(record["enum_resolution"]) == [
        "status",
        "resolved_filter_values",
        "resolved_values_are_authorized",
        "resolved_semantic_members",
        "missing_semantic_members",
    ]


def test_negated_marketplace_is_taken_out_of_the_request(bp, packaged_rules):
    record = bp._platform_scope(
        selection("amazon", "amazon_vc"), packaged_rules, None, query="不要VC，看亚马逊本月销售额"
    )
    assert record["requested_slots"] == ["amazon"]  # a value both requested and negated is only excluded
    assert record["excluded_slots"] == ["amazon_vc"]
    assert record["excluded_semantic_members"] == ["amazon_vc"]
    assert record["semantic_members"] == ["amazon_sc"]
    assert record["requires_permission_enum_validation"] is True
    assert record["permission_field"] == "platform_name"
    assert record["authorization_rule"] == "resolve_only_from_current_account_component_enum"
    assert record["enum_resolution"]["status"] == "required"
    assert record["enum_resolution"]["missing_semantic_members"] == ["amazon_sc"]


def test_question_that_only_excludes_a_platform(bp, packaged_rules):
    record = bp._platform_scope(selection(), packaged_rules, None, query="除了亚马逊以外的销售额")
    assert record["requested_slots"] == [] and record["excluded_slots"] == ["amazon"]
    assert record["excluded_semantic_members"] == ["amazon_sc", "amazon_vc"]  # sorted
    assert record["semantic_members"] == []
    assert record["requires_permission_enum_validation"] is True
    assert record["enum_resolution"]["status"] == "not_applicable"


def test_platform_without_members_expands_to_nothing(bp):
    record = bp._platform_scope(selection("shopify", "shopify"), RULES, ["Shopify"], query="独立站销售额")
    assert record["requested_slots"] == ["shopify", "shopify"]  # duplicates kept
    assert record["semantic_members"] == []
    assert record["requires_permission_enum_validation"] is True
    assert record["enum_resolution"]["status"] == "not_applicable"


@pytest.mark.parametrize("platform", ["amazon", ("amazon",), None, {"amazon": 1}])
def test_platform_slot_that_is_not_a_list_reads_as_empty(bp, platform):
    record = bp._platform_scope({"slots": {"platform": platform}}, RULES, None, query="")
    assert record["requested_slots"] == [] and record["semantic_members"] == []


def test_members_follow_request_order_then_rules_order(bp):
    record = bp._platform_scope(selection("walmart", "amazon", "amazon_vc"), RULES, None, query="")
    assert record["semantic_members"] == ["walmart", "amazon_sc", "amazon_vc"]


@pytest.mark.parametrize(
    "values, enum_values",
    [
        (None, []),
        ([], []),
        ("", []),
        ([" Amazon SC ", "", "  ", "Amazon SC", 7], ["Amazon SC", "Amazon SC", "7"]),
        ("ab", ["a", "b"]),  # accepted without members: only shown, as text
    ],
)
def test_authorized_enum_values_without_members(bp, values, enum_values):
    record = bp._platform_scope(selection(), RULES, values, query="")
    assert record["authorized_enum_values"] == enum_values
    assert record["enum_resolution"]["status"] == "not_applicable"


@pytest.mark.parametrize(
    "negated, stretches",
    [
        ([(0, 2)], ["不要"]),
        ([(None, 2)], ["不要"]),
        ([(2, None)], ["VC看沃尔玛"]),
        ([(-3, None)], ["看沃尔玛"[-3:]]),
        ([(4, 2)], [""]),
        ([(0, 999)], ["不要VC看沃尔玛"]),
        ([[0, 1], iter((1, 2))], ["不", "要"]),
    ],
)
def test_negated_stretches_are_sliced_like_the_host(bp, monkeypatch, negated, stretches):
    seen = []
    monkeypatch.setattr(bp, "time_scope", types.SimpleNamespace(negated_spans=lambda text: negated))

    def extract(text, rules):
        seen.append(text)
        return {"slots": {"platform": ("walmart",)}}  # any iterable of values

    monkeypatch.setattr(bp, "schema", types.SimpleNamespace(extract_query_semantics=extract))
    record = bp._platform_scope(selection("walmart"), RULES, None, query="不要VC看沃尔玛")
    assert seen == stretches
    assert record["excluded_slots"] == ["walmart"] and record["requested_slots"] == []


def test_negation_reader_gets_the_question_unchanged(bp, monkeypatch):
    seen = []
    monkeypatch.setattr(bp, "time_scope", types.SimpleNamespace(negated_spans=lambda text: seen.append(text) or []))
    bp._platform_scope(selection(), RULES, None, query=" Ａmazon ")
    assert seen == [" Ａmazon "]


def test_semantic_extraction_without_slots_excludes_nothing(bp, monkeypatch):
    monkeypatch.setattr(bp, "time_scope", types.SimpleNamespace(negated_spans=lambda text: [(0, 1)]))
    monkeypatch.setattr(bp, "schema", types.SimpleNamespace(extract_query_semantics=lambda text, rules: {}))
    assert bp._platform_scope(selection("amazon"), RULES, None, query="x")["excluded_slots"] == []


def test_rules_without_members_fail_whatever_the_question(bp):
    with pytest.raises(KeyError, match="members"):
        bp._platform_scope(selection(), {"platform_scope": {}}, None, query="")
    with pytest.raises(KeyError, match="platform_scope"):
        bp._platform_scope(selection(), {}, None, query="")


def test_missing_filter_values_fail_only_when_values_must_resolve(bp):
    rules = {"platform_scope": {"members": RULES["platform_scope"]["members"]}}
    assert bp._platform_scope(selection("amazon"), rules, None, query="")["enum_resolution"]["status"] == "required"
    with pytest.raises(KeyError, match="filter_values"):
        bp._platform_scope(selection("amazon"), rules, ["Amazon SC"], query="")


@pytest.mark.parametrize(
    "args, param, expected",
    [
        ((None, RULES, None), "selection", "dict"),
        (([], RULES, None), "selection", "dict"),
        ((selection(), None, None), "rules", "dict"),
        ((selection(), types.MappingProxyType(RULES), None), "rules", "dict"),
    ],
)
def test_platform_scope_argument_kinds(bp, wrong_kind, args, param, expected):
    with pytest.raises(TypeError) as info:
        bp._platform_scope(*args, query="")
    assert str(info.value) == wrong_kind(param, expected, args[0] if param == "selection" else args[1])


@pytest.mark.parametrize("query", [None, b"x", 1])
def test_platform_scope_query_must_be_text(bp, wrong_kind, query):
    with pytest.raises(TypeError) as info:
        bp._platform_scope(selection(), RULES, None, query=query)
    assert str(info.value) == wrong_kind("query", "str", query)


def test_platform_scope_query_defaults_to_empty(bp):
    assert bp._platform_scope(selection("walmart"), RULES, None)["requested_slots"] == ["walmart"]


def resolve(bp, values, members=("amazon_sc", "amazon_vc"), rules=RULES):
    return bp._resolve_platform_enum(list(members), values, rules)


def test_null_values_require_the_enumeration_and_an_empty_list_authorizes_nothing(bp):
    members = ["amazon_sc", "amazon_vc"]
    required = bp._resolve_platform_enum(members, None, RULES)
    assert required == {
        "status": "required",
        "resolved_filter_values": [],
        "resolved_values_are_authorized": False,
        "resolved_semantic_members": [],
        "missing_semantic_members": members,
    }
    assert required["missing_semantic_members"] is not members
    assert resolve(bp, [])["status"] == "no_authorized_overlap"
    assert resolve(bp, [])["ambiguous_values"] == []


def test_resolved_values_keep_the_enumeration_spelling(bp):
    record = resolve(bp, ["  amazon  sc ", "Amazon SC", "Walmart", "amazon sc"])
    assert record == {
        "status": "resolved",
        "resolved_filter_values": ["amazon  sc", "Amazon SC", "amazon sc"],
        "resolved_values_are_authorized": True,
        "resolved_semantic_members": ["amazon_sc"],
        "missing_semantic_members": ["amazon_vc"],
        "ambiguous_values": [],
    }


def test_blank_padded_duplicates_resolve_once(bp):
    record = resolve(bp, ["Amazon VC", " Amazon VC", "亚马逊 SC"])
    assert record["resolved_filter_values"] == ["Amazon VC", "亚马逊 SC"]
    assert record["resolved_semantic_members"] == ["amazon_sc", "amazon_vc"]  # semantic member order
    assert record["missing_semantic_members"] == []


def test_no_value_hits_a_requested_member(bp):
    record = resolve(bp, ["Walmart", "eBay"])
    assert record["status"] == "no_authorized_overlap"
    assert record["missing_semantic_members"] == ["amazon_sc", "amazon_vc"]
    assert record["resolved_filter_values"] == [] and record["resolved_values_are_authorized"] is False


def test_a_value_of_two_members_makes_the_resolution_ambiguous(bp):
    rules = {"platform_scope": {"filter_values": {"amazon_sc": ["Amazon", "Amazon SC"], "amazon_vc": ["AMAZON"]}}}
    record = resolve(bp, ["Amazon SC", "amazon"], rules=rules)
    assert record == {
        "status": "ambiguous",
        "resolved_filter_values": [],
        "resolved_values_are_authorized": False,
        "resolved_semantic_members": [],
        "missing_semantic_members": ["amazon_vc"],  # amazon_sc was hit by a single-member value
        "ambiguous_values": ["amazon"],
    }


@pytest.mark.parametrize("values", ["Amazon SC", b"Amazon SC", ["Amazon SC", ""], ["  "], ["Amazon SC", 1], [None]])
def test_values_of_the_wrong_form(bp, values):
    with pytest.raises(TypeError) as info:
        resolve(bp, values)
    assert str(info.value) == MUST_BE_STRINGS
    with pytest.raises(TypeError) as info:
        bp._platform_scope(selection("amazon"), RULES, values, query="")
    assert str(info.value) == MUST_BE_STRINGS


def test_values_that_cannot_be_iterated_fail_before_the_string_check(bp):
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        bp._platform_scope(selection("amazon"), RULES, 5, query="")


def test_resolution_without_members(bp):
    for members in ([], None):
        record = bp._resolve_platform_enum(members, "not even a list", {})
        assert record["status"] == "not_applicable" and "ambiguous_values" not in record


def test_resolution_rules_must_be_a_dict(bp, wrong_kind):
    with pytest.raises(TypeError) as info:
        bp._resolve_platform_enum(["amazon_sc"], None, [])
    assert str(info.value) == wrong_kind("rules", "dict", [])


def test_replaced_normal_form_is_seen(bp, monkeypatch):
    monkeypatch.setattr(bp, "_normalize_enum", lambda value: "same")
    assert resolve(bp, ["anything"])["status"] == "ambiguous"
