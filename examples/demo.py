"""Plans questions end to end over an account's metadata and prints the planning contracts.

Without arguments it plans a set of sample questions over the sample account (examples/sample_account.json).
For each question it prints the model view first, as lines an operator can read, then the rest of the
contract (answer contract and execution reference) as JSON. The account's component values (the
payload's "component_values" section) answer the enumeration requests, so platform, store (channel),
department and country filters resolve as they would for a real account.
"""

from __future__ import annotations

import argparse
import json
import sys
from pathlib import Path
from typing import Any

from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SAMPLE_ACCOUNT = Path(__file__).with_name("sample_account.json")

SAMPLE_QUESTIONS = (
    "看上月亚马逊各店铺的销售额",
    "上月澜岸-德国和栖禾-英国的销量",
    "部门为3部的本月销量和毛利率",
    "本月日本站销售额，分别按美元和日元",
    "用 sale_trend_set 看近30天各店铺的销售额趋势",
    "部门为八部的本月销量",
    "沃尔玛SB广告花费",
    "看图表 123e4567-e89b-12d3-a456-426614174000 的数据",
)


def readable(value: Any) -> str:
    if isinstance(value, list) and all(isinstance(item, str) for item in value):
        return "、".join(value) if value else "（无）"
    if isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False)
    return str(value)


def heading(question: str) -> str:
    return f"== {question if len(question) <= 80 else question[:80] + '…'}"


def show(question: str, contract: dict) -> None:
    print(heading(question))
    print(f"status {contract['status']} · {contract['query_mode']} · metadata {contract['data_state']}")
    for key, value in contract["model_view"].items():
        print(f"  {key}: {readable(value)}")
    rest = {key: contract[key] for key in ("answer_contract", "execution_ref")}
    print(json.dumps(rest, ensure_ascii=False, indent=2))
    print()


def load_payload(path: Path) -> dict:
    try:
        payload = json.loads(path.read_text("utf-8"))
    except (OSError, ValueError) as error:
        raise SystemExit(f"cannot read metadata file {path}: {error}")
    if not isinstance(payload, dict):
        raise SystemExit(f"metadata file {path} must hold a JSON object")
    return payload


def main() -> int:
    parser = argparse.ArgumentParser(
        description="Plans questions over an account's metadata and prints the planning contracts.",
        epilog="Example: PYTHONPATH=src .venv/bin/python examples/demo.py --metadata my_account.json '上月各店铺的销售额'",
    )
    parser.add_argument("questions", nargs="*", metavar="QUESTION",
                        help="questions to plan (default: the sample questions)")
    parser.add_argument("--metadata", type=Path, default=SAMPLE_ACCOUNT, metavar="FILE",
                        help="metadata payload (JSON: datasets, fields, select_columns and optional "
                             "component_values); default: examples/sample_account.json")
    args = parser.parse_args()

    payload = load_payload(args.metadata)
    adapter = MetadataAdapter(payload)
    enum_fn = ComponentEnumerator(payload)
    failed = False
    for question in args.questions or SAMPLE_QUESTIONS:
        try:
            contract = blueprint.build_model_blueprint(adapter, question, enum_fn=enum_fn)
        except (TypeError, ValueError, RuntimeError) as error:
            print(f"{heading(question)}\n  error: {error}\n")
            failed = True
            continue
        show(question, contract)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
