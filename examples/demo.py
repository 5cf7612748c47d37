"""Plans a few sample questions over the sample account and prints the results as JSON."""

from __future__ import annotations

import json
from importlib import resources
from pathlib import Path

from vexlor.query.services.planner import table_scout, term_lexicon
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SAMPLE_ACCOUNT = Path(__file__).with_name("sample_account.json")

TERM_QUESTIONS = (
    "看看上月各店铺的销量和毛利率",
    "本周销售情况怎么样",
    "按销售看广告费占比",
)

PLAN_QUESTIONS = (
    "用 sale_trend_set 看上月各店铺的销售额",
    "查看物控期初期末库存数据集的月末库存",
    "近7天亚马逊SP广告的花费和ACOS",
    "上周各ASIN的会话数和转化率",
    "本月销量",
    "查 custom_unknown_set 的数据",
)


def show(title: str, value: object) -> None:
    print(f"== {title}")
    print(json.dumps(value, ensure_ascii=False, indent=2))


def load_rules() -> dict:
    text = resources.files("vexlor.query.services.planner.resources").joinpath("intent_rules.json").read_text("utf-8")
    return json.loads(text)


def main() -> None:
    for question in TERM_QUESTIONS:
        show(
            f"术语: {question}",
            {
                "requested_canonical_fields": term_lexicon.requested_canonical_fields(question),
                "has_broad_sales_metric_intent": term_lexicon.has_broad_sales_metric_intent(question),
                "sales_person_dimension_requested": term_lexicon.sales_person_dimension_requested(question),
            },
        )

    adapter = MetadataAdapter(json.loads(SAMPLE_ACCOUNT.read_text("utf-8")))
    cards = table_scout.load_authorized_cards(adapter)
    rules = load_rules()
    for question in PLAN_QUESTIONS:
        show(f"选表: {question}", table_scout.plan_query(question, cards, rules))


if __name__ == "__main__":
    main()
