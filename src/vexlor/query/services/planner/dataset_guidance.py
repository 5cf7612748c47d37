"""Guidance for querying one authorized dataset: which of its fields a question names.

Fields are picked by their Chinese labels occurring in the question (outside negated stretches),
by the names the caller requests explicitly, and by the stable business aliases of the term
lexicon (销量 finds order_qty when the dataset labels it 订单量). The rest of the dataset's fields
follow in metadata order, so that the first ones can be recommended when the question names none.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any

from vexlor.query.services.planner import term_lexicon

from . import time_scope, typed_schema_linking
from .metadata_adapter import MetadataAdapter
from .scoped_metadata_index import is_date_field

OUTPUT_MODES = ("compact", "full", "contract")
DEFAULT_MAX_DIMENSIONS = 8
DEFAULT_MAX_METRICS = 8

SOURCE_EXPLICIT = "explicit"
SOURCE_SEMANTIC_ALIAS = "semantic_alias"
SOURCE_QUERY_LABEL = "query_label"
SOURCE_CATALOG = "catalog"


def _compact_field(row: dict[str, Any], selection_source: str, mode: str = "compact") -> dict[str, Any]:
    """The field record of one field row; "full" adds the field's type and data type."""
    if not isinstance(row, dict):
        raise TypeError(f"Argument 'row' has incorrect type (expected dict, got {type(row).__name__})")
    if mode not in OUTPUT_MODES:
        raise ValueError(f"unknown_output_mode:{mode}")
    record: dict[str, Any] = {
        "field_name": str(row.get("field_name") or ""),
        "verbose_name": str(row.get("verbose_name") or ""),
        "selection_source": selection_source,
        "is_formula": bool(row.get("is_formula")),
        "is_snapshot": bool(row.get("is_snapshot")),
        "aggregation_policy": row.get("aggregation_policy"),
    }
    if mode == "full":
        record["field_type"] = row.get("field_type")
        record["data_type"] = row.get("data_type")
    return record


def _label_hits(rows: list[dict[str, Any]], normalized: str, negated: list[tuple[int, int]]) -> dict[int, int]:
    """Row index → offset of the first un-negated occurrence of the row's label in the question."""
    hits: dict[int, int] = {}
    for index, row in enumerate(rows):
        label = typed_schema_linking.normalize(row.get("verbose_name"))
        if not label:
            continue
        start = normalized.find(label)
        while start >= 0:
            end = start + len(label)
            if not any(s <= start and end <= e for s, e in negated):
                hits[index] = start
                break
            start = normalized.find(label, start + 1)
    return hits


def _requested_names(requested_fields: Any) -> list[str]:
    if requested_fields is None:
        return []
    if isinstance(requested_fields, (str, bytes)) or not isinstance(requested_fields, Iterable):
        raise TypeError("requested_fields must be a sequence of field names")
    names = [str(name).strip() for name in requested_fields]
    return [name for name in dict.fromkeys(names) if name]


def _named_metric_words(query: str) -> list[str]:
    """Metric words the question names, from the packaged rules and the lexicon's aliases."""
    normalized = typed_schema_linking.normalize(query)
    rules = typed_schema_linking.load_rules()
    words = [w for w in rules.get("metric_terms", ()) if typed_schema_linking.term_matches(w, normalized)]
    for terms in term_lexicon.FIELD_QUERY_TERMS.values():
        words.extend(t for t in terms if typed_schema_linking.term_matches(t, normalized))
    return list(dict.fromkeys(words))


def _ordered(
    rows: list[dict[str, Any]],
    explicit: dict[int, int],
    labelled: dict[int, int],
    aliased: list[int],
    limit: int,
    mode: str,
) -> list[dict[str, Any]]:
    order: list[tuple[int, str]] = []
    order += [(i, SOURCE_EXPLICIT) for i in sorted(explicit, key=explicit.__getitem__)]
    order += [(i, SOURCE_QUERY_LABEL) for i in sorted(labelled, key=lambda i: (labelled[i], i)) if i not in explicit]
    order += [(i, SOURCE_SEMANTIC_ALIAS) for i in aliased if i not in explicit and i not in labelled]
    taken = {i for i, _ in order}
    # Date fields come last among the rest: a recommendation of 日期 helps nobody.
    rest = [i for i in range(len(rows)) if i not in taken]
    rest.sort(key=lambda i: is_date_field(rows[i]))
    order += [(i, SOURCE_CATALOG) for i in rest]
    return [_compact_field(rows[i], source, mode) for i, source in order[:limit]]


