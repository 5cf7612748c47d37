"""The internal plan entry: one question and the account's metadata in, the internal plan out."""

import fractions
import json
import types

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

PLAN_KEYS = [
    "contract",
    "query_execution_allowed",
    "data_state",
    "metadata_source",
    "upgrade_performed_this_call",
    "metadata_fingerprint",
    "metadata_version",
    "selection",
    "selected_dataset_guidance",
    "requested_platform_scope",
    "next_action",
]


def compact_size(value):
    return len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))


# ---------------------------------------------------------------- the whole road on the sample account


def test_plan_for_a_ready_account(bp, adapter):
    plan = bp.build_blueprint(adapter, "亚马逊SC 近7天销售额")
    assert list(plan) == PLAN_KEYS
    assert plan["contract"] == "blueprint_contract_v1"
    assert plan["query_execution_allowed"] is False
    assert (plan["data_state"], plan["metadata_source"]) == ("ready", "backend_query_metadata")
    assert plan["upgrade_performed_this_call"] is False
    assert plan["metadata_fingerprint"] == adapter.fingerprint()
    assert plan["metadata_version"] == ""
    assert plan["selection"]["planner_status"] == "candidate_ready"
    guidance = plan["selected_dataset_guidance"]
    assert guidance["guidance_status"] == "ready"
    assert guidance["dataset"]["dataset_alias"] == plan["selection"]["dataset_candidates"][0]["dataset_alias"]
    scope = plan["requested_platform_scope"]
    assert scope["semantic_members"] == ["amazon_sc"]
    assert scope["component_lookup"] == {
        "guidance_status": "permission_enum_only",
        "field_name": "platform_name",
        "component_dataset_alias": "platform_enum_component",
        "component_table_id": "t_20001",
    }
    assert plan["next_action"] == "query_platform_permission_enum"


@pytest.mark.parametrize(
    "values, action, resolved",
    [
        (["Amazon SC", "Walmart", "Amazon VC"], "construct_query", ["Amazon SC"]),
        (["Walmart"], "block_platform_scope_not_authorized", []),
        ([], "block_platform_scope_not_authorized", []),
    ],
)
def test_second_pass_with_the_enumerated_platforms(bp, adapter, values, action, resolved):
    plan = bp.build_blueprint(adapter, "亚马逊SC 近7天销售额", (), values)
    assert plan["next_action"] == action
    assert plan["requested_platform_scope"]["enum_resolution"]["resolved_filter_values"] == resolved
    assert plan["requested_platform_scope"]["authorized_enum_values"] == values


def test_question_without_platform(bp, adapter):
    plan = bp.build_blueprint(adapter, "上月退款产地的退款金额")
    assert plan["selection"]["dataset_candidates"][0]["dataset_alias"] == "custom_refund_place_set"
    assert plan["requested_platform_scope"]["requires_permission_enum_validation"] is False
    assert plan["requested_platform_scope"]["component_lookup"] is None
    assert plan["next_action"] == "construct_query"


def test_selection_that_asks_for_clarification(bp, adapter):
    plan = bp.build_blueprint(adapter, "沃尔玛SB广告花费")
    assert plan["selection"]["planner_status"] == "clarify_required"
    assert plan["selected_dataset_guidance"] is None
    scope = plan["requested_platform_scope"]
    assert scope["requested_slots"] == ["walmart"]  # still derived
    assert scope["requires_permission_enum_validation"] is True and scope["component_lookup"] is None
    assert plan["next_action"] == "ask_user_for_clarification"


@pytest.fixture
def recording_planner(bp, monkeypatch):
    """The real selection planner, with its plan_query calls recorded."""
    real = bp.planner
    calls = []

    def plan_query(*args, **kwargs):
        calls.append(kwargs)
        return real.plan_query(*args, **kwargs)

    monkeypatch.setattr(
        bp,
        "planner",
        types.SimpleNamespace(load_authorized_cards=real.load_authorized_cards, plan_query=plan_query),
    )
    return calls


