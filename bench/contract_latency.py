"""Planning-entry latency: one question to one contract, on synthetic accounts of growing size.

`build_model_blueprint` runs the whole road (chart diversion, refresh, dataset selection, guidance,
projection, the platform enumeration, component filters, currency templates, fallback guidance and
the integrity stamp) over a fake host whose callbacks are cheap Python: the stand-in's answers for
every argument, worked out once before timing, and rows handed out without copying. Per account size
(60 fields per dataset) the time of one call is split into the host's callbacks (recorded once and
replayed on their own) and the modules' own time (blueprint, table_scout and term_lexicon together,
with the standard library they call). Then one long question on a wide dataset: 3,900 characters
that repeat a label word of a held field (站点 for the country) where it neither ranks nor groups, then
group by it once, over the sample account's dataset widened to 1,000 fields, beside the same question
with a word that is no label (地点): the grouping test is linear in the question, so the two cost about
the same. Run with `make bench`.
"""

from __future__ import annotations

import argparse
import copy
import json
import statistics
from pathlib import Path
from typing import Any, Callable

from host_replay import CallLog, ScoutHost, install, load_rules, median_us, namespace, rules_text
from synthetic_account import synthetic_account

from vexlor.query.services.planner import blueprint, dataset_guidance, plan_integrity, scoped_metadata_index
from vexlor.query.services.planner import table_scout, term_lexicon, time_scope
from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SIZES = (10, 100, 200)
FIELDS_PER_DATASET = 60
BLUEPRINT_NAMES = ("dataset_guidance", "time_scope", "schema", "plan_integrity", "files", "MetadataAdapter")
SCOUT_NAMES = ScoutHost.NAMES + ("scoped_metadata_index",)

# (road, question, whether the metadata must first be refreshed)
QUESTIONS = (
    ("chart", "看图表 123e4567-e89b-12d3-a456-426614174000 的数据", False),
    ("refresh", "合成业务数据集3号上月各店铺的销售额", True),
    ("clarify", "各店铺销售额和广告花费", False),
    ("platform", "合成业务数据集3号近7天亚马逊各店铺的销售额", False),
    ("channel", "合成业务数据集3号上月栖禾-美国和澜岸-德国的销售额", False),
    ("department", "合成业务数据集3号部门为三部的本月销售额", False),
    ("currencies", "合成业务数据集3号上月销售额，分别按美元和英镑", False),
    ("explicit", "用 custom_synthetic_3_set 看上月各店铺的销售额", False),
)


SAMPLE_ACCOUNT = Path(__file__).resolve().parent.parent / "examples" / "sample_account.json"
WIDE_DATASET = "instant_comprehensive_set"
WIDE_FIELDS = 1000
LONG_CHARS = 3900
# (label, word): a label word of the country field, and a word that names no field.
LONG_WORDS = (("label word", "站点"), ("no label", "地点"))


def identity(fn: Callable) -> Callable:
    return fn


class RulesResource:
    """The packaged rules as the platform's resource reader hands them out, read once."""

    def __init__(self, text: str):
        self._text = text

    def joinpath(self, *names: str) -> RulesResource:
        return self

    def read_text(self, encoding: str = "utf-8", errors: str | None = None) -> str:
        return self._text


