"""Markdown rendering of Amazon Rufus answers (stand-in for the host formatter)."""

from __future__ import annotations

import json
from typing import Any

# Keys given their own section; every other key is listed under "Details".
_SECTION_KEYS = ("question", "answer")
_HEADER_KEYS = ("asin", "report_path")


def _plain(value: Any) -> str:
    if isinstance(value, str):
        return value
    return json.dumps(value, ensure_ascii=False, default=str)


class AnswerReportFormatter:
    """Renders the answer data of one Rufus question as a readable report."""

    def format_data(self, data: dict[str, Any]) -> str:
        asin = data.get("asin")
        title = _plain(asin).strip() if asin else ""
        lines = [f"# Amazon Rufus answer: {title or 'UNKNOWN'}", ""]
        for key in _SECTION_KEYS:
            if key in data:
                lines += [f"## {key.capitalize()}", "", _plain(data[key]), ""]
        details = [k for k in data if k not in _SECTION_KEYS and k not in _HEADER_KEYS]
        if details:
            lines += ["## Details", ""]
            lines += [f"- **{key}**: {_plain(data[key])}" for key in details]
            lines.append("")
        if data.get("report_path"):
            lines += ["---", "", f"Report file: `{_plain(data['report_path'])}`", ""]
        return "\n".join(lines)
