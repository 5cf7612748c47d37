"""Dataset selection latency on synthetic accounts of growing size.

The planner runs over a small fake host whose callbacks are cheap Python: the stand-in's own answers
for each card and each question, worked out once before timing. Per account size the time of one
`plan_query` is split into the host's callbacks, the calls of the sibling module term_lexicon, and
the module's own time: the calls of one plan are recorded once and replayed on their own, and the
module's own time is the rest. The growth of the own time from 100 to 200 datasets shows whether the
planner stays linear. Run with `make bench`.
"""

from __future__ import annotations

import argparse
import json
import statistics
import time
import types
from importlib import resources

from vexlor.query.services.planner import table_scout
from vexlor.query.services.planner import typed_schema_linking as schema
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

METRICS = ("销售额", "销量", "毛利", "广告花费", "点击量", "曝光量", "退款金额", "可售库存", "会话数", "转化率")
DIMENSIONS = ("平台", "店铺", "国家", "部门", "ASIN", "公司SKU", "渠道SKU", "广告类型", "品牌", "站点")
# Three kinds of dataset by their remarks: a daily sales and ads table, a sales and orders table
# without a grain, and a weekly Amazon SP ads table.
REMARKS = ("按平台、店铺统计的销售与广告指标，日粒度。", "按店铺统计的销售与订单指标。", "亚马逊SP广告投放指标，周报。")
SIZES = (10, 100, 200)
LONG_SIZE = 300
HOST_NAMES = ("_normalize", "_term_matches", "_validate_rules", "extract_query_semantics", "_profile_card")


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
                "remarks": REMARKS[i % len(REMARKS)],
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


# Short questions through every tier: semantic (a domain, a grain, two domains, a platform with an ad
# type, a business hint), explicit identifier and description.
SHORT_QUESTIONS = (
    "本月销量",
    "日报销量",
    "各店铺销售额和广告花费",
    "近7天亚马逊SP广告的花费和ACOS",
    "库龄和补货情况",
    "用 custom_synthetic_3_set 看上月各店铺的销售额",
    "合成业务数据集7号的毛利",
)
LONG_QUESTION = ("近30天亚马逊各店铺SP广告的花费、销售额和ACOS，按周看趋势，不含测试店铺。" * 200)[:4096]


class FakeHost:
    """The host operations the planner binds, as cheap Python callbacks.

    Card profiles and query semantics are the stand-in's, worked out once per card alias and per
    text; the normal form is the stand-in's; a term matches when its normal form is a substring.
    """

    def __init__(self, cards: list[dict], rules: dict):
        self._rules = rules
        self._profiles = {c["dataset_alias"]: schema.profile_card(c, rules) for c in cards}
        self._semantics: dict[str, dict] = {}

    normalize = staticmethod(schema.normalize)

    def term_matches(self, term, text):
        term = schema.normalize(term)
        return bool(term) and term in schema.normalize(text)

    def validate_rules(self, rules):
        return rules

    def profile_card(self, card, rules):
        return {**self._profiles[card["dataset_alias"]], "card": card}

    def extract_query_semantics(self, text, rules):
        found = self._semantics.get(text)
        if found is None:
            found = self._semantics[text] = schema.extract_query_semantics(text, rules)
        return found

    def operations(self) -> dict:
        return {
            "_normalize": self.normalize,
            "_term_matches": self.term_matches,
            "_validate_rules": self.validate_rules,
            "extract_query_semantics": self.extract_query_semantics,
            "_profile_card": self.profile_card,
        }


def install(operations: dict) -> None:
    for name, fn in operations.items():
        setattr(table_scout, name, fn)