def test_recommended_default_dataset_needing_clarification_is_planned_again(bp, adapter, recording_planner):
    plan = bp.build_blueprint(adapter, "亚马逊SC 近7天销售额", ("no_such_field",))
    assert recording_planner == [{}, {"recommend_default_dataset": False}]
    assert "default_dataset_recommendation" not in plan["selection"]
    assert plan["selected_dataset_guidance"]["guidance_status"] == "clarify_required"
    assert plan["next_action"] == "ask_user_for_field_clarification"


def test_recommended_default_dataset_with_ready_guidance_is_kept(bp, adapter, recording_planner):
    plan = bp.build_blueprint(adapter, "亚马逊SC 近7天销售额")
    assert recording_planner == [{}]
    assert plan["selection"]["default_dataset_recommendation"]["confirmation_required"] is True


def test_refresh_makes_missing_metadata_ready(bp, sample_payload):
    refreshes = []
    plan = bp.build_blueprint(MetadataAdapter({}), "上月退款金额", refresh_fn=lambda: refreshes.append(1) or sample_payload)
    assert refreshes == [1]
    assert plan["data_state"] == "ready" and plan["upgrade_performed_this_call"] is True
    assert plan["metadata_fingerprint"] == MetadataAdapter(sample_payload).fingerprint()
    assert plan["metadata_fingerprint"] != MetadataAdapter({}).fingerprint()


def test_ready_metadata_never_refreshes(bp, adapter):
    def refresh():
        raise AssertionError("refresh_fn must not run")

    assert bp.build_blueprint(adapter, "上月退款金额", refresh_fn=refresh)["upgrade_performed_this_call"] is False


# ---------------------------------------------------------------- a stand-in host built per test


class FakeAdapter:
    def __init__(self, ready=True, name="fp"):
        self.ready, self.name, self.fingerprints = ready, name, 0

    def datasets_rows(self):
        return [{"dataset_alias": "sales_set"}] if self.ready else []

    def fields_rows(self):
        return [{"field_name": "price"}]

    def fingerprint(self):
        self.fingerprints += 1
        return {"digest": self.name}


def selection(status="candidate_ready", aliases=("sales_set",), **extra):
    result = {
        "contract": "planner_contract_v2",
        "planner_status": status,
        "slots": {},
        "dataset_candidates": [{"dataset_alias": alias} for alias in aliases],
        "missing_information": [],
    }
    result.update(extra)
    return result


class Host:
    """Selection planner, guidance builder and rule validation, answering from lists and recording calls."""

    def __init__(self, selections, guidances=()):
        self.selections, self.guidances = list(selections), list(guidances)
        self.plan_calls, self.guidance_calls, self.validated, self.events = [], [], [], []
        self.cards = [{"dataset_alias": "sales_set"}]

    # planner
    def load_authorized_cards(self, adapter):
        self.events.append("cards")
        return self.cards

    def plan_query(self, query, cards, rules, top_n=3, *, recommend_default_dataset=True):
        self.plan_calls.append((query, cards, rules, top_n, recommend_default_dataset))
        return self.selections.pop(0)

    # dataset_guidance
    def build_guidance(self, adapter, dataset_alias, **kwargs):
        self.guidance_calls.append((adapter, dataset_alias, kwargs))
        return self.guidances.pop(0)

    # schema
    def validate_rules(self, rules):
        self.validated.append(rules)
        return {"validated": rules}

    def extract_query_semantics(self, text, rules):
        return {}


@pytest.fixture
def host_for(bp, monkeypatch):
    def install(selections, guidances=()):
        host = Host(selections, guidances)
        for name in ("planner", "dataset_guidance", "schema"):
            monkeypatch.setattr(bp, name, host)
        return host

    return install


RULES = {"platform_scope": {"members": {}, "filter_values": {}}}


