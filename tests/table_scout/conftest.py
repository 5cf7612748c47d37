"""Shared fixtures of the dataset selection planner tests.

The planner reads its host bindings from its own namespace at call time, so a
test can replace `_normalize`, `_profile_card`, `extract_query_semantics` and
friends on the module and plan over small hand-built cards and rules.
"""

import importlib
import unicodedata

import pytest


@pytest.fixture(scope="session")
def scout():
    return importlib.import_module("vexlor.query.services.planner.table_scout")


def make_card(alias, name=None, category="normal", **extra):
    """A raw dataset card; extra keys are carried over as given."""
    card = {
        "dataset_alias": alias,
        "dataset_name": alias.upper() if name is None else name,
        "dataset_category": category,
    }
    card.update(extra)
    return card


@pytest.fixture(scope="session")
def card():
    return make_card


class FakeHost:
    """Deterministic stand-ins for the host operations the planner binds.

    `semantics` is what `extract_query_semantics` returns for every text
    (or a callable taking the text); `calls` records (operation, args).
    """

    def __init__(self):
        self.semantics = {"domains": [], "slots": {}, "metrics": []}
        self.calls = []

    def normalize(self, value):
        self.calls.append(("_normalize", (value,)))
        if value is None:
            return ""
        return unicodedata.normalize("NFKC", value).casefold().strip()

    def validate_rules(self, rules):
        self.calls.append(("_validate_rules", (rules,)))
        return rules

    def profile_card(self, card, rules):
        self.calls.append(("_profile_card", (card, rules)))
        return {"card": card, "domains": set(), "slots": {}, "slot_modes": {}}

    def extract_query_semantics(self, text, rules):
        self.calls.append(("extract_query_semantics", (text, rules)))
        if callable(self.semantics):
            return self.semantics(text)
        return self.semantics

    def term_matches(self, term, text):
        term = self.normalize(term)
        return bool(term) and term in self.normalize(text)

    def called(self, name):
        return [args for op, args in self.calls if op == name]


@pytest.fixture
def fake_host(scout, monkeypatch):
    """Installs FakeHost's operations under the planner's local names."""
    host = FakeHost()
    monkeypatch.setattr(scout, "_normalize", host.normalize)
    monkeypatch.setattr(scout, "_term_matches", host.term_matches)
    monkeypatch.setattr(scout, "_validate_rules", host.validate_rules)
    monkeypatch.setattr(scout, "extract_query_semantics", host.extract_query_semantics)
    monkeypatch.setattr(scout, "_profile_card", host.profile_card)
    return host