def _filter_fields(adapter: MetadataAdapter, dataset_alias: str) -> list[dict[str, Any]]:
    tables = {row.get("dataset_alias"): row.get("table_id") for row in adapter.datasets_rows()}
    records = []
    for column in adapter.select_columns_of(dataset_alias):
        component = column.get("component_dataset_alias") or ""
        table_id = tables.get(component) or "" if component else ""
        available = bool(component and table_id)
        records.append(
            {
                "field_name": str(column.get("column_name") or ""),
                "verbose_name": str(column.get("verbose_name") or ""),
                "component_status": "component_available" if available else "component_missing",
                "component_dataset_alias": component,
                "component_table_id": table_id,
                "explicit_filter_allowed": bool(column.get("explicit_filter_allowed", available)) and available,
            }
        )
    return records


def build_guidance(
    adapter: MetadataAdapter,
    dataset_alias: str,
    *,
    query: str = "",
    requested_fields: Iterable[str] | None = (),
    output_mode: str = "compact",
    max_dimensions: int = DEFAULT_MAX_DIMENSIONS,
    max_metrics: int = DEFAULT_MAX_METRICS,
) -> dict[str, Any] | None:
    """The guidance of one dataset for a question, or None when the account has no such dataset.

    guidance_status is "permission_enum_only" for a permission-enumeration component dataset,
    "clarify_required" when a requested field is unknown or the question names a metric of which
    the dataset has none, and "ready" otherwise.
    """
    if not isinstance(dataset_alias, str):
        raise TypeError(f"Argument 'dataset_alias' has incorrect type (expected str, got {type(dataset_alias).__name__})")
    if not isinstance(query, str):
        raise TypeError(f"Argument 'query' has incorrect type (expected str, got {type(query).__name__})")
    if output_mode not in OUTPUT_MODES:
        raise ValueError(f"unknown_output_mode:{output_mode}")
    for name, value in (("max_dimensions", max_dimensions), ("max_metrics", max_metrics)):
        if isinstance(value, bool) or not isinstance(value, int) or value < 0:
            raise ValueError(f"invalid_{name}")
    dataset = adapter.dataset_row(dataset_alias)
    if dataset is None:
        return None
    requested = _requested_names(requested_fields)
    rows = adapter.fields_of(dataset_alias)
    normalized = typed_schema_linking.normalize(query)
    negated = time_scope.negated_spans(normalized)

    dimensions = [row for row in rows if row.get("field_type") == "dimension"]
    metrics = [row for row in rows if row.get("field_type") != "dimension"]

    def explicit_hits(group: list[dict[str, Any]]) -> dict[int, int]:
        hits: dict[int, int] = {}
        for position, name in enumerate(requested):
            folded = typed_schema_linking.normalize(name)
            for index, row in enumerate(group):
                if index not in hits and (
                    row.get("field_name") == name or typed_schema_linking.normalize(row.get("verbose_name")) == folded
                ):
                    hits[index] = position
        return hits

    canonical = term_lexicon.requested_canonical_fields(query) if normalized else {}
    aliased_metrics = [i for i, row in enumerate(metrics) if row.get("field_name") in canonical]

    explicit_dimensions, explicit_metrics = explicit_hits(dimensions), explicit_hits(metrics)
    found = {dimensions[i].get("field_name") for i in explicit_dimensions} | {
        metrics[i].get("field_name") for i in explicit_metrics
    }
    folded_labels = {typed_schema_linking.normalize(row.get("verbose_name")) for row in rows}
    unknown = [
        name for name in requested if name not in found and typed_schema_linking.normalize(name) not in folded_labels
    ]
    labelled_dimensions = _label_hits(dimensions, normalized, negated)
    labelled_metrics = _label_hits(metrics, normalized, negated)

    if dataset.get("dataset_category") == "query_component":
        status = "permission_enum_only"
    elif unknown:
        status = "clarify_required"
    elif not (explicit_metrics or labelled_metrics or aliased_metrics) and _named_metric_words(query):
        status = "clarify_required"
    else:
        status = "ready"

    return {
        "guidance_status": status,
        "dataset": {
            "dataset_alias": dataset_alias,
            "dataset_name": dataset.get("dataset_name") or dataset_alias,
            "table_id": dataset.get("table_id") or "",
            "display_name_zh": dataset.get("description") or dataset.get("dataset_name") or dataset_alias,
            "dataset_category": dataset.get("dataset_category") or "normal",
        },
        "field_guidance": {
            "dimensions": _ordered(dimensions, explicit_dimensions, labelled_dimensions, [], max_dimensions, output_mode),
            "metrics": _ordered(metrics, explicit_metrics, labelled_metrics, aliased_metrics, max_metrics, output_mode),
            "date_fields": [_compact_field(row, SOURCE_CATALOG, output_mode) for row in rows if is_date_field(row)],
            "unknown_requested_fields": unknown,
        },
        "permission_scope": {"filter_fields": _filter_fields(adapter, dataset_alias)},
        "default_filters": [dict(entry) for entry in dataset.get("default_filters") or () if isinstance(entry, dict)],
    }
