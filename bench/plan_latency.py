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
import statistics
import types

from host_replay import CallLog, ScoutHost, install, load_rules, median_us
from synthetic_account import synthetic_account

from vexlor.query.services.planner import table_scout
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SIZES = (10, 100, 200)
LONG_SIZE = 300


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


def recorded_calls(host: ScoutHost, question: str, cards: list, rules: dict) -> tuple[CallLog, CallLog]:
    """The host callbacks and the term_lexicon calls that one plan makes, with their arguments."""
    host_calls, lexicon_calls = CallLog(), CallLog()
    lexicon = table_scout.term_lexicon
    install(table_scout, host_calls.recording(host.operations()))
    table_scout.term_lexicon = types.SimpleNamespace(
        metric_term_is_covered=lexicon_calls.record(lexicon.metric_term_is_covered)
    )
    try:
        table_scout.plan_query(question, cards, rules)
    finally:
        install(table_scout, host.operations())
        table_scout.term_lexicon = lexicon
    return host_calls, lexicon_calls


class Timing:
    """µs per plan, of it in the host's callbacks and in term_lexicon, and the callbacks per plan."""

    def __init__(self, question: str, cards: list, rules: dict, host: ScoutHost, repeats: int):
        host_calls, lexicon_calls = recorded_calls(host, question, cards, rules)
        table_scout.plan_query(question, cards, rules)  # warm up
        self.plan = median_us(lambda: table_scout.plan_query(question, cards, rules), repeats)
        self.host = host_calls.replay_us(repeats)
        self.lexicon = lexicon_calls.replay_us(repeats)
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

    rules = load_rules()
    saved = {name: getattr(table_scout, name) for name in ScoutHost.NAMES}
    own_by_size = {}
    try:
        print(f"{'datasets':>8} {'plan µs':>9} {'host µs':>9} {'lexicon':>9} {'own µs':>9} {'callbacks':>9}"
              f"   (mean of {len(SHORT_QUESTIONS)} questions)")
        for size in SIZES:
            cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(size)))
            host = ScoutHost(cards, rules)
            install(table_scout, host.operations())
            timings = [Timing(q, cards, rules, host, args.repeats) for q in SHORT_QUESTIONS]
            if args.verbose:
                for question, timing in zip(SHORT_QUESTIONS, timings):
                    print(timing.row("") + f"   {question}")
            average = mean(timings)
            own_by_size[size] = average.own
            print(average.row(str(size)))
        print(f"own time growth 100 -> 200 datasets: {own_by_size[200] / own_by_size[100]:.2f}x")

        cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(LONG_SIZE)))
        host = ScoutHost(cards, rules)
        install(table_scout, host.operations())
        timing = Timing(LONG_QUESTION, cards, rules, host, max(3, args.repeats // 10))
        print(f"4096-character question, {LONG_SIZE} datasets: plan {timing.plan:.0f} µs, host {timing.host:.0f} µs, "
              f"lexicon {timing.lexicon:.0f} µs, own {timing.own:.0f} µs, {timing.callbacks} callbacks")
    finally:
        install(table_scout, saved)


if __name__ == "__main__":
    main()
