"""The command-line tool's version."""

from __future__ import annotations

from vexlor import config


def get_version() -> str:
    return config.__version__
