"""The account's authorized metadata, in the shape of the backend's query-metadata response.

A payload is a JSON object with three row lists:

- ``datasets``: ``dataset_alias``, ``dataset_name``, ``dataset_category`` ("normal" or
  "query_component"), ``description`` (the Chinese name), ``remarks``, ``table_id`` and optional
  ``default_filters`` (``field_name``, ``verbose_name``, ``filter_config``);
- ``fields``: ``dataset_alias``, ``field_name``, ``field_type`` ("dimension" or "metric"),
  ``verbose_name`` (the Chinese label), ``data_type``, ``is_formula``, ``is_snapshot``,
  ``aggregation_policy``;
- ``select_columns``: ``current_dataset_alias``, ``column_name``, ``component_dataset_alias``,
  ``verbose_name``, ``explicit_filter_allowed``: the filter columns of a dataset and the component
  dataset that enumerates their authorized values.

and an optional ``metadata_version``.
"""

from __future__ import annotations

import hashlib
import json
from typing import Any

ROW_KEYS = ("datasets", "fields", "select_columns")


def _rows(payload: dict[str, Any], key: str) -> list[dict[str, Any]]:
    rows = payload.get(key)
    if rows is None:
        return []
    if not isinstance(rows, list):
        raise TypeError(f"metadata payload '{key}' must be a list, got {type(rows).__name__}")
    for index, row in enumerate(rows):
        if not isinstance(row, dict):
            raise TypeError(f"metadata payload '{key}[{index}]' must be an object, got {type(row).__name__}")
    return rows


class MetadataAdapter:
    """Read-only view of one metadata payload.

    The rows are copied when the adapter is built and again when they are handed out, so neither
    the payload's owner nor a caller can change what the next reader sees.
    """

    def __init__(self, payload: dict[str, Any] | None = None) -> None:
        if payload is None:
            payload = {}
        if not isinstance(payload, dict):
            raise TypeError(f"metadata payload must be an object, got {type(payload).__name__}")
        self._datasets = [dict(row) for row in _rows(payload, "datasets")]
        self._fields = [dict(row) for row in _rows(payload, "fields")]
        self._select_columns = [dict(row) for row in _rows(payload, "select_columns")]
        version = payload.get("metadata_version")
        self.metadata_version = version if isinstance(version, str) else ""

    def datasets_rows(self) -> list[dict[str, Any]]:
        return [dict(row) for row in self._datasets]

    def fields_rows(self) -> list[dict[str, Any]]:
        return [dict(row) for row in self._fields]

    def select_columns_rows(self) -> list[dict[str, Any]]:
        return [dict(row) for row in self._select_columns]

    def dataset_row(self, dataset_alias: str) -> dict[str, Any] | None:
        """The row of one dataset, or None when the account has no such dataset."""
        for row in self._datasets:
            if row.get("dataset_alias") == dataset_alias:
                return dict(row)
        return None

    def fields_of(self, dataset_alias: str) -> list[dict[str, Any]]:
        return [dict(row) for row in self._fields if row.get("dataset_alias") == dataset_alias]

    def select_columns_of(self, dataset_alias: str) -> list[dict[str, Any]]:
        return [dict(row) for row in self._select_columns if row.get("current_dataset_alias") == dataset_alias]

    def fingerprint(self) -> str:
        """A digest of the rows that identifies this metadata; equal rows give equal digests."""
        body = json.dumps(
            [self._datasets, self._fields, self._select_columns],
            ensure_ascii=False,
            sort_keys=True,
            separators=(",", ":"),
            default=str,
        )
        return "sha256:" + hashlib.sha256(body.encode("utf-8")).hexdigest()[:32]