def test_plan_holds_the_very_objects_the_steps_returned(bp, host_for, monkeypatch):
    first = selection()
    guidance = {"guidance_status": "ready"}
    host = host_for([first], [guidance])
    scopes = []
    real_scope = bp._platform_scope

    def platform_scope(*args, **kwargs):
        scopes.append(real_scope(*args, **kwargs))
        return scopes[-1]

    monkeypatch.setattr(bp, "_platform_scope", platform_scope)
    requested = ["price"]
    adapter = FakeAdapter()
    plan = bp.build_blueprint(adapter, "销售额", requested, rules=RULES)
    assert plan["selection"] is first
    assert plan["selected_dataset_guidance"] is guidance
    assert plan["requested_platform_scope"] is scopes[0]
    assert plan["metadata_fingerprint"] == {"digest": "fp"} and adapter.fingerprints == 1
    (called_adapter, alias, kwargs), = host.guidance_calls
    assert called_adapter is adapter and alias == "sales_set"
    assert kwargs == {"query": "销售额", "requested_fields": requested}
    assert kwargs["requested_fields"] is requested
    assert plan["next_action"] == "construct_query"


def test_guidance_and_cards_use_the_refreshed_adapter(bp, host_for, monkeypatch):
    host = host_for([selection()], [{"guidance_status": "ready"}])
    fresh = FakeAdapter(name="fresh")
    cards_from = []
    host.load_authorized_cards = lambda adapter: cards_from.append(adapter) or host.cards
    monkeypatch.setattr(bp, "MetadataAdapter", lambda payload: fresh)
    plan = bp.build_blueprint(FakeAdapter(ready=False), "销售额", rules=RULES, refresh_fn=lambda: {"rows": 1})
    assert cards_from == [fresh] and host.guidance_calls[0][0] is fresh
    assert plan["metadata_fingerprint"] == {"digest": "fresh"}


@pytest.mark.parametrize(
    "second, second_guidance, guidance_calls",
    [
        (selection(aliases=("other_set",)), {"guidance_status": "ready"}, 2),
        (selection("clarify_required", aliases=()), None, 1),  # no guidance for a clarification
    ],
)
def test_replan_replaces_selection_and_guidance(bp, host_for, second, second_guidance, guidance_calls):
    first = selection(default_dataset_recommendation={"kind": "instant_comprehensive"})
    host = host_for([first, second], [{"guidance_status": "clarify_required"}, {"guidance_status": "ready"}])
    plan = bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES, top_n=2)
    assert [call[3:] for call in host.plan_calls] == [(2, True), (2, False)]
    assert host.plan_calls[0][:3] == host.plan_calls[1][:3]  # same question, cards and rules, nothing reloaded
    assert plan["selection"] is second
    assert plan["selected_dataset_guidance"] == second_guidance
    assert len(host.guidance_calls) == guidance_calls


@pytest.mark.parametrize(
    "recommendation, guidance",
    [
        ({"kind": "instant_comprehensive"}, {"guidance_status": "ready"}),
        ({}, {"guidance_status": "clarify_required"}),  # present but not truthy
        (None, {"guidance_status": "clarify_required"}),
        ({"kind": "instant_comprehensive"}, {}),
    ],
)
def test_no_replan(bp, host_for, recommendation, guidance):
    host = host_for([selection(default_dataset_recommendation=recommendation)], [guidance])
    bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)
    assert len(host.plan_calls) == 1


@pytest.mark.parametrize(
    "chosen",
    [selection("clarify_required"), selection(aliases=()), {"planner_status": "candidate_ready"}],
)
def test_no_guidance_without_a_chosen_dataset(bp, host_for, chosen):
    host = host_for([chosen])
    plan = bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)
    assert plan["selected_dataset_guidance"] is None and host.guidance_calls == []


@pytest.mark.parametrize("guidance", [[], "ready", 0])
def test_guidance_that_is_not_an_object(bp, host_for, guidance):
    host_for([selection()], [guidance])
    with pytest.raises(TypeError, match="guidance"):
        bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)


def test_builder_without_a_guidance_for_the_dataset(bp, host_for):
    host_for([selection()], [None])
    plan = bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)
    assert plan["selected_dataset_guidance"] is None and plan["next_action"] == "ask_user_for_clarification"


