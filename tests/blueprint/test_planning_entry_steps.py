"""The planning entry's steps: argument checks, chart diversion, refresh, the one platform enumeration,
the projection inputs, the finishing steps and the size guard."""

import fractions
import json
import types

import pytest

from vexlor.query.services.planner import dataset_guidance
from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

CHART_QUESTION = "看图表 123e4567-e89b-12d3-a456-426614174000 的数据"
PLATFORM_QUESTION = "看上月亚马逊各店铺的销售额"
PLAIN_QUESTION = "上月退款产地的退款金额"
SPIED = ("_extract_chart_uuids", "_build_chart_query_contract", "_ensure_ready_adapter", "build_blueprint",
         "build_model_contract", "_auto_enum_platform_values", "_resolve_component_filters",
         "_attach_multi_currency_templates", "_attach_fallback_guidance")


class Untouchable:
    def __getattr__(self, name):
        raise AssertionError(f"adapter read: {name}")


def never(*args, **kwargs):
    raise AssertionError("callback called")


class Call:
    def __init__(self, name, args, kwargs, result):
        self.name, self.args, self.kwargs, self.result = name, args, kwargs, result


@pytest.fixture
def calls(bp, monkeypatch):
    """The entry's steps and the host's integrity stamp, each still doing its work, recorded in order."""
    log = []

    def spy(name, real):
        def wrapper(*args, **kwargs):
            call = Call(name, args, kwargs, None)
            log.append(call)
            call.result = real(*args, **kwargs)
            return call.result

        return wrapper

    for name in SPIED:
        monkeypatch.setattr(bp, name, spy(name, getattr(bp, name)))
    monkeypatch.setattr(bp, "plan_integrity", types.SimpleNamespace(attach=spy("attach", bp.plan_integrity.attach)))
    return log


def named(log, name):
    return [call for call in log if call.name == name]


def platform_enum(values):
    """An enumeration that answers `values` for the platform and nothing for any other field."""
    asked = []

    def enum_fn(table_id, field_name, *, limit):
        asked.append(field_name)
        if field_name != "platform_name":
            return []
        if isinstance(values, BaseException):
            raise values
        return values

    enum_fn.asked = asked
    return enum_fn


class Text(str):
    pass


# ---------------------------------------------------------------- arguments


@pytest.mark.parametrize(
    "kwargs, param, expected",
    [
        ({"query": None}, "query", "str"),
        ({"query": b"x"}, "query", "str"),
        ({"query": Text(CHART_QUESTION)}, "query", "str"),
        ({"rules": []}, "rules", "dict"),
        ({"rules": types.MappingProxyType({})}, "rules", "dict"),
        ({"top_n": "2"}, "top_n", "int"),
        ({"top_n": None}, "top_n", "int"),
        ({"top_n": [2]}, "top_n", "int"),
    ],
)
def test_arguments_are_checked_before_any_work(bp, calls, wrong_kind, kwargs, param, expected):
    arguments = {"query": CHART_QUESTION, "refresh_fn": never, "enum_fn": never, **kwargs}
    with pytest.raises(TypeError) as error:
        bp.build_model_blueprint(Untouchable(), **arguments)
    assert str(error.value) == wrong_kind(param, expected, kwargs[param])
    assert calls == []


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((Untouchable(),), {}),
        ((Untouchable(), PLAIN_QUESTION, (), None, never), {}),  # refresh_fn only by keyword
        ((Untouchable(), PLAIN_QUESTION), {"limit": 3}),
    ],
)
def test_call_shapes_the_entry_refuses(bp, calls, args, kwargs):
    with pytest.raises(TypeError, match="build_model_blueprint"):
        bp.build_model_blueprint(*args, **kwargs)
    assert calls == []


@pytest.mark.parametrize("top_n, planned_with", [(2.0, 2), (2.9, 2), (fractions.Fraction(5, 2), 2), (1, 1)])
def test_top_n_of_another_number_kind_plans_as_an_integer(bp, adapter, calls, top_n, planned_with):
    bp.build_model_blueprint(adapter, PLAIN_QUESTION, top_n=top_n)
    passed = named(calls, "build_blueprint")[0].kwargs["top_n"]
    assert passed == planned_with and type(passed) is int


# ---------------------------------------------------------------- chart diversion


