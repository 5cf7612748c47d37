"""Dataset selection latency on synthetic accounts of growing size.

Prints, per account size, the median and worst time of one plan_query call over a set of
questions (short ones and one of the longest accepted length), so that growth with the number of
datasets and with the question length shows. Run with `make bench`.
"""

from __future__ import annotations

import json
import statistics
import time
from importlib import resources

from vexlor.query.services.planner import table_scout
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

METRICS = ("销售额", "销量", "毛利", "广告花费", "点击量", "曝光量", "退款金额", "可售库存", "会话数", "转化率")
DIMENSIONS = ("平台", "店铺", "国家", "部门", "ASIN", "公司SKU", "渠道SKU", "广告类型", "品牌", "站点")


def synthetic_account(datasets: int, fields_per_dataset: int = 24) -> dict:
    rows, fields = [], []
    for i in range(datasets):
        alias = f"custom_synthetic_{i}_set"
        rows.append(
            {
                "dataset_alias": alias,
                "dataset_name": alias,
                "dataset_category": "normal",
                "description": f"合成业务数据集{i}号",
                "remarks": "按平台、店铺统计的销售与广告指标，日粒度。",
                "table_id": f"t_{i}",
            }
        )
        fields.append({"dataset_alias": alias, "field_name": "stat_date", "field_type": "dimension",
                       "verbose_name": "日期", "data_type": "date"})
        for j in range(fields_per_dataset - 1):
            pool, kind = (METRICS, "metric") if j % 2 else (DIMENSIONS, "dimension")
            label = pool[(i + j) % len(pool)] + ("" if j < len(pool) else str(j))
            fields.append({"dataset_alias": alias, "field_name": f"f_{j}", "field_type": kind,
                           "verbose_name": label, "data_type": "number" if kind == "metric" else "string"})
    return {"datasets": rows, "fields": fields, "select_columns": []}


def questions() -> list[str]:
    long_question = ("近30天亚马逊各店铺SP广告的花费、销售额和ACOS，按周看趋势，不含测试店铺。" * 200)[:4096]
    return [
        "本月销量",
        "近7天亚马逊SP广告的花费和ACOS",
        "用 custom_synthetic_3_set 看上月各店铺的销售额",
        "合成业务数据集7号的毛利",
        long_question,
    ]


def main() -> None:
    rules = json.loads(
        resources.files("vexlor.query.services.planner.resources").joinpath("intent_rules.json").read_text("utf-8")
    )
    print(f"{'datasets':>8} {'median ms':>10} {'worst ms':>10}")
    for size in (10, 100, 300):
        cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(size)))
        timings = []
        for question in questions():
            for _ in range(3):
                start = time.perf_counter()
                table_scout.plan_query(question, cards, rules)
                timings.append((time.perf_counter() - start) * 1000)
        print(f"{size:>8} {statistics.median(timings):>10.2f} {max(timings):>10.2f}")


if __name__ == "__main__":
    main()
