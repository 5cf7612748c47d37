"""Hand-built internal plans for the model contract tests.

One dataset, 店铺销售明细 (alias shop_sales, table t_shop), with the dimensions 店铺, 渠道 and 日期 (its
date field) and the metrics 销售额, 销售数量 and 总库存 (a snapshot metric). Plans are built the way
the plan core builds them: the selection, the guidance of the chosen dataset and the requested
platform scope, in the internal plan's key order.
"""

from __future__ import annotations

import copy
import types

REFERENCE_DATE = "2026-03-10"

ROWS = {
    "shop_name": ("店铺", "dimension", {}),
    "channel": ("渠道", "dimension", {}),
    "dt": ("日期", "dimension", {}),
    "sales_amount": ("销售额", "metric", {}),
    "order_qty": ("销售数量", "metric", {}),
    "stock_qty": ("总库存", "metric", {"is_snapshot": True, "aggregation_policy": "latest"}),
}
DIMENSIONS = ["shop_name", "channel", "dt"]
METRICS = ["sales_amount", "order_qty", "stock_qty"]


def record(name, source="catalog", label=None):
    """A field record as the guidance builder makes it."""
    verbose, _, flags = ROWS[name]
    return {
        "field_name": name,
        "verbose_name": verbose if label is None else label,
        "selection_source": source,
        "is_formula": False,
        "is_snapshot": bool(flags.get("is_snapshot")),
        "aggregation_policy": flags.get("aggregation_policy"),
    }


def authorized_labels(dimensions=DIMENSIONS, metrics=METRICS):
    return {
        "dimensions": [record(n, "authorized_query_label") for n in dimensions],
        "metrics": [record(n, "authorized_query_label") for n in metrics],
    }


def guidance(dimensions=DIMENSIONS, metrics=METRICS, *, date_fields=("dt",), status="ready", table_id="t_shop",
             unknown=(), default_filters=(), filter_fields=()):
    return {
        "guidance_status": status,
        "dataset": {
            "dataset_alias": "shop_sales",
            "dataset_name": "shop_sales",
            "table_id": table_id,
            "display_name_zh": "店铺销售明细",
            "dataset_category": "normal",
        },
        "field_guidance": {
            "dimensions": [d if isinstance(d, dict) else record(d) for d in dimensions],
            "metrics": [m if isinstance(m, dict) else record(m) for m in metrics],
            "date_fields": [record(n) for n in date_fields],
            "unknown_requested_fields": list(unknown),
        },
        "permission_scope": {"filter_fields": list(filter_fields)},
        "default_filters": list(default_filters),
    }


def candidate(alias="shop_sales", grain_coverage=None):
    return {
        "dataset_alias": alias,
        "dataset_name": alias,
        "dataset_category": "normal",
        "score": 9.0,
        "reasons": ["explicit_alias"],
        "grain_coverage": grain_coverage or {},
    }


def selection(*, status="candidate_ready", candidates=None, missing=(), recommendation=None):
    result = {
        "contract": "planner_contract_v2",
        "planner_status": status,
        "query_execution_allowed": False,
        "intent": {"domains": ["sales"]},
        "slots": {},
        "dataset_candidates": [candidate()] if candidates is None else candidates,
        "missing_information": list(missing),
        "next_action": "construct_query" if status == "candidate_ready" else "ask_user_for_clarification",
    }
    if recommendation is not None:
        result["default_dataset_recommendation"] = recommendation
    return result


def recommendation():
    return {"kind": "instant_comprehensive", "dataset_alias": "shop_sales", "confirmation_required": True}


def platform(*, requested=(), members=(), authorized=(), resolution=None, component=None, excluded=()):
    requires = bool(requested or excluded)
    return {
        "requested_slots": list(requested),
        "excluded_slots": list(excluded),
        "excluded_semantic_members": [],
        "semantic_members": list(members),
        "authorized_enum_values": list(authorized),
        "requires_permission_enum_validation": requires,
        "permission_field": "platform_name" if requires else "",
        "component_lookup": component,
        "enum_resolution": resolution
        or {
            "status": "not_applicable",
            "resolved_filter_values": [],
            "resolved_values_are_authorized": False,
            "resolved_semantic_members": [],
            "missing_semantic_members": [],
        },
        "authorization_rule": "resolve_only_from_current_account_component_enum" if requires else "not_applicable",
    }


def internal_plan(*, sel=None, guide=None, scope=None, next_action="construct_query", **overrides):
    plan = {
        "contract": "blueprint_contract_v1",
        "query_execution_allowed": False,
        "data_state": "ready",
        "metadata_source": "backend_query_metadata",
        "upgrade_performed_this_call": False,
        "metadata_fingerprint": "fp-1",
        "metadata_version": "",
        "selection": selection() if sel is None else sel,
        "selected_dataset_guidance": guidance() if guide is None else guide,
        "requested_platform_scope": platform() if scope is None else scope,
        "next_action": next_action,
    }
    plan.update(overrides)
    return plan


def refresh_contract():
    """The internal plan's variant when metadata stays missing."""
    return {
        "contract": "blueprint_contract_v1",
        "query_execution_allowed": False,
        "data_state": "missing",
        "metadata_version": "",
        "selection": None,
        "selected_dataset_guidance": None,
        "requested_platform_scope": None,
        "next_action": "refresh_authorized_metadata",
        "recovery_state": "refresh_failed",
        "recovery_command": "vexlor skills upgrade vex-dataset-query",
        "recovery_hint_zh": "自动刷新失败：手动执行 recovery_command 刷新后重跑本规划命令。",
    }


def fixed_clock(monkeypatch, bp, calls=None):
    """Questions are read on REFERENCE_DATE; `calls` (a list) records every parsed question."""
    host = bp.time_scope

    def parse(query):
        if calls is not None:
            calls.append(query)
        return host.parse(query, REFERENCE_DATE)

    monkeypatch.setattr(bp, "time_scope", types.SimpleNamespace(parse=parse, negated_spans=host.negated_spans))


def project(bp, plan, query, labels="default", names=None, summaries=None):
    """build_model_contract as the planning entry calls it."""
    if labels == "default":
        labels = authorized_labels()
    names = {"shop_sales": "店铺销售明细"} if names is None else names
    return bp.build_model_contract(plan, query=query, authorized_field_labels=labels, dataset_names_zh=names,
                                   dataset_summaries_zh=summaries if summaries is not None else {})


def copy_of(value):
    return copy.deepcopy(value)