def test_chart_question_touches_neither_metadata_nor_callbacks(bp, calls):
    contract = bp.build_model_blueprint(Untouchable(), CHART_QUESTION, refresh_fn=never, enum_fn=never)
    assert [call.name for call in calls] == ["_extract_chart_uuids", "_build_chart_query_contract"]
    assert contract is calls[1].result
    assert contract["query_mode"] == "chart_uuid"
    assert "fallback_catalog" not in contract["execution_ref"]


# ---------------------------------------------------------------- readiness and the refresh mark


def test_missing_metadata_without_refresh_projects_the_refresh_contract(bp, calls):
    contract = bp.build_model_blueprint(MetadataAdapter({}), PLAIN_QUESTION, enum_fn=never)
    internal = named(calls, "build_model_contract")[0].args[0]
    assert internal["next_action"] == "refresh_authorized_metadata"
    assert "upgrade_performed_this_call" not in internal
    assert contract["status"] == "blocked"
    assert contract["model_view"]["fallback_level"] == "L3_metadata_refresh"


def test_a_refresh_that_brings_nothing_is_still_marked(bp, calls):
    refreshes = []
    bp.build_model_blueprint(MetadataAdapter({}), PLATFORM_QUESTION, refresh_fn=lambda: refreshes.append(1))
    assert refreshes == [1]
    internal = named(calls, "build_model_contract")[0].args[0]
    assert internal["data_state"] == "missing"
    assert list(internal)[-1] == "upgrade_performed_this_call" and internal["upgrade_performed_this_call"] is True


def test_ready_metadata_is_never_refreshed(bp, adapter, calls):
    bp.build_model_blueprint(adapter, PLAIN_QUESTION, refresh_fn=never)
    assert named(calls, "build_blueprint")[0].kwargs["refresh_fn"] is None


def test_a_refreshed_plan_is_not_enumerated_and_every_step_uses_the_new_adapter(bp, calls, sample_payload):
    enum_fn = platform_enum(["Amazon SC", "Amazon VC"])
    given = MetadataAdapter({})
    bp.build_model_blueprint(given, PLATFORM_QUESTION, refresh_fn=lambda: sample_payload, enum_fn=enum_fn)
    plan_call, = named(calls, "build_blueprint")
    internal = plan_call.result
    assert internal["next_action"] == "query_platform_permission_enum"
    assert internal["upgrade_performed_this_call"] is True
    assert list(internal).index("upgrade_performed_this_call") == 4  # replaced in its place
    assert named(calls, "_auto_enum_platform_values") == [] and "platform_name" not in enum_fn.asked
    fresh = plan_call.args[0]
    assert isinstance(fresh, MetadataAdapter) and fresh is not given
    assert named(calls, "_resolve_component_filters")[0].kwargs == {"auto_enum": True, "adapter": fresh}


# ---------------------------------------------------------------- the one automatic platform enumeration


@pytest.mark.parametrize(
    "question, values, auto_enum, enumerated, told",
    [
        (PLATFORM_QUESTION, None, True, True, True),
        # The plan core reads an empty list as an account without platforms: blocked, nothing to enumerate.
        (PLATFORM_QUESTION, [], True, False, True),
        (PLATFORM_QUESTION, ["Amazon SC", "Amazon VC"], True, False, True),
        (PLATFORM_QUESTION, None, False, False, False),
        (PLATFORM_QUESTION, None, "yes", True, True),  # read by truth, passed on as a bool
        (PLATFORM_QUESTION, None, 0, False, False),
        (PLAIN_QUESTION, None, True, False, True),  # no platform to confirm
    ],
)
def test_enumeration_runs_only_under_its_conditions(bp, adapter, calls, question, values, auto_enum, enumerated, told):
    enum_fn = platform_enum(["Amazon SC", "Amazon VC"])
    contract = bp.build_model_blueprint(adapter, question, (), values, enum_fn=enum_fn, auto_enum=auto_enum)
    assert len(named(calls, "_auto_enum_platform_values")) == int(enumerated)
    assert len(named(calls, "build_blueprint")) == 1 + int(enumerated)
    assert ("platform_enum_source" in contract["execution_ref"]) is enumerated
    assert named(calls, "_resolve_component_filters")[0].kwargs["auto_enum"] is told