@pytest.mark.parametrize(
    "chosen, requires, looked_up",
    [
        (selection(), True, True),
        (selection(), 1, True),
        (selection(), False, False),
        (selection(aliases=()), True, False),
        (selection("clarify_required"), True, False),
    ],
)
def test_component_lookup_runs_only_for_a_chosen_dataset_that_needs_it(bp, host_for, monkeypatch, chosen, requires, looked_up):
    host_for([chosen], [{"guidance_status": "ready"}])
    events = []
    scope = {"requires_permission_enum_validation": requires, "component_lookup": None}
    located = {"guidance_status": "ready", "field_name": "platform_name"}
    monkeypatch.setattr(bp, "_platform_scope", lambda *args, **kwargs: scope)
    monkeypatch.setattr(bp, "_platform_component_lookup", lambda *args: events.append(("lookup", args[1:])) or located)
    monkeypatch.setattr(bp, "_next_action", lambda *args: events.append("next_action") or "custom_action")
    adapter = FakeAdapter()
    plan = bp.build_blueprint(adapter, "销售额", rules=RULES)
    assert plan["requested_platform_scope"] is scope
    assert scope["component_lookup"] == (located if looked_up else None)
    assert events == ([("lookup", ("sales_set", "销售额"))] if looked_up else []) + ["next_action"]
    assert plan["next_action"] == "custom_action"
    assert adapter.fingerprints == 1


def test_platform_scope_gets_the_rules_before_validation(bp, host_for, monkeypatch):
    host = host_for([selection()], [{"guidance_status": "ready"}])
    seen = []
    real_scope = bp._platform_scope

    def platform_scope(chosen, rules, values, *, query=""):
        seen.append((rules, values, query))
        return real_scope(chosen, rules, values, query=query)

    monkeypatch.setattr(bp, "_platform_scope", platform_scope)

    def unread():
        raise AssertionError("the packaged rules must not be read")

    monkeypatch.setattr(bp, "_load_rules_resource", unread)
    values = ["Amazon SC"]
    bp.build_blueprint(FakeAdapter(), "销售额", (), values, rules=RULES)
    assert host.validated == [RULES] and host.validated[0] is RULES
    assert host.plan_calls[0][2] == {"validated": RULES}
    assert seen == [(RULES, values, "销售额")] and seen[0][0] is RULES and seen[0][1] is values


def test_only_null_rules_select_the_packaged_resource(bp, host_for, monkeypatch):
    host = host_for([selection(aliases=())])
    packaged = {"platform_scope": {"members": {}}}
    monkeypatch.setattr(bp, "_load_rules_resource", lambda: packaged)
    bp.build_blueprint(FakeAdapter(), "销售额")
    assert host.validated == [packaged]


def test_empty_rules_are_used_unchanged(bp, adapter):
    with pytest.raises(ValueError, match="invalid_rules:domains"):  # the host's own validation
        bp.build_blueprint(adapter, "销售额", rules={})


@pytest.mark.parametrize("top_n, passed", [(3, 3), (1, 1), (2.9, 2), (fractions.Fraction(5, 2), 2), (7, 7)])
def test_top_n_reaches_the_planner_as_an_integer(bp, host_for, top_n, passed):
    host = host_for([selection(aliases=())])
    bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES, top_n=top_n)
    assert host.plan_calls[0][3] == passed and type(host.plan_calls[0][3]) is int


def test_top_n_default(bp, host_for):
    host = host_for([selection(aliases=())])
    bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)
    assert host.plan_calls[0][3] == 3


class Text(str):
    pass


@pytest.mark.parametrize(
    "kwargs, param, expected",
    [
        ({"query": None}, "query", "str"),
        ({"query": b"x"}, "query", "str"),
        ({"query": Text("x")}, "query", "str"),
        ({"rules": []}, "rules", "dict"),
        ({"rules": types.MappingProxyType({})}, "rules", "dict"),
        ({"top_n": "3"}, "top_n", "int"),
        ({"top_n": None}, "top_n", "int"),
        ({"top_n": [3]}, "top_n", "int"),
    ],
)
def test_argument_kinds(bp, wrong_kind, kwargs, param, expected):
    class Untouched:
        def __getattr__(self, name):
            raise AssertionError("the adapter must not be touched")

    arguments = {"query": "销售额", **kwargs}
    with pytest.raises(TypeError) as info:
        bp.build_blueprint(Untouched(), **arguments)
    assert str(info.value) == wrong_kind(param, expected, kwargs[param])


