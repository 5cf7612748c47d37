"""Integrity stamp of a runnable planning contract.

The agent runs the query template it is handed; the stamp lets the query service tell a template
that left the planner unchanged from one that was edited on the way.
"""

from __future__ import annotations

import hashlib
import json
from typing import Any

SCHEME = "sha256:compact-json-sorted-keys"


def _digest(value: Any) -> str:
    body = json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":"), default=str)
    return hashlib.sha256(body.encode("utf-8")).hexdigest()


def attach(contract: dict[str, Any]) -> None:
    """Write `execution_ref.integrity` into a contract that carries a query template.

    A contract without `execution_ref` or without a template is left as it is.
    """
    if not isinstance(contract, dict):
        raise TypeError(f"Argument 'contract' has incorrect type (expected dict, got {type(contract).__name__})")
    execution = contract.get("execution_ref")
    if not isinstance(execution, dict):
        return
    template = execution.get("query_template")
    if not isinstance(template, dict):
        return
    execution["integrity"] = {
        "scheme": SCHEME,
        "dataset_alias": execution.get("dataset_alias"),
        "query_template_digest": _digest(template),
    }
