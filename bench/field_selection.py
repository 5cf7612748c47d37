"""Field selection latency with overlapping labels and long questions.

Prints the median time of the field selection operations for guidance lists of growing size
(labels that contain one another, as 销售额 inside 广告销售额) and questions of growing length up
to the longest accepted (4096 characters), with the host's negation finder timed apart, and the
negation and swallowing tests on a question in which every label occurrence sits in its own
negated stretch, next to the all-pairs rule they replace. Run with
`PYTHONPATH=src .venv/bin/python bench/field_selection.py`.
"""

from __future__ import annotations

import random
import statistics
import time

from vexlor.query.services.planner import blueprint as bp
from vexlor.query.services.planner import time_scope

PREFIXES = ("", "广告", "自然", "退款")
BASES = ("销售额", "花费", "订单量", "点击量", "毛利")
SUFFIXES = ("", "(原币)", "占比")
DIMENSIONS = ("店", "店铺", "店铺名称", "站点", "国家", "国家代码", "渠道", "渠道SKU", "部门", "部门名称",
              "品牌", "品类", "日期", "统计日期", "月份", "广告类型", "ASIN", "父ASIN")


def labels(count: int, pool: list[str]) -> list[str]:
    out = []
    for i in range(count):
        base = pool[i % len(pool)]
        out.append(base if i < len(pool) else f"{base}{i // len(pool)}")
    return out


def guidance(fields: int) -> dict:
    metric_pool = [p + b + s for p in PREFIXES for b in BASES for s in SUFFIXES]
    dims = [{"field_name": f"d{i}", "verbose_name": v} for i, v in enumerate(labels(fields, list(DIMENSIONS)))]
    mets = [{"field_name": f"m{i}", "verbose_name": v} for i, v in enumerate(labels(fields, metric_pool))]
    return {"field_guidance": {"dimensions": dims, "metrics": mets, "date_fields": []}}


def question(length: int, seed: int = 1) -> str:
    rng = random.Random(seed)
    words = list(DIMENSIONS) + [b for b in BASES] + ["广告销售额", "销售额(原币)", "趋势"]
    pieces = ["按", "各", "看", "和", "，", "不含", "不要"]
    text = ""
    while len(text) < length:
        text += rng.choice(pieces) + rng.choice(words)
    return text[:length]


def median_ms(fn, *args, repeat: int = 15) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn(*args)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def all_pairs_negated(q: str, label: str, negated: list) -> bool:
    found, s = [], q.find(label)
    while s >= 0:
        found.append((s, s + len(label)))
        s = q.find(label, s + len(label))
    return bool(found) and all(any(a <= s and e <= b for a, b in negated) for s, e in found)


def main() -> None:
    print("operation medians in ms (host negated_spans timed apart)")
    print(f"{'fields':>6} {'chars':>5} {'selected':>9} {'ambiguous':>9} {'daily':>7} {'groups':>7} {'terms':>7} {'host neg':>8}")
    for fields in (12, 48, 96):
        g = guidance(fields)
        auth = {"dimensions": g["field_guidance"]["dimensions"], "metrics": g["field_guidance"]["metrics"]}
        for length in (32, 1024, 4096):
            q = question(length)
            normalized = bp._normalize(q)
            print(
                f"{fields:>6} {length:>5} "
                f"{median_ms(bp._selected_fields, g, q, auth):>9.2f} "
                f"{median_ms(bp._ambiguous_natural_field_labels, g, q):>9.2f} "
                f"{median_ms(bp._daily_grain_requested, q):>7.2f} "
                f"{median_ms(bp._unmatched_group_dimension_terms, q, auth['dimensions'], ['销售额']):>7.2f} "
                f"{median_ms(bp._requested_metric_terms, q):>7.2f} "
                f"{median_ms(time_scope.negated_spans, normalized):>8.2f}"
            )

    print("\nnegation and swallowing, every occurrence in its own negated stretch")
    print(f"{'occurrences':>11} {'negated':>8} {'all pairs':>9} {'swallowed':>9}")
    for n in (100, 400, 800):
        q = ("不加日期，" * n)[:4096]
        negated = time_scope.negated_spans(q)
        print(
            f"{n:>11} {median_ms(bp._label_is_negated, q, '日期', negated):>8.3f} "
            f"{median_ms(all_pairs_negated, q, '日期', negated, repeat=3):>9.2f} "
            f"{median_ms(bp._is_swallowed, '日', '日期', q):>9.3f}"
        )


if __name__ == "__main__":
    main()
