"""Timing the modules' own work apart from the host's callbacks.

The modules run over a small fake host whose callbacks are cheap Python: the stand-in's own answers,
worked out once per argument before timing. The callbacks one call makes are recorded once, with their
arguments, and replayed on their own; the modules' own time is the call's time less the replay's.
"""

from __future__ import annotations

import json
import statistics
import time
import types
from importlib import resources
from typing import Any, Callable

from vexlor.query.services.planner import typed_schema_linking as schema

RULES_PACKAGE = "vexlor.query.services.planner.resources"


def rules_text() -> str:
    return resources.files(RULES_PACKAGE).joinpath("intent_rules.json").read_text("utf-8")


def load_rules() -> dict:
    return json.loads(rules_text())


def median_us(run: Callable[[], Any], repeats: int) -> float:
    timings = []
    for _ in range(repeats):
        start = time.perf_counter_ns()
        run()
        timings.append(time.perf_counter_ns() - start)
    return statistics.median(timings) / 1000


class CallLog:
    """Host calls recorded with their arguments, to be replayed alone."""

    def __init__(self) -> None:
        self.calls: list[tuple[Callable, tuple, dict]] = []

    def record(self, fn: Callable) -> Callable:
        def call(*args, **kwargs):
            self.calls.append((fn, args, kwargs))
            return fn(*args, **kwargs)

        return call

    def recording(self, operations: dict[str, Callable]) -> dict[str, Callable]:
        return {name: self.record(fn) for name, fn in operations.items()}

    def replay_us(self, repeats: int) -> float:
        calls = self.calls

        def replay():
            for fn, args, kwargs in calls:
                fn(*args, **kwargs)

        return median_us(replay, repeats)

    def __len__(self) -> int:
        return len(self.calls)


def install(module: Any, operations: dict[str, Any]) -> None:
    for name, fn in operations.items():
        setattr(module, name, fn)


class ScoutHost:
    """The host operations the dataset selection planner binds, as cheap Python callbacks.

    Card profiles and query semantics are the stand-in's, worked out once per card alias and per
    text; the normal form is the stand-in's; a term matches when its normal form is a substring.
    """

    NAMES = ("_normalize", "_term_matches", "_validate_rules", "extract_query_semantics", "_profile_card")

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


def namespace(**attributes: Any) -> types.SimpleNamespace:
    return types.SimpleNamespace(**attributes)