@pytest.mark.parametrize(
    "question, top_n, message",
    [("销" * 4097, 3, "query_too_long"), ("销售额", 0, "invalid_top_n")],
)
def test_selection_planner_errors_reach_the_caller(bp, adapter, question, top_n, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        bp.build_blueprint(adapter, question, top_n=top_n)


# ---------------------------------------------------------------- missing metadata


def test_missing_metadata_without_refresh_returns_the_refresh_contract(bp, host_for, monkeypatch):
    host = host_for([])
    monkeypatch.setattr(bp, "_load_rules_resource", lambda: pytest.fail("rules must not be read"))
    plan = bp.build_blueprint(FakeAdapter(ready=False), "销售额")
    assert plan == bp._refresh_contract("refresh_failed")
    assert host.events == [] and host.plan_calls == [] and host.validated == []


def test_refresh_that_yields_nothing_returns_the_refresh_contract(bp):
    calls = []
    plan = bp.build_blueprint(MetadataAdapter({}), "销售额", refresh_fn=lambda: calls.append(1))
    assert calls == [1]
    assert plan["data_state"] == "missing" and plan["next_action"] == "refresh_authorized_metadata"


def test_refresh_contract_is_not_size_guarded(bp, monkeypatch):
    big = {"contract": "blueprint_contract_v1", "pad": "销" * 30000}
    monkeypatch.setattr(bp, "_refresh_contract", lambda state="refresh_failed": big)
    assert bp.build_blueprint(FakeAdapter(ready=False), "销售额") is big


# ---------------------------------------------------------------- size guard


@pytest.mark.parametrize("extra, passes", [(0, True), (1, False)])
def test_size_boundary(bp, host_for, extra, passes):
    def plan_with(padding):
        host_for([selection("clarify_required", aliases=(), pad=padding)])
        return bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)

    base = compact_size(plan_with(""))
    room = bp.MAX_OUTPUT_BYTES - base + extra
    padding = "销" * (room // 3) + "x" * (room % 3)  # a Chinese character counts three bytes
    if passes:
        plan = plan_with(padding)
        assert compact_size(plan) == bp.MAX_OUTPUT_BYTES == 24000
    else:
        with pytest.raises(RuntimeError, match="^blueprint_output_too_large$"):
            plan_with(padding)


def test_unserialisable_host_value_reaches_the_caller(bp, host_for):
    host_for([selection("clarify_required", aliases=(), slots={"platform": []}, tags={"a"})])
    with pytest.raises(TypeError, match="set"):
        bp.build_blueprint(FakeAdapter(), "销售额", rules=RULES)


# ---------------------------------------------------------------- host failures


class HostFailure(Exception):
    pass


@pytest.mark.parametrize(
    "where", ["refresh", "validate_rules", "load_authorized_cards", "plan_query", "build_guidance", "fingerprint", "negated_spans"]
)
def test_host_failures_reach_the_caller_unchanged(bp, host_for, monkeypatch, where):
    error = HostFailure(where)

    def fail(*args, **kwargs):
        raise error

    host = host_for([selection()], [{"guidance_status": "ready"}])
    adapter = FakeAdapter(ready=where != "refresh")
    if where in ("validate_rules", "load_authorized_cards", "plan_query", "build_guidance"):
        setattr(host, where, fail)
    elif where == "fingerprint":
        adapter.fingerprint = fail
    elif where == "negated_spans":
        monkeypatch.setattr(bp, "time_scope", types.SimpleNamespace(negated_spans=fail))
    with pytest.raises(HostFailure) as info:
        bp.build_blueprint(adapter, "销售额", rules=RULES, refresh_fn=fail)
    assert info.value is error
