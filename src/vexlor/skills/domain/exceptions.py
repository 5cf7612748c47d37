"""Errors of the skills services and their JSON-ready form."""

from __future__ import annotations

from typing import Any


class SkillError(Exception):
    """Base of the skills services' own errors."""


class SkillRemoteError(SkillError):
    """A marketplace request or a download that did not succeed."""

    def __init__(self, message: str, *, endpoint: str | None = None,
                 status_code: int | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.endpoint = endpoint
        self.status_code = status_code


def error_to_dict(error: BaseException) -> dict[str, Any]:
    """The error record a command result carries: type name and message first."""
    record: dict[str, Any] = {"type": type(error).__name__, "message": str(error)}
    if isinstance(error, SkillRemoteError):
        if error.endpoint is not None:
            record["endpoint"] = error.endpoint
        if error.status_code is not None:
            record["status_code"] = error.status_code
    return record
