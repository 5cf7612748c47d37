"""Parameters of every operation: one table for the module.

Each operation with its signature (names, defaults, keyword-only markers, as
callers pass them) and the kind each checked parameter must have: exactly that
kind, never a subclass, None only where "?" allows it. Parameters taken as any
value are not listed. A refused kind fails before any other work.
"""

import inspect

import pytest

OPERATIONS = [
    ("_identifier_in_query", "(query, identifier)", {"query": "str", "identifier": "str"}),
    ("_validate_string_list", "(value, label)", {"label": "str"}),
    ("_validate_cards", "(cards)", {}),
    ("_explicit_candidates", "(query, profiles)", {"query": "str", "profiles": "list"}),
    ("_permission_enum_requested", "(query)", {"query": "str"}),
    ("_description_candidates", "(query, profiles)", {"query": "str", "profiles": "list"}),
    ("_description_candidate_profiles", "(candidates, profiles)", {"candidates": "list", "profiles": "list"}),
    ("_semantic_query_without_candidate_identity", "(query, candidates, profiles)",
     {"query": "str", "candidates": "list", "profiles": "list"}),
    ("_domains_are_covered", "(profile, domains, rules)", {"profile": "dict", "domains": "set", "rules": "dict"}),
    ("_description_candidates_cover_constraints", "(candidates, profiles, domains, slots, rules)",
     {"candidates": "list", "profiles": "list", "domains": "set", "slots": "dict", "rules": "dict"}),
    ("_has_chinese_metric_evidence", "(query, profile)", {"query": "str", "profile": "dict"}),
    ("_default_ad_report", "(profile, slots, query)", {"profile": "dict", "slots": "dict", "query": "str"}),
    ("_query_tokens", "(query, matched_terms)", {"query": "str", "matched_terms": "set"}),
    ("_expanded_values", "(name, values, rules)", {"name": "str", "values": "set", "rules": "dict"}),
    ("_slot_is_covered", "(profile, name, requested, rules)",
     {"profile": "dict", "name": "str", "requested": "set", "rules": "dict"}),
    ("_extra_slot_terms", "(profile, slots, rules)", {"profile": "dict", "slots": "dict", "rules": "dict"}),
    ("_attach_slot_coverage", "(candidates, profiles, slot_readings, rules)",
     {"candidates": "list", "profiles": "list", "slot_readings": "list", "rules": "dict"}),
    ("_raw_slot_reading", "(query, rules)", {"query": "str", "rules": "dict"}),
    ("_covers", "(profile, domains, slots, rules)",
     {"profile": "dict", "domains": "set", "slots": "dict", "rules": "dict"}),
    ("_is_default_dataset_profile", "(profile)", {"profile": "dict"}),
    ("_default_dataset_candidate", "(profiles, domains, slots, metrics, rules)",
     {"profiles": "list", "domains": "set", "slots": "dict", "metrics": "list", "rules": "dict"}),
    ("_with_default_dataset_recommendation", "(result, candidate, *, override_existing=False)",
     {"result": "dict", "candidate": "dict?"}),
    ("_slot_extra_count", "(profile, slots, rules, names)",
     {"profile": "dict", "slots": "dict", "rules": "dict", "names": "set"}),
    ("_unrequested_specificity", "(profile, slots)", {"profile": "dict", "slots": "dict"}),
    ("_unrequested_business_specificity", "(profile, slots)", {"profile": "dict", "slots": "dict"}),
    ("_business_hint_targets", "(query)", {"query": "str"}),
    ("_dataset_business_hint", "(profile, query)", {"profile": "dict", "query": "str"}),
    ("_covers_requested_metrics", "(profile, metric_terms)", {"profile": "dict"}),
    ("_semantic_rank", "(profile, domains, slots, rules, query='', metric_terms=())",
     {"profile": "dict", "domains": "set", "slots": "dict", "rules": "dict", "query": "str"}),
    ("_semantics_are_compatible", "(slots, rules)", {"slots": "dict", "rules": "dict"}),
    ("_matching_fragments", "(fragments, text)", {"fragments": "list", "text": "str"}),
    ("_score_profile", "(profile, domains, slots, residual_terms, rules, query, metric_terms=())",
     {"profile": "dict", "domains": "set", "slots": "dict", "residual_terms": "list", "rules": "dict",
      "query": "str"}),
    ("_result", "(status, intent, slots, candidates, missing)",
     {"status": "str", "intent": "str", "slots": "dict", "candidates": "list", "missing": "str?"}),
    ("plan_query", "(query, cards, rules, top_n=3, *, recommend_default_dataset=True)",
     {"query": "str", "cards": "list", "rules": "dict"}),
    ("load_authorized_cards", "(adapter)", {}),
]


class Text(str):
    pass


class Items(list):
    pass


class Mapping(dict):
    pass


class Members(set):
    pass


ACCEPTED = {"str": "q", "list": [], "dict": {}, "set": set()}
REFUSED = {
    "str": [1, b"q", ["q"], Text("q")],
    "list": [(), {}, Items()],
    "dict": [[], Mapping()],
    "set": [frozenset(), ["a"], Members()],
}

KIND_CASES = [
    (name, param, kind.rstrip("?"), value)
    for name, _, kinds in OPERATIONS
    for param, kind in kinds.items()
    for value in REFUSED[kind.rstrip("?")] + ([] if kind.endswith("?") else [None])
]


def test_every_operation_is_in_the_table(scout):
    defined = [
        name for name, value in vars(scout).items()
        if callable(value) and getattr(value, "__module__", None) == scout.__name__
    ]
    assert defined == [name for name, _, _ in OPERATIONS]


@pytest.mark.parametrize("name, signature, kinds", OPERATIONS, ids=[row[0] for row in OPERATIONS])
def test_signature(scout, name, signature, kinds):
    assert str(inspect.signature(getattr(scout, name))) == signature


def call_with(scout, name, param, value):
    """The operation called by keyword with accepted values, `param` set to `value`."""
    fn = getattr(scout, name)
    kinds = dict(next(row[2] for row in OPERATIONS if row[0] == name))
    args = {}
    for p in inspect.signature(fn).parameters.values():
        if p.default is not p.empty:
            continue
        kind = kinds.get(p.name)
        args[p.name] = None if kind is None or kind.endswith("?") else ACCEPTED[kind]
    args[param] = value
    return fn(**args)


@pytest.mark.parametrize("name, param, expected, value", KIND_CASES, ids=repr)
def test_refused_kinds(scout, wrong_kind, name, param, expected, value):
    with pytest.raises(TypeError) as info:
        call_with(scout, name, param, value)
    assert str(info.value) == wrong_kind(param, expected, value)


@pytest.mark.parametrize("value", ["3", None, 1j, [3]], ids=repr)
def test_top_n_must_be_a_number(scout, wrong_kind, value):
    with pytest.raises(TypeError) as info:
        scout.plan_query("q", [], {}, value)
    assert str(info.value) == wrong_kind("top_n", "int", value)