class PlanningHost:
    """Everything the three planning modules call outside themselves, as cheap Python."""

    def __init__(self, payload: dict, rules: dict):
        self.payload = payload
        self._stand_in = MetadataAdapter(payload)
        self._rows = (self._stand_in.datasets_rows(), self._stand_in.fields_rows(),
                      self._stand_in.select_columns_rows())
        self._fingerprint = self._stand_in.fingerprint()
        self._cards = scoped_metadata_index.build_cards(self._stand_in)
        self.scout = ScoutHost(self._cards, rules)
        self._enum = ComponentEnumerator(payload)
        self._resource = RulesResource(rules_text())
        self._guidance: dict[tuple, Any] = {}
        self._windows: dict[str, Any] = {}
        self._negated: dict[str, Any] = {}

    # The adapter and the callbacks of a call.
    def adapter(self, wrap: Callable = identity, ready: bool = True) -> Any:
        datasets, fields, columns = self._rows if ready else ([], [], [])
        return namespace(datasets_rows=wrap(lambda: datasets), fields_rows=wrap(lambda: fields),
                         select_columns_rows=wrap(lambda: columns), fingerprint=wrap(lambda: self._fingerprint))

    def enum_fn(self, wrap: Callable = identity) -> Callable:
        return wrap(self._enum)

    def refresh_fn(self, wrap: Callable = identity) -> Callable:
        return wrap(lambda: self.payload)

    # Host modules, each answer worked out once per argument.
    def build_guidance(self, adapter, dataset_alias, *, query="", requested_fields=(), **options):
        key = (dataset_alias, query, tuple(requested_fields), tuple(sorted(options.items())))
        if key not in self._guidance:
            self._guidance[key] = dataset_guidance.build_guidance(
                self._stand_in, dataset_alias, query=query, requested_fields=requested_fields, **options)
        return self._guidance[key]

    def parse(self, query):
        if query not in self._windows:
            self._windows[query] = time_scope.parse(query)
        return self._windows[query]

    def negated_spans(self, text):
        if text not in self._negated:
            self._negated[text] = time_scope.negated_spans(text)
        return self._negated[text]

    def answers(self) -> str:
        """The worked-out answers, to check that no call changed them."""
        return json.dumps([list(self._guidance.items()), list(self._windows.items()), list(self._negated.items())],
                          ensure_ascii=False, sort_keys=True, default=str)

    def blueprint_bindings(self, wrap: Callable = identity) -> dict[str, Any]:
        return {
            "dataset_guidance": namespace(build_guidance=wrap(self.build_guidance),
                                          _compact_field=wrap(dataset_guidance._compact_field),
                                          term_lexicon=term_lexicon),
            "time_scope": namespace(parse=wrap(self.parse), negated_spans=wrap(self.negated_spans)),
            "schema": namespace(validate_rules=wrap(self.scout.validate_rules),
                                extract_query_semantics=wrap(self.scout.extract_query_semantics)),
            "plan_integrity": namespace(attach=wrap(plan_integrity.attach)),
            "files": wrap(lambda package: self._resource),
            "MetadataAdapter": wrap(lambda payload: self.adapter(wrap)),
        }

    def scout_bindings(self, wrap: Callable = identity) -> dict[str, Any]:
        bindings = {name: wrap(fn) for name, fn in self.scout.operations().items()}
        bindings["scoped_metadata_index"] = namespace(build_cards=wrap(lambda adapter: self._cards))
        return bindings

    def install(self, wrap: Callable = identity) -> None:
        install(blueprint, self.blueprint_bindings(wrap))
        install(table_scout, self.scout_bindings(wrap))


def planning_call(host: PlanningHost, question: str, refresh: bool, wrap: Callable = identity) -> Callable[[], dict]:
    """One planning call, its adapter and callbacks made beforehand."""
    adapter, refresh_fn, enum_fn = host.adapter(wrap, ready=not refresh), host.refresh_fn(wrap), host.enum_fn(wrap)
    return lambda: blueprint.build_model_blueprint(adapter, question, refresh_fn=refresh_fn, enum_fn=enum_fn)


class Timing:
    """µs per call, of it in the host's callbacks, the modules' own, and the callbacks per call."""

    def __init__(self, host: PlanningHost, question: str, refresh: bool, repeats: int):
        calls = CallLog()
        host.install(calls.record)
        try:
            self.contract = planning_call(host, question, refresh, calls.record)()
        finally:
            host.install()
        run = planning_call(host, question, refresh)
        run()  # warm up
        self.call = median_us(run, repeats)
        self.host = calls.replay_us(repeats)
        self.own = self.call - self.host
        self.callbacks = len(calls)

    def row(self, label: str) -> str:
        return f"{label:>8} {self.call:>9.1f} {self.host:>9.1f} {self.own:>9.1f} {self.callbacks:>9}"


def mean(timings: list[Timing]) -> Timing:
    average = object.__new__(Timing)
    for field in ("call", "host", "own", "callbacks"):
        setattr(average, field, statistics.fmean(getattr(t, field) for t in timings))
    average.callbacks = round(average.callbacks)
    return average