def test_an_empty_platform_list_does_not_hold_the_enumeration_back(bp, adapter, calls, monkeypatch):
    real = bp.build_blueprint

    def still_asking(*args, **kwargs):
        plan = real(*args, **kwargs)
        if not args[3]:
            plan["next_action"] = "query_platform_permission_enum"
        return plan

    monkeypatch.setattr(bp, "build_blueprint", still_asking)
    contract = bp.build_model_blueprint(adapter, PLATFORM_QUESTION, (), [], enum_fn=platform_enum(["Amazon SC"]))
    assert contract["execution_ref"]["platform_enum_source"] == "auto_enum_service"


def test_enumerated_values_plan_the_question_again(bp, adapter, calls):
    enum_fn = platform_enum(["Amazon", " Amazon ", "Shopify"])
    requested, rules = [], bp._load_rules_resource()
    contract = bp.build_model_blueprint(adapter, PLATFORM_QUESTION, requested, enum_fn=enum_fn, rules=rules, top_n=2)
    enumeration, = named(calls, "_auto_enum_platform_values")
    first_projection = named(calls, "build_model_contract")[0]
    assert enumeration.args == (enum_fn, first_projection.result["execution_ref"]["platform_component_table_id"])
    first, second = named(calls, "build_blueprint")
    assert second.args[:3] == first.args[:3] and second.args[2] is requested
    assert second.args[3] == ["Amazon", "Shopify"]
    assert second.kwargs == first.kwargs == {"rules": rules, "top_n": 2, "refresh_fn": None}
    one, two = named(calls, "build_model_contract")
    assert two.args[0] is second.result
    assert all(a is b for a, b in zip(one.args[1:], two.args[1:]))  # the inputs are not rebuilt
    assert contract is two.result
    execution = contract["execution_ref"]
    assert execution["platform_enum_source"] == "auto_enum_service"
    # Marked last on the new projection; only the later steps add after it.
    assert list(execution)[-2:] == ["platform_enum_source", "fallback_catalog"]
    assert enum_fn.asked.count("platform_name") == 1


def without_platform_table(bp, monkeypatch):
    real = bp.build_model_contract

    def build_model_contract(*args):
        contract = real(*args)
        del contract["execution_ref"]["platform_component_table_id"]
        return contract

    monkeypatch.setattr(bp, "build_model_contract", build_model_contract)


@pytest.mark.parametrize(
    "enum_fn, no_table",
    [
        (None, False),
        (platform_enum(RuntimeError("enumeration service down")), False),
        (platform_enum(["", "  "]), False),
        (platform_enum(["Amazon SC"]), True),
    ],
)
def test_enumeration_without_values_changes_nothing(bp, adapter, calls, monkeypatch, enum_fn, no_table):
    if no_table:
        without_platform_table(bp, monkeypatch)
    contract = bp.build_model_blueprint(adapter, PLATFORM_QUESTION, enum_fn=enum_fn)
    assert len(named(calls, "_auto_enum_platform_values")) == 1
    assert len(named(calls, "build_blueprint")) == 1
    assert "platform_enum_source" not in contract["execution_ref"]
    assert contract["model_view"]["next_action"] == "query_platform_permission_enum"
    assert named(calls, "_resolve_component_filters")[0].kwargs["auto_enum"] is True


# ---------------------------------------------------------------- projection inputs


FIELD_ROWS = [
    {"dataset_alias": "shop_sales", "field_name": "shop", "field_type": "dimension", "verbose_name": "店铺"},
    {"dataset_alias": "stock", "field_name": "s1", "field_type": "dimension", "verbose_name": ""},
    {"dataset_alias": "shop_sales", "field_name": "dt", "field_type": "dimension", "verbose_name": "日期"},
    {"dataset_alias": "shop_sales", "field_name": "shop2", "field_type": "dimension", "verbose_name": "店铺"},
    {"dataset_alias": "shop_sales", "field_name": "sales", "field_type": "metric", "verbose_name": "销售额"},
    {"dataset_alias": "shop_sales", "field_name": "orders", "verbose_name": "订单量"},  # no type: a metric
    {"dataset_alias": "stock", "field_name": "s2", "field_type": "metric"},
    {"field_name": "orphan", "field_type": "dimension", "verbose_name": "孤儿"},
]
DATASET_ROWS = [
    {"dataset_alias": "shop_sales", "description": "店铺销售明细", "dataset_name": "shop_sales"},
    {"dataset_alias": "stock", "description": "", "dataset_name": "库存快照"},
    {"dataset_alias": "nameless", "description": None},
    {"description": "无别名"},
    {"dataset_alias": "shop_sales", "description": "店铺销售（新）"},
]