def recorded_calls(host: FakeHost, question: str, cards: list, rules: dict) -> tuple[list, list]:
    """The host callbacks and the term_lexicon calls that one plan makes, with their arguments."""
    host_calls, lexicon_calls = [], []

    def recorder(fn, calls):
        def call(*args):
            calls.append((fn, args))
            return fn(*args)

        return call

    lexicon = table_scout.term_lexicon
    install({name: recorder(fn, host_calls) for name, fn in host.operations().items()})
    table_scout.term_lexicon = types.SimpleNamespace(
        metric_term_is_covered=recorder(lexicon.metric_term_is_covered, lexicon_calls)
    )
    try:
        table_scout.plan_query(question, cards, rules)
    finally:
        install(host.operations())
        table_scout.term_lexicon = lexicon
    return host_calls, lexicon_calls


def median_us(run, repeats: int) -> float:
    timings = []
    for _ in range(repeats):
        start = time.perf_counter_ns()
        run()
        timings.append(time.perf_counter_ns() - start)
    return statistics.median(timings) / 1000


def replay_us(calls: list, repeats: int) -> float:
    def replay():
        for fn, args in calls:
            fn(*args)

    return median_us(replay, repeats)


class Timing:
    """µs per plan, of it in the host's callbacks and in term_lexicon, and the callbacks per plan."""

    def __init__(self, question: str, cards: list, rules: dict, host: FakeHost, repeats: int):
        host_calls, lexicon_calls = recorded_calls(host, question, cards, rules)
        table_scout.plan_query(question, cards, rules)  # warm up
        self.plan = median_us(lambda: table_scout.plan_query(question, cards, rules), repeats)
        self.host = replay_us(host_calls, repeats)
        self.lexicon = replay_us(lexicon_calls, repeats)
        self.own = self.plan - self.host - self.lexicon
        self.callbacks = len(host_calls)

    def row(self, label: str) -> str:
        return (f"{label:>8} {self.plan:>9.1f} {self.host:>9.1f} {self.lexicon:>9.1f} {self.own:>9.1f} "
                f"{self.callbacks:>9}")


def mean(timings: list[Timing]) -> Timing:
    average = object.__new__(Timing)
    for field in ("plan", "host", "lexicon", "own", "callbacks"):
        setattr(average, field, statistics.fmean(getattr(t, field) for t in timings))
    average.callbacks = round(average.callbacks)
    return average


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=60, help="timed plans per question")
    parser.add_argument("--verbose", action="store_true", help="one line per question")
    args = parser.parse_args()

    rules = json.loads(
        resources.files("vexlor.query.services.planner.resources").joinpath("intent_rules.json").read_text("utf-8")
    )
    saved = {name: getattr(table_scout, name) for name in HOST_NAMES}
    own_by_size = {}
    try:
        print(f"{'datasets':>8} {'plan µs':>9} {'host µs':>9} {'lexicon':>9} {'own µs':>9} {'callbacks':>9}"
              f"   (mean of {len(SHORT_QUESTIONS)} questions)")
        for size in SIZES:
            cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(size)))
            host = FakeHost(cards, rules)
            install(host.operations())
            timings = [Timing(q, cards, rules, host, args.repeats) for q in SHORT_QUESTIONS]
            if args.verbose:
                for question, timing in zip(SHORT_QUESTIONS, timings):
                    print(timing.row("") + f"   {question}")
            average = mean(timings)
            own_by_size[size] = average.own
            print(average.row(str(size)))
        print(f"own time growth 100 -> 200 datasets: {own_by_size[200] / own_by_size[100]:.2f}x")

        cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(LONG_SIZE)))
        host = FakeHost(cards, rules)
        install(host.operations())
        timing = Timing(LONG_QUESTION, cards, rules, host, max(3, args.repeats // 10))
        print(f"4096-character question, {LONG_SIZE} datasets: plan {timing.plan:.0f} µs, host {timing.host:.0f} µs, "
              f"lexicon {timing.lexicon:.0f} µs, own {timing.own:.0f} µs, {timing.callbacks} callbacks")
    finally:
        install(saved)


if __name__ == "__main__":
    main()