def outcome(contract: dict) -> str:
    view, execution = contract["model_view"], contract["execution_ref"]
    marks = [contract["status"], view["next_action"]]
    if execution.get("platform_enum_source"):
        marks.append("platform enumerated")
    if execution.get("resolved_component_filters"):
        marks.append("component filters")
    if execution.get("query_templates"):
        marks.append(f"{len(execution['query_templates'])} currency templates")
    return ", ".join(marks)


def measure(size: int, rules: dict, repeats: int, verbose: bool) -> Timing:
    host = PlanningHost(synthetic_account(size, FIELDS_PER_DATASET, components=True), rules)
    host.install()
    for _, question, refresh in QUESTIONS:
        planning_call(host, question, refresh)()
    answers = host.answers()
    timings = [Timing(host, question, refresh, repeats) for _, question, refresh in QUESTIONS]
    if host.answers() != answers:
        raise SystemExit("a planning call changed the host's answers: the timings would not repeat")
    if verbose:
        for (road, _, _), timing in zip(QUESTIONS, timings):
            print(timing.row("") + f"   {road}: {outcome(timing.contract)}")
    return mean(timings)


def wide_sample_account(fields: int) -> dict:
    """The sample account with its instant dataset widened to `fields` fields."""
    payload = copy.deepcopy(json.loads(SAMPLE_ACCOUNT.read_text(encoding="utf-8")))
    held = sum(1 for row in payload["fields"] if row["dataset_alias"] == WIDE_DATASET)
    for i in range(fields - held):
        kind = "dimension" if i % 2 else "metric"
        payload["fields"].append({"dataset_alias": WIDE_DATASET, "field_name": f"extra_{i}", "field_type": kind,
                                  "verbose_name": f"扩展字段{i}", "data_type": "string"})
    return payload


def long_question(word: str) -> str:
    """The word again and again where it neither ranks nor groups, then once where it groups."""
    piece, tail = f"上月{word}的销售额，", f"按{word}看"
    return (piece * (LONG_CHARS // len(piece) + 1))[:LONG_CHARS - len(tail)] + tail


def measure_long(rules: dict, repeats: int, verbose: bool) -> dict[str, Timing]:
    host = PlanningHost(wide_sample_account(WIDE_FIELDS), rules)
    host.install()
    timings = {}
    for label, word in LONG_WORDS:
        question = long_question(word)
        planning_call(host, question, False)()
        timings[label] = Timing(host, question, False, repeats)
        if verbose:
            print(f"   {label}: {outcome(timings[label].contract)}")
    return timings


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=40, help="timed calls per question")
    parser.add_argument("--verbose", action="store_true", help="one line per question, with its outcome")
    args = parser.parse_args()

    rules = load_rules()
    saved = ({name: getattr(blueprint, name) for name in BLUEPRINT_NAMES},
             {name: getattr(table_scout, name) for name in SCOUT_NAMES})
    by_size = {}
    try:
        print(f"{'datasets':>8} {'call µs':>9} {'host µs':>9} {'own µs':>9} {'callbacks':>9}"
              f"   (build_model_blueprint, {FIELDS_PER_DATASET} fields per dataset, "
              f"mean of {len(QUESTIONS)} questions)")
        for size in SIZES:
            by_size[size] = measure(size, rules, args.repeats, args.verbose)
            print(by_size[size].row(str(size)))
        print(f"growth 100 -> 200 datasets: call {by_size[200].call / by_size[100].call:.2f}x, "
              f"own {by_size[200].own / by_size[100].own:.2f}x")
        print(f"\n{'question':>10} {'call µs':>9} {'host µs':>9} {'own µs':>9} {'callbacks':>9}"
              f"   ({LONG_CHARS} characters repeating one word, {WIDE_FIELDS} fields in the dataset)")
        long = measure_long(rules, max(3, args.repeats // 8), args.verbose)
        for label, _ in LONG_WORDS:
            print(long[label].row(f"{label:>10}"))
        print(f"label word / no label: call {long['label word'].call / long['no label'].call:.2f}x")
    finally:
        install(blueprint, saved[0])
        install(table_scout, saved[1])


if __name__ == "__main__":
    main()