class RowsAdapter:
    def __init__(self):
        self.reads = []

    def fields_rows(self):
        self.reads.append("fields")
        return [dict(row) for row in FIELD_ROWS]

    def datasets_rows(self):
        self.reads.append("datasets")
        return [dict(row) for row in DATASET_ROWS]


@pytest.fixture
def projection_inputs(bp, monkeypatch):
    """Runs the entry on a fixed internal plan and returns what the projection was given."""
    seen = {}
    compacted = []
    real_compact = bp.dataset_guidance._compact_field

    def compact_field(*args):
        compacted.append(args)
        return real_compact(*args)

    def build_model_contract(internal, query="", authorized_field_labels=None, dataset_names_zh=None,
                             dataset_summaries_zh=None):
        seen.update(labels=authorized_field_labels, names=dataset_names_zh, summaries=dataset_summaries_zh)
        return {"status": "clarify_required", "query_mode": "dataset_query"}

    monkeypatch.setattr(bp, "dataset_guidance", types.SimpleNamespace(_compact_field=compact_field))
    monkeypatch.setattr(bp, "build_model_contract", build_model_contract)

    def run(alias, data_state="ready"):
        adapter = RowsAdapter()
        internal = {"data_state": data_state, "next_action": "construct_query",
                    "selected_dataset_guidance": {"dataset": {"dataset_alias": alias}} if alias else None}
        monkeypatch.setattr(bp, "_ensure_ready_adapter", lambda given, refresh_fn: (given, True, False))
        monkeypatch.setattr(bp, "build_blueprint", lambda *args, **kwargs: internal)
        bp.build_model_blueprint(adapter, "销售额")
        return seen, compacted, adapter.reads

    return run


def compact(name):
    row = next(row for row in FIELD_ROWS if row["field_name"] == name)
    return dataset_guidance._compact_field(row, "authorized_query_label", "contract")


def test_projection_inputs_of_a_chosen_dataset(bp, projection_inputs):
    seen, compacted, reads = projection_inputs("shop_sales")
    assert reads == ["fields", "datasets"]
    assert list(seen["labels"]) == ["dimensions", "metrics"]
    assert seen["labels"]["dimensions"] == [compact(n) for n in ("shop", "dt", "shop2")]
    assert seen["labels"]["metrics"] == [compact(n) for n in ("sales", "orders")]
    assert all(args[1:] == ("authorized_query_label", "contract") for args in compacted) and len(compacted) == 5
    assert list(seen["names"].items()) == [("shop_sales", "店铺销售（新）"), ("stock", "库存快照")]
    assert list(seen["summaries"].items()) == [
        ("shop_sales", "3 个维度、2 个指标；代表字段：店铺、日期、销售额"),
        ("stock", "1 个维度、1 个指标"),
        ("", "1 个维度、0 个指标；代表字段：孤儿"),
    ]


def test_without_a_chosen_dataset_only_the_labels_stay_empty(bp, projection_inputs):
    seen, compacted, _ = projection_inputs(None)
    assert seen["labels"] == {"dimensions": [], "metrics": []} and compacted == []
    assert list(seen["names"]) == ["shop_sales", "stock"] and list(seen["summaries"]) == ["shop_sales", "stock", ""]


def test_metadata_that_is_not_ready_is_not_read(bp, projection_inputs):
    seen, compacted, reads = projection_inputs("shop_sales", data_state="missing")
    assert reads == [] and compacted == []
    assert seen == {"labels": {"dimensions": [], "metrics": []}, "names": {}, "summaries": {}}


# ---------------------------------------------------------------- finishing steps


