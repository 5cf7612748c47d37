"""Dataset selection latency on synthetic accounts of growing size.

The planner runs over a small fake host whose callbacks are cheap Python: the stand-in's own answers
for each card and each question, worked out once before timing. Per account size the time of one
`plan_query` is split into the host's callbacks, the calls of the sibling module term_lexicon, and
the module's own time: the calls of one plan are recorded once and replayed on their own, and the
module's own time is the rest. The growth of the own time from 100 to 200 datasets shows whether the
planner stays linear, and the plain Python build of the planner (plain_scout.py), timed the same way
after checking that it plans alike, is the yardstick for the native module's own time. Run with
`make bench`.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import types

import plain_scout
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


def recorded_calls(module, host: ScoutHost, question: str, cards: list, rules: dict) -> tuple[CallLog, CallLog]:
    """The host callbacks and the term_lexicon calls that one plan of `module` makes, with their arguments."""
    host_calls, lexicon_calls = CallLog(), CallLog()
    lexicon = module.term_lexicon
    install(module, host_calls.recording(host.operations()))
    module.term_lexicon = types.SimpleNamespace(
        metric_term_is_covered=lexicon_calls.record(lexicon.metric_term_is_covered)
    )
    try:
        module.plan_query(question, cards, rules)
    finally:
        install(module, host.operations())
        module.term_lexicon = lexicon
    return host_calls, lexicon_calls


class Timing:
    """µs per plan, of it in the host's callbacks and in term_lexicon, and the callbacks per plan."""

    def __init__(self, question: str, cards: list, rules: dict, host: ScoutHost, repeats: int, module=table_scout):
        host_calls, lexicon_calls = recorded_calls(module, host, question, cards, rules)
        module.plan_query(question, cards, rules)  # warm up
        self.plan = median_us(lambda: module.plan_query(question, cards, rules), repeats)
        self.host = host_calls.replay_us(repeats)
        self.lexicon = lexicon_calls.replay_us(repeats)
        self.own = self.plan - self.host - self.lexicon
        self.callbacks = len(host_calls)

    def row(self, label: str) -> str:
        return (f"{label:>8} {self.plan:>9.1f} {self.host:>9.1f} {self.lexicon:>9.1f} {self.own:>9.1f} "
                f"{self.callbacks:>9}")

    def plain_columns(self, plain: Timing) -> str:
        """The plain build's plan and own time beside this (native) timing, and the ratio of own times."""
        return f" {plain.plan:>9.1f} {plain.own:>9.1f} {plain.own / self.own:>8.1f}x"


def mean(timings: list[Timing]) -> Timing:
    average = object.__new__(Timing)
    for field in ("plan", "host", "lexicon", "own", "callbacks"):
        setattr(average, field, statistics.fmean(getattr(t, field) for t in timings))
    average.callbacks = round(average.callbacks)
    return average


def check_alike(size: int, questions: tuple, cards: list, rules: dict) -> None:
    """Both builds must plan every question alike over this account, or the comparison means nothing."""
    difference = plain_scout.first_difference(table_scout, plain_scout, questions, cards, rules)
    if difference is None:
        return
    question, _, native_outcome, plain_outcome = difference
    print(f"plain and native builds differ at {size} datasets for the question {question[:80]!r}:\n"
          f"  native {native_outcome}\n  plain  {plain_outcome}")
    sys.exit(1)


def account(size: int, rules: dict) -> tuple[list, ScoutHost]:
    """The validated cards of a synthetic account and its fake host."""
    cards = table_scout.load_authorized_cards(MetadataAdapter(synthetic_account(size)))
    return cards, ScoutHost(cards, rules)


def use(host: ScoutHost) -> None:
    """Both builds call the same fake host."""
    install(table_scout, host.operations())
    install(plain_scout, host.operations())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=60, help="timed plans per question")
    parser.add_argument("--verbose", action="store_true", help="one line per question")
    args = parser.parse_args()

    rules = load_rules()
    saved = {name: getattr(table_scout, name) for name in ScoutHost.NAMES}
    plain_saved = {name: getattr(plain_scout, name) for name in ScoutHost.NAMES}
    own_by_size = {}
    ratio_by_size = {}
    try:
        accounts = {size: account(size, rules) for size in (*SIZES, LONG_SIZE)}
        for size in SIZES:
            cards, host = accounts[size]
            use(host)
            check_alike(size, SHORT_QUESTIONS, cards, rules)
        cards, host = accounts[LONG_SIZE]
        use(host)
        check_alike(LONG_SIZE, (LONG_QUESTION,), cards, rules)
        print(f"plain and native builds plan alike: {len(SHORT_QUESTIONS)} questions at "
              f"{', '.join(map(str, SIZES))} datasets, the 4096-character question at {LONG_SIZE}")

        print(f"{'datasets':>8} {'plan µs':>9} {'host µs':>9} {'lexicon':>9} {'own µs':>9} {'callbacks':>9}"
              f" {'plain µs':>9} {'plain own':>9} {'own ratio':>9}"
              f"   (mean of {len(SHORT_QUESTIONS)} questions)")
        for size in SIZES:
            cards, host = accounts[size]
            use(host)
            timings = [Timing(q, cards, rules, host, args.repeats) for q in SHORT_QUESTIONS]
            plain_timings = [Timing(q, cards, rules, host, args.repeats, plain_scout) for q in SHORT_QUESTIONS]
            if args.verbose:
                for question, timing, plain in zip(SHORT_QUESTIONS, timings, plain_timings):
                    print(timing.row("") + timing.plain_columns(plain) + f"   {question}")
            average = mean(timings)
            plain_average = mean(plain_timings)
            own_by_size[size] = average.own
            ratio_by_size[size] = plain_average.own / average.own
            print(average.row(str(size)) + average.plain_columns(plain_average))
        print(f"own time growth 100 -> 200 datasets: {own_by_size[200] / own_by_size[100]:.2f}x")
        print("plain own / native own: "
              + ", ".join(f"{ratio_by_size[size]:.1f}x at {size} datasets" for size in SIZES)
              + " (target: at least 10x)")

        cards, host = accounts[LONG_SIZE]
        use(host)
        repeats = max(3, args.repeats // 10)
        timing = Timing(LONG_QUESTION, cards, rules, host, repeats)
        plain = Timing(LONG_QUESTION, cards, rules, host, repeats, plain_scout)
        print(f"4096-character question, {LONG_SIZE} datasets: plan {timing.plan:.0f} µs, host {timing.host:.0f} µs, "
              f"lexicon {timing.lexicon:.0f} µs, own {timing.own:.0f} µs, {timing.callbacks} callbacks")
        print(f"4096-character question, {LONG_SIZE} datasets, plain build: plan {plain.plan:.0f} µs, "
              f"host {plain.host:.0f} µs, lexicon {plain.lexicon:.0f} µs, own {plain.own:.0f} µs, "
              f"{plain.callbacks} callbacks; plain own / native own {plain.own / timing.own:.1f}x")
    finally:
        install(table_scout, saved)
        install(plain_scout, plain_saved)


if __name__ == "__main__":
    main()
