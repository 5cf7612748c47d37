"""The account's authorized values of its component datasets, answered as the enumeration service would.

A metadata payload may carry a ``component_values`` section: per component dataset alias, per field, the
list of values the account may filter by::

    "component_values": {"platform_enum_component": {"platform_name": ["Amazon SC", "Walmart"]}}

A ``ComponentEnumerator`` built from such a payload is the ``enum_fn`` of a planning call: it is asked
with a component table id, a field name and a row limit, finds the component dataset by its table id
and returns at most ``limit`` of that field's values. A table or field the section does not list has
no values.
"""

from __future__ import annotations

from typing import Any


class ComponentEnumerator:
    """Answers enumeration requests from a payload's ``component_values`` section."""

    def __init__(self, payload: dict[str, Any]) -> None:
        if not isinstance(payload, dict):
            raise TypeError(f"metadata payload must be an object, got {type(payload).__name__}")
        section = payload.get("component_values")
        if section is None:
            section = {}
        if not isinstance(section, dict):
            raise TypeError("metadata payload 'component_values' must be an object")
        aliases = {
            str(row.get("table_id")): row.get("dataset_alias")
            for row in payload.get("datasets") or ()
            if isinstance(row, dict) and row.get("table_id")
        }
        self._values: dict[tuple[str, str], list[str]] = {}
        for table_id, alias in aliases.items():
            fields = section.get(alias)
            if fields is None:
                continue
            if not isinstance(fields, dict):
                raise TypeError(f"component values of '{alias}' must be an object")
            for field_name, values in fields.items():
                if not isinstance(values, list):
                    raise TypeError(f"component values of '{alias}.{field_name}' must be a list")
                self._values[(table_id, field_name)] = list(values)

    def __call__(self, table_id: Any, field_name: str, *, limit: int) -> list[str]:
        values = self._values.get((str(table_id), field_name), [])
        return values[: max(limit, 0)]