@pytest.mark.parametrize(
    "question, enum_values, attached",
    [
        (PLAIN_QUESTION, [], True),
        (PLATFORM_QUESTION, [], True),  # planned, waiting for the manual enumeration
        ("部门为八部的本月销量", None, False),  # downgraded by its component filter
        ("沃尔玛SB广告花费", None, False),
        (PLATFORM_QUESTION, ["Walmart"], False),  # blocked: the platform is not authorized
        (CHART_QUESTION, None, False),
    ],
)
def test_integrity_stamp_only_on_planned_dataset_queries(bp, adapter, calls, sample_payload, question, enum_values,
                                                         attached):
    enum_fn = ComponentEnumerator(sample_payload) if enum_values is None else platform_enum(enum_values)
    contract = bp.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    stamps = named(calls, "attach")
    assert [call.args for call in stamps] == ([(contract,)] if attached else [])
    if attached:
        assert contract["status"] == "planned" and contract["query_mode"] == "dataset_query"


def test_steps_run_in_order_each_on_what_the_last_returned(bp, adapter, calls, monkeypatch):
    replacement = {"status": "planned", "query_mode": "dataset_query", "execution_ref": {}}
    real = bp._attach_multi_currency_templates
    monkeypatch.setattr(bp, "_attach_multi_currency_templates", lambda contract, query: real(contract, query) and replacement)
    contract = bp.build_model_blueprint(adapter, PLAIN_QUESTION)
    assert [call.name for call in calls] == [
        "_extract_chart_uuids", "_ensure_ready_adapter", "build_blueprint", "_ensure_ready_adapter",
        "build_model_contract", "_resolve_component_filters", "_attach_multi_currency_templates",
        "_attach_fallback_guidance", "attach",
    ]
    projected = named(calls, "build_model_contract")[0].result
    assert named(calls, "_resolve_component_filters")[0].args[:2] == (projected, PLAIN_QUESTION)
    assert named(calls, "_attach_fallback_guidance")[0].args == (replacement,)
    assert contract is replacement and named(calls, "attach")[0].args == (replacement,)


@pytest.mark.parametrize("where", ["refresh", "stamp", "platform_values"])
def test_failures_reach_the_caller(bp, adapter, monkeypatch, where):
    failure = LookupError("host failure")

    def fail(*args):
        raise failure

    if where == "refresh":
        with pytest.raises(LookupError) as error:
            bp.build_model_blueprint(MetadataAdapter({}), PLAIN_QUESTION, refresh_fn=fail)
        assert error.value is failure
    elif where == "stamp":
        monkeypatch.setattr(bp, "plan_integrity", types.SimpleNamespace(attach=fail))
        with pytest.raises(LookupError) as error:
            bp.build_model_blueprint(adapter, PLAIN_QUESTION)
        assert error.value is failure
    else:
        with pytest.raises(TypeError, match="^authorized_platform_values_must_be_strings$"):
            bp.build_model_blueprint(adapter, PLATFORM_QUESTION, (), ["Amazon SC", 7])


# ---------------------------------------------------------------- size guard on both exits


def compact_size(value):
    return len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))


def padding(size):
    """Text of exactly `size` UTF-8 bytes, mostly three-byte characters."""
    return "销" * (size // 3) + "x" * (size % 3)


@pytest.mark.parametrize("limit_delta, passes", [(0, True), (1, False)])
def test_size_guard_on_a_dataset_contract_counts_what_the_stamp_adds(bp, adapter, monkeypatch, limit_delta, passes):
    def attach(contract):
        contract["pad"] = ""
        contract["pad"] = padding(24000 + limit_delta - compact_size(contract))

    monkeypatch.setattr(bp, "plan_integrity", types.SimpleNamespace(attach=attach))
    if passes:
        assert compact_size(bp.build_model_blueprint(adapter, PLAIN_QUESTION)) == 24000
    else:
        with pytest.raises(RuntimeError, match="^blueprint_output_too_large$"):
            bp.build_model_blueprint(adapter, PLAIN_QUESTION)


@pytest.mark.parametrize("limit_delta, passes", [(0, True), (1, False)])
def test_size_guard_on_a_chart_contract(bp, monkeypatch, limit_delta, passes):
    chart = {"p": padding(24000 + limit_delta - compact_size({"p": ""}))}
    monkeypatch.setattr(bp, "_build_chart_query_contract", lambda query, ids: chart)
    if passes:
        assert bp.build_model_blueprint(Untouchable(), CHART_QUESTION) is chart
    else:
        with pytest.raises(RuntimeError, match="^blueprint_output_too_large$"):
            bp.build_model_blueprint(Untouchable(), CHART_QUESTION)
