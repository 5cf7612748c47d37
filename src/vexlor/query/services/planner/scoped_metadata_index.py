"""Dataset cards of the account's authorized datasets, built from the metadata adapter.

A card carries the dataset's identity and texts and, per kind of field, the Chinese labels and
technical names of its fields, so that both 销量 and order_qty can be matched against it.
"""

from __future__ import annotations

from typing import Any

from .metadata_adapter import MetadataAdapter

DATE_DATA_TYPES = frozenset({"date", "datetime", "timestamp"})


def is_date_field(row: dict[str, Any]) -> bool:
    return row.get("field_type") == "dimension" and str(row.get("data_type") or "").lower() in DATE_DATA_TYPES


def _terms(rows: list[dict[str, Any]], name_key: str) -> list[str]:
    """Label then technical name of each row, first occurrence kept, blanks left out."""
    seen: dict[str, None] = {}
    for row in rows:
        for value in (row.get("verbose_name"), row.get(name_key)):
            if isinstance(value, str) and value.strip():
                seen.setdefault(value, None)
    return list(seen)


def _text(value: Any) -> str:
    return value if isinstance(value, str) else ""


def build_cards(adapter: MetadataAdapter) -> list[dict[str, Any]]:
    """One card per dataset row, in row order."""
    fields = adapter.fields_rows()
    select_columns = adapter.select_columns_rows()
    cards: list[dict[str, Any]] = []
    for row in adapter.datasets_rows():
        alias = row.get("dataset_alias")
        own_fields = [f for f in fields if f.get("dataset_alias") == alias]
        dates = [f for f in own_fields if is_date_field(f)]
        dimensions = [f for f in own_fields if f.get("field_type") == "dimension" and not is_date_field(f)]
        metrics = [f for f in own_fields if f.get("field_type") != "dimension"]
        columns = [c for c in select_columns if c.get("current_dataset_alias") == alias]
        default_filters = [f for f in row.get("default_filters") or () if isinstance(f, dict)]
        cards.append(
            {
                "dataset_alias": alias,
                "dataset_name": row.get("dataset_name") or alias,
                "dataset_category": row.get("dataset_category") or "normal",
                "description": _text(row.get("description")),
                "remarks": _text(row.get("remarks")),
                "table_id": row.get("table_id"),
                "dimension_terms": _terms(dimensions, "field_name"),
                "metric_terms": _terms(metrics, "field_name"),
                "filter_terms": _terms(default_filters, "field_name"),
                "date_terms": _terms(dates, "field_name"),
                "select_column_terms": _terms(columns, "column_name"),
            }
        )
    return cards
