"""The dataset selection planner written as plain Python, as a yardstick for the native module.

It is what an ordinary Python developer would write for the same behaviour: straightforward code,
nothing kept between calls. The word tables, patterns and constants are the native module's own
objects, so both builds read the very same tables; the host operations are bound from the stand-in
host modules as the native module binds them at load, and every operation reads them (and calls its
siblings) through module globals, so a benchmark can install one fake host into both builds.

Run as a script, it checks that this build and the native module give equal results (key order
included) for the benchmark's questions over synthetic accounts and the sample account.
"""

from __future__ import annotations

import importlib.util
import json
import numbers
import re
from collections import Counter
from collections.abc import Sequence
from typing import Any

from vexlor.query.services.planner import scoped_metadata_index, term_lexicon
from vexlor.query.services.planner import table_scout as _native
from vexlor.query.services.planner import typed_schema_linking as schema
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

EXPLICIT_ALIAS_SCORE = _native.EXPLICIT_ALIAS_SCORE
EXPLICIT_NAME_SCORE = _native.EXPLICIT_NAME_SCORE
EXPLICIT_DESCRIPTION_SCORE = _native.EXPLICIT_DESCRIPTION_SCORE
INTENT_PATTERN_SCORE = _native.INTENT_PATTERN_SCORE
DATASET_TEXT_SCORE = _native.DATASET_TEXT_SCORE
FIELD_TEXT_SCORE = _native.FIELD_TEXT_SCORE
DEFAULT_AD_REPORT_SCORE = _native.DEFAULT_AD_REPORT_SCORE
CLARIFY_SCORE_GAP = _native.CLARIFY_SCORE_GAP
CONTRACT = _native.CONTRACT
MAX_CANDIDATES = _native.MAX_CANDIDATES
MAX_QUERY_CHARS = _native.MAX_QUERY_CHARS
MAX_OUTPUT_BYTES = _native.MAX_OUTPUT_BYTES

MAX_TEXT_LENGTH = _native.MAX_TEXT_LENGTH
FIELD_TERM_KEYS = _native.FIELD_TERM_KEYS
ALIAS_REFERENCE_RE = _native.ALIAS_REFERENCE_RE

DEFAULT_DATASET_DISPLAY_NAME = _native.DEFAULT_DATASET_DISPLAY_NAME
TECHNICAL_DATASET_NAME_RE = _native.TECHNICAL_DATASET_NAME_RE
DATASET_BUSINESS_HINTS = _native.DATASET_BUSINESS_HINTS

_normalize = schema.normalize
_term_matches = schema.term_matches
_validate_rules = schema.validate_rules
extract_query_semantics = schema.extract_query_semantics
_profile_card = schema.profile_card

TOKEN_RE = _native.TOKEN_RE
IDENTIFIER_BOUNDARY = _native.IDENTIFIER_BOUNDARY
QUERY_PREFIXES = _native.QUERY_PREFIXES
QUERY_SUFFIXES = _native.QUERY_SUFFIXES
STOP_TOKENS = _native.STOP_TOKENS
PERMISSION_ENUM_TERMS = _native.PERMISSION_ENUM_TERMS
DEFAULT_DATASET_REJECTION_TERMS = _native.DEFAULT_DATASET_REJECTION_TERMS

_DESCRIPTION_KEYS = ("description", "remarks")
_IDENTITY_KEYS = ("dataset_alias", "dataset_name", "description")
_HINT_IDENTITY_KEYS = ("dataset_alias", "dataset_name", "description", "remarks")


def _expect(name: str, value: Any, kind: type, *, nullable: bool = False) -> None:
    """Refuse a parameter that is not exactly of its declared kind."""
    if type(value) is kind or (nullable and value is None):
        return
    raise TypeError(
        f"Argument '{name:.200}' has incorrect type (expected {kind.__name__:.200}, got {type(value).__name__:.200})"
    )


def _by_score_then_alias(candidate: dict) -> tuple:
    return (-candidate["score"], candidate["dataset_alias"].casefold())


def _new_candidate(card: dict, score: int, reason: str) -> dict:
    return {
        "dataset_alias": card["dataset_alias"],
        "dataset_name": card["dataset_name"],
        "dataset_category": card["dataset_category"],
        "score": score,
        "reasons": [reason],
    }


def _identifier_in_query(query, identifier):
    _expect("query", query, str)
    _expect("identifier", identifier, str)
    normal = _normalize(identifier)
    if not normal:
        return False
    pattern = f"(?<!{IDENTIFIER_BOUNDARY}){re.escape(normal)}(?!{IDENTIFIER_BOUNDARY})"
    return re.search(pattern, query, re.IGNORECASE) is not None


def _validate_string_list(value, label):
    _expect("label", label, str)
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        raise ValueError(f"invalid_cards:{label}_must_be_string_list")
    return value


def _is_clean_identifier(value: Any) -> bool:
    return isinstance(value, str) and bool(value.strip()) and value == value.strip() and len(value) <= MAX_TEXT_LENGTH


def _validate_cards(cards):
    if not isinstance(cards, list) or not cards:
        raise ValueError("invalid_cards:authorized_cards_must_be_non_empty")
    validated = []
    seen_aliases = set()
    for index, card in enumerate(cards):
        prefix = f"invalid_cards:card_{index}"
        if not isinstance(card, dict):
            raise ValueError(prefix + "_must_be_object")
        alias = card.get("dataset_alias")
        name = card.get("dataset_name")
        category = card.get("dataset_category")
        if not _is_clean_identifier(alias):
            raise ValueError(prefix + "_bad_alias")
        if not _is_clean_identifier(name):
            raise ValueError(prefix + "_bad_name")
        if not isinstance(category, str) or category not in ("normal", "query_component"):
            raise ValueError(prefix + "_bad_category")
        for key in _DESCRIPTION_KEYS:
            text = card.get(key, "")
            if not isinstance(text, str) or len(text) > MAX_QUERY_CHARS:
                raise ValueError(f"{prefix}_bad_{key}")
        folded = alias.casefold()
        if folded in seen_aliases:
            raise ValueError("invalid_cards:duplicate_identifier")
        seen_aliases.add(folded)
        copy = dict(card)
        for key in FIELD_TERM_KEYS:
            copy[key] = _validate_string_list(card.get(key), f"card_{index}.{key}")
        validated.append(copy)
    name_counts = Counter(card["dataset_name"].casefold() for card in validated)
    for card in validated:
        if name_counts[card["dataset_name"].casefold()] > 1:
            card["name_conflict"] = True
    return validated


def _explicit_candidates(query, profiles):
    _expect("query", query, str)
    _expect("profiles", profiles, list)
    candidates = []
    for profile in profiles:
        card = profile["card"]
        alias_found = _identifier_in_query(query, card["dataset_alias"])
        name_found = _identifier_in_query(query, card["dataset_name"])
        if alias_found:
            candidates.append(_new_candidate(card, EXPLICIT_ALIAS_SCORE, "explicit_alias"))
        elif name_found:
            candidates.append(_new_candidate(card, EXPLICIT_NAME_SCORE, "explicit_name"))
    candidates.sort(key=_by_score_then_alias)
    return candidates


def _permission_enum_requested(query):
    _expect("query", query, str)
    return any(_term_matches(term, query) for term in PERMISSION_ENUM_TERMS)


def _description_candidates(query, profiles):
    _expect("query", query, str)
    _expect("profiles", profiles, list)
    occurrences = []
    for profile in profiles:
        description = _normalize(profile["card"].get("description"))
        if not description or description.isascii():
            continue
        start = query.find(description)
        while start >= 0:
            end = start + len(description)
            occurrences.append((start, end, profile))
            start = query.find(description, end)
    surviving = [
        (start, end, profile)
        for start, end, profile in occurrences
        if not any(
            other_start <= start and other_end >= end and other_end - other_start > end - start
            for other_start, other_end, _ in occurrences
        )
    ]
    selected = {}
    for _, _, profile in surviving:
        selected.setdefault(profile["card"]["dataset_alias"], profile)
    candidates = [
        _new_candidate(profile["card"], EXPLICIT_DESCRIPTION_SCORE, "explicit_chinese_description")
        for profile in selected.values()
    ]
    candidates.sort(key=lambda candidate: candidate["dataset_alias"].casefold())
    return candidates


def _description_candidate_profiles(candidates, profiles):
    _expect("candidates", candidates, list)
    _expect("profiles", profiles, list)
    by_alias = {profile["card"]["dataset_alias"]: profile for profile in profiles}
    return [by_alias[c["dataset_alias"]] for c in candidates if c["dataset_alias"] in by_alias]


def _semantic_query_without_candidate_identity(query, candidates, profiles):
    _expect("query", query, str)
    _expect("candidates", candidates, list)
    _expect("profiles", profiles, list)
    terms = []
    for profile in _description_candidate_profiles(candidates, profiles):
        card = profile["card"]
        terms.extend(card.get(key, "") for key in _IDENTITY_KEYS)
        for key in FIELD_TERM_KEYS:
            terms.extend(card.get(key, ()))
    forms = dict.fromkeys(_normalize(term) for term in terms if term)
    text = query
    # Longest first, so a shorter term cannot cut into a longer one.
    for form in sorted(forms, key=len, reverse=True):
        if form:
            text = text.replace(form, " " * len(form))
    return text


def _domains_are_covered(profile, domains, rules):
    _expect("profile", profile, dict)
    _expect("domains", domains, set)
    _expect("rules", rules, dict)
    missing = domains - profile["domains"]
    if not missing:
        return True
    card = profile["card"]
    field_terms = {_normalize(term) for key in FIELD_TERM_KEYS for term in card.get(key, ())}
    for domain in missing:
        record = rules["domains"][domain]
        patterns = [_normalize(p) for p in (*record["terms"], *record["description_patterns"])]
        if not any(pattern and any(pattern in term for term in field_terms) for pattern in patterns):
            return False
    return True


def _description_candidates_cover_constraints(candidates, profiles, domains, slots, rules):
    _expect("candidates", candidates, list)
    _expect("profiles", profiles, list)
    _expect("domains", domains, set)
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    for profile in _description_candidate_profiles(candidates, profiles):
        if not _domains_are_covered(profile, domains, rules):
            return False
        for name, requested in slots.items():
            if name != "platform" and not _slot_is_covered(profile, name, requested, rules):
                return False
    return True


def _has_chinese_metric_evidence(query, profile):
    _expect("query", query, str)
    _expect("profile", profile, dict)
    for term in profile["card"]["metric_terms"]:
        form = _normalize(term)
        if len(form) < 2 or form.isascii():
            continue
        if _term_matches(term, query):
            return True
    return False


def _default_ad_report(profile, slots, query):
    _expect("profile", profile, dict)
    _expect("slots", slots, dict)
    _expect("query", query, str)
    description = _normalize(profile["card"].get("description"))
    if "ad_type" not in slots or "grain" in slots:
        return False
    if profile["slots"]["ad_type"] != slots["ad_type"]:
        return False
    if not description.endswith("广告数据集"):
        return False
    return _has_chinese_metric_evidence(query, profile)


def _query_tokens(query, matched_terms):
    _expect("query", query, str)
    _expect("matched_terms", matched_terms, set)
    matched_forms = {_normalize(term) for term in matched_terms}
    # Longest first, so a shorter term cannot split a longer one; equal lengths in text order.
    cut_forms = [
        form for form in sorted(matched_forms, key=lambda form: (-len(form), form)) if form and not form.isascii()
    ]
    residual = []
    taken = set()
    for token in TOKEN_RE.findall(_normalize(query)):
        for prefix in QUERY_PREFIXES:
            if token.startswith(prefix):
                token = token[len(prefix):]
                break
        for suffix in QUERY_SUFFIXES:
            if token.endswith(suffix):
                token = token[: len(token) - len(suffix)]
                break
        if token.isascii():
            pieces = [token]
        else:
            for form in cut_forms:
                token = token.replace(form, " ")
            pieces = token.split()
        for piece in pieces:
            if len(piece) < 2 or piece.isdigit() or piece in STOP_TOKENS or piece in taken:
                continue
            if piece.isascii() and piece in matched_forms:
                continue
            residual.append(piece)
            taken.add(piece)
    return residual


def _expanded_values(name, values, rules):
    _expect("name", name, str)
    _expect("values", values, set)
    _expect("rules", rules, dict)
    if name != "platform":
        return values
    members = rules["platform_scope"]["members"]
    expanded = set()
    for value in values:
        if value in members:
            expanded.update(members[value])
        else:
            expanded.add(value)
    return expanded


def _slot_is_covered(profile, name, requested, rules):
    _expect("profile", profile, dict)
    _expect("name", name, str)
    _expect("requested", requested, set)
    _expect("rules", rules, dict)
    supported = profile["slots"][name]
    mode = profile["slot_modes"][name]
    if mode in ("unsupported", "unknown") or not supported:
        return False
    supported = _expanded_values(name, supported, rules)
    return _expanded_values(name, requested, rules) <= supported


def _extra_slot_terms(profile, slots, rules):
    _expect("profile", profile, dict)
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    supported_by_slot = profile.get("slots") or {}
    modes = profile.get("slot_modes") or {}
    coverage = {}
    for name, requested in slots.items():
        if name not in supported_by_slot or modes.get(name) != "fixed":
            continue
        supported = _expanded_values(name, supported_by_slot[name], rules)
        wanted = _expanded_values(name, requested, rules)
        surplus = sorted(value for value in supported if value not in wanted)
        if not surplus:
            continue
        coverage[name] = {
            "slot_label_zh": schema.slot_label(name),
            "requested_zh": [schema.slot_value_label(rules, name, value) for value in sorted(requested)],
            "surplus_zh": [schema.slot_value_label(rules, name, value) for value in surplus],
        }
    return coverage


def _attach_slot_coverage(candidates, profiles, slot_readings, rules):
    _expect("candidates", candidates, list)
    _expect("profiles", profiles, list)
    _expect("slot_readings", slot_readings, list)
    _expect("rules", rules, dict)
    by_alias = {profile["card"]["dataset_alias"]: profile for profile in profiles}
    for candidate in candidates:
        profile = by_alias.get(candidate.get("dataset_alias"))
        if profile is None:
            continue
        merged = {}
        for reading in slot_readings:
            for name, detail in _extra_slot_terms(profile, reading, rules).items():
                # The reading that discloses more surplus wins; on a tie the earlier one stays.
                if name not in merged or len(detail["surplus_zh"]) > len(merged[name]["surplus_zh"]):
                    merged[name] = detail
        candidate["grain_coverage"] = merged
    return candidates


def _raw_slot_reading(query, rules):
    _expect("query", query, str)
    _expect("rules", rules, dict)
    semantics = extract_query_semantics(query, rules)
    return {name: set(values) for name, values in semantics["slots"].items()}


def _covers(profile, domains, slots, rules):
    _expect("profile", profile, dict)
    _expect("domains", domains, set)
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    if not _domains_are_covered(profile, domains, rules):
        return False
    return all(_slot_is_covered(profile, name, requested, rules) for name, requested in slots.items())


def _is_default_dataset_profile(profile):
    _expect("profile", profile, dict)
    target = _normalize(DEFAULT_DATASET_DISPLAY_NAME)
    card = profile["card"]
    if card["dataset_category"] != "normal":
        return False
    name = _normalize(card.get("dataset_name"))
    description = _normalize(card.get("description"))
    return target == name or target == description


def _default_dataset_candidate(profiles, domains, slots, metrics, rules):
    _expect("profiles", profiles, list)
    _expect("domains", domains, set)
    _expect("slots", slots, dict)
    _expect("metrics", metrics, list)
    _expect("rules", rules, dict)
    matches = [profile for profile in profiles if _is_default_dataset_profile(profile)]
    if len(matches) != 1:
        return None
    profile = matches[0]
    card = profile["card"]
    if not _domains_are_covered(profile, domains, rules):
        return None
    platform_filter_fields = set(rules["filter_fields"]["platform"])
    select_terms = {_normalize(term) for term in card["select_column_terms"]}
    for name, requested in slots.items():
        if _slot_is_covered(profile, name, requested, rules):
            continue
        # A dataset that can be filtered by platform serves any platform the question names.
        if name == "platform" and select_terms & platform_filter_fields:
            continue
        return None
    for term in metrics:
        if not term_lexicon.metric_term_is_covered(term, card["metric_terms"]):
            return None
    candidate = _new_candidate(card, EXPLICIT_DESCRIPTION_SCORE, "default_instant_comprehensive")
    candidate["grain_coverage"] = _extra_slot_terms(profile, slots, rules)
    candidate["_semantic_rank"] = 0
    return candidate


def _with_default_dataset_recommendation(result, candidate, *, override_existing=False):
    _expect("result", result, dict)
    _expect("candidate", candidate, dict, nullable=True)
    if candidate is None:
        return result
    existing = result.get("dataset_candidates") or []
    if (
        not override_existing
        and result.get("planner_status") == "candidate_ready"
        and existing
        and existing[0].get("dataset_alias") != candidate.get("dataset_alias")
    ):
        return result
    intent = str(result["intent"]) if "intent" in result else "typed_selection"
    slots = dict(result["slots"]) if result.get("slots") else {}
    reissued = _result("candidate_ready", intent, slots, [candidate], None)
    reissued["default_dataset_recommendation"] = {"kind": "instant_comprehensive", "confirmation_required": True}
    return reissued


def _slot_extra_count(profile, slots, rules, names):
    _expect("profile", profile, dict)
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    _expect("names", names, set)
    count = 0
    for name, requested in slots.items():
        if name not in names:
            continue
        supported = _expanded_values(name, profile["slots"][name], rules)
        count += len(supported - _expanded_values(name, requested, rules))
    return count


def _unrequested_specificity(profile, slots):
    _expect("profile", profile, dict)
    _expect("slots", slots, dict)
    count = 0
    for name, values in profile["slots"].items():
        if name in slots:
            continue
        # Several platforms behind a platform filter are no restriction.
        if name == "platform" and profile["slot_modes"][name] == "filterable" and len(values) > 1:
            continue
        count += len(values)
    return count


def _unrequested_business_specificity(profile, slots):
    _expect("profile", profile, dict)
    _expect("slots", slots, dict)
    return sum(len(profile["slots"][name]) for name in ("ad_type", "grain") if name not in slots)


def _business_hint_targets(query):
    _expect("query", query, str)
    normalized = _normalize(query)
    return [hint for hint in DATASET_BUSINESS_HINTS if re.search(hint[0].pattern, normalized, re.IGNORECASE)]


def _dataset_business_hint(profile, query):
    _expect("profile", profile, dict)
    _expect("query", query, str)
    card = profile["card"]
    identity = " ".join(_normalize(card.get(key)) for key in _HINT_IDENTITY_KEYS)
    for pattern, targets in _business_hint_targets(query):
        for alias in targets:
            if _normalize(alias) in identity:
                return (pattern, targets)
    return None


def _covers_requested_metrics(profile, metric_terms: Sequence[str]):
    _expect("profile", profile, dict)
    card_terms = profile["card"]["metric_terms"]
    return all(term_lexicon.metric_term_is_covered(term, card_terms) for term in metric_terms)


def _semantic_rank(profile, domains, slots, rules, query="", metric_terms: Sequence[str] = ()):
    _expect("profile", profile, dict)
    _expect("domains", domains, set)
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    _expect("query", query, str)
    metric_penalty = 1 if metric_terms and not _covers_requested_metrics(profile, metric_terms) else 0
    hint_candidates = _business_hint_targets(query)
    hint_match = _dataset_business_hint(profile, query) if hint_candidates else None
    hint_penalty = 1 if hint_candidates and hint_match is None else 0
    filter_penalty = sum(
        len(requested) for name, requested in slots.items() if profile["slot_modes"][name] == "filterable"
    )
    return (
        metric_penalty,
        hint_penalty,
        _slot_extra_count(profile, slots, rules, {"ad_type", "grain"}),
        _unrequested_specificity(profile, slots),
        _slot_extra_count(profile, slots, rules, {"platform"}),
        filter_penalty,
        len(profile["domains"] - domains),
    )


def _semantics_are_compatible(slots, rules):
    _expect("slots", slots, dict)
    _expect("rules", rules, dict)
    platforms = _expanded_values("platform", slots.get("platform", set()), rules)
    if not platforms:
        return True
    allowed = rules["compatibility"]["ad_type_platform"]
    for ad_type in slots.get("ad_type", ()):
        if not all(platform in allowed[ad_type] for platform in platforms):
            return False
    return True


def _matching_fragments(fragments, text):
    _expect("fragments", fragments, list)
    _expect("text", text, str)
    normalized = _normalize(text)
    return [fragment for fragment in fragments if _term_matches(fragment, normalized)]


def _score_profile(profile, domains, slots, residual_terms, rules, query, metric_terms: Sequence[str] = ()):
    _expect("profile", profile, dict)
    _expect("domains", domains, set)
    _expect("slots", slots, dict)
    _expect("residual_terms", residual_terms, list)
    _expect("rules", rules, dict)
    _expect("query", query, str)
    card = profile["card"]
    shared = sorted(domains & profile["domains"])
    score = INTENT_PATTERN_SCORE * len(shared)
    reasons = [f"domain:{domain}" for domain in shared]
    for name, requested in slots.items():
        supported = profile["slots"][name]
        for value in sorted(requested):
            if not supported:
                continue
            if not _expanded_values(name, {value}, rules) <= _expanded_values(name, supported, rules):
                continue
            if profile["slot_modes"][name] == "filterable":
                score += FIELD_TEXT_SCORE
                reasons.append(f"filter:{name}:{value}")
            else:
                score += DATASET_TEXT_SCORE
                reasons.append(f"{name}:{value}")
    for term in _matching_fragments(residual_terms, profile["text"])[:2]:
        score += DATASET_TEXT_SCORE
        reasons.append(f"text:{term[:48]}")
    field_text = " ".join(term for key in FIELD_TERM_KEYS for term in card[key])
    for term in _matching_fragments(residual_terms, field_text)[:2]:
        score += FIELD_TEXT_SCORE
        reasons.append(f"field:{term[:48]}")
    if _default_ad_report(profile, slots, query):
        score += DEFAULT_AD_REPORT_SCORE
        reasons.append("default_ad_report")
    hint = _dataset_business_hint(profile, query)
    if hint is not None:
        score += EXPLICIT_DESCRIPTION_SCORE
        reasons.append("business_hint:" + hint[0].pattern)
    return {
        "dataset_alias": card["dataset_alias"],
        "dataset_name": card["dataset_name"],
        "dataset_category": card["dataset_category"],
        "score": score,
        "reasons": reasons,
        "grain_coverage": _extra_slot_terms(profile, slots, rules),
        "_semantic_rank": _semantic_rank(profile, domains, slots, rules, query, metric_terms),
    }


def _result(status, intent, slots, candidates, missing):
    _expect("status", status, str)
    _expect("intent", intent, str)
    _expect("slots", slots, dict)
    _expect("candidates", candidates, list)
    _expect("missing", missing, str, nullable=True)
    if status == "candidate_ready":
        next_action = "get_dataset_guidance"
    elif missing == "query":
        next_action = "clarify_query"
    else:
        next_action = "clarify_dataset"
    record = {
        "contract": CONTRACT,
        "planner_status": status,
        "query_execution_allowed": False,
        "intent": intent,
        "slots": slots,
        "dataset_candidates": [
            {key: value for key, value in candidate.items() if not key.startswith("_")}
            for candidate in candidates[:MAX_CANDIDATES]
        ],
        "missing_information": [missing] if missing else [],
        "next_action": next_action,
    }
    size = len(json.dumps(record, ensure_ascii=False, separators=(",", ":")).encode("utf-8"))
    if size > MAX_OUTPUT_BYTES:
        raise ValueError("planner_output_too_large")
    return record


def _top_n_as_integer(top_n: Any) -> int:
    if isinstance(top_n, int):
        return int(top_n)
    if isinstance(top_n, numbers.Number):
        return int(top_n)
    raise TypeError(f"Argument 'top_n' has incorrect type (expected int, got {type(top_n).__name__:.200})")


def _slot_sets(slots: dict) -> dict:
    return {name: set(values) for name, values in slots.items()}


def _named_dataset_result(tier, candidates, query, normalized_query, profiles, rules, candidate_limit):
    """Settle a question that names datasets by identifier ("explicit") or by description."""
    semantic_query = _semantic_query_without_candidate_identity(normalized_query, candidates, profiles)
    semantics = extract_query_semantics(semantic_query, rules)
    domains = set(semantics["domains"])
    slots = _slot_sets(semantics["slots"])
    _attach_slot_coverage(candidates, profiles, [slots, _raw_slot_reading(normalized_query, rules)], rules)
    top = candidates[0]
    listed = candidates[:candidate_limit]

    def component_blocked():
        return top["dataset_category"] == "query_component" and not _permission_enum_requested(query)

    def covered():
        return _description_candidates_cover_constraints(candidates, profiles, domains, slots, rules)

    if tier == "explicit":
        intent = "direct_dataset"
        blocked = component_blocked()
        if len(candidates) > 1 or blocked:
            return _result("clarify_required", intent, semantics["slots"], listed, "business_dataset")
        if not covered():
            return _result("clarify_required", intent, semantics["slots"], listed, "dataset_constraints")
        return _result("candidate_ready", intent, semantics["slots"], listed, None)

    intent = "direct_description"
    if len(candidates) > 1:
        return _result("clarify_required", intent, semantics["slots"], listed, "dataset_selection")
    if not covered():
        return _result("clarify_required", intent, semantics["slots"], listed, "dataset_constraints")
    if component_blocked():
        return _result("clarify_required", intent, semantics["slots"], listed, "business_dataset")
    return _result("candidate_ready", intent, semantics["slots"], listed, None)


def _semantic_tier_result(query, rules, profiles, candidate_limit, default_dataset_rejected, recommend_default_dataset):
    """Score every eligible card and select the best, or ask the user to clarify."""
    semantics = extract_query_semantics(query, rules)
    domains = set(semantics["domains"])
    slots = _slot_sets(semantics["slots"])
    metrics = list(semantics["metrics"])
    specialized_hint = any(_dataset_business_hint(profile, query) is not None for profile in profiles)
    default_candidate = None
    if recommend_default_dataset and not default_dataset_rejected and not specialized_hint:
        default_candidate = _default_dataset_candidate(profiles, domains, slots, metrics, rules)
    if len(domains) == 1:
        intent = next(iter(domains))
    elif domains:
        intent = "mixed"
    else:
        intent = "typed_selection"
    has_metric = bool(metrics)

    matched_terms = set()
    for domain in domains:
        matched_terms.update(term for term in rules["domains"][domain]["terms"] if _term_matches(term, query))
    matched_terms.update(str(metric) for metric in metrics)
    for name, values in slots.items():
        for value in values:
            matched_terms.update(term for term in rules["slots"][name][value]["terms"] if _term_matches(term, query))
    residual_terms = _query_tokens(query, matched_terms)

    def wrapped(status, candidates, missing):
        return _with_default_dataset_recommendation(
            _result(status, intent, semantics["slots"], candidates, missing), default_candidate
        )

    if not domains and not slots:
        residual_scored = [
            _score_profile(profile, set(), {}, residual_terms, rules, query, metric_terms=metrics)
            for profile in profiles
            if profile["card"]["dataset_category"] == "normal"
        ]
        residual_scored.sort(key=_by_score_then_alias)
        if not residual_scored or residual_scored[0]["score"] <= 0:
            return wrapped("clarify_required", [], "business_scope")
        if len(residual_scored) > 1:
            gap = residual_scored[0]["score"] - residual_scored[1]["score"]
        else:
            gap = residual_scored[0]["score"]
        if gap >= CLARIFY_SCORE_GAP:
            return wrapped("candidate_ready", residual_scored[:candidate_limit], None)
        return wrapped("clarify_required", residual_scored[:candidate_limit], "dataset_selection")

    if not specialized_hint and not has_metric and not domains and list(slots) == ["platform"]:
        return wrapped("clarify_required", [], "business_scope")
    if not specialized_hint and not has_metric and not slots and len(domains) <= 1:
        return wrapped("clarify_required", [], "business_scope")
    if not _semantics_are_compatible(slots, rules):
        return _result("clarify_required", intent, semantics["slots"], [], "incompatible_scope")
    eligible = [
        profile
        for profile in profiles
        if profile["card"]["dataset_category"] == "normal" and _covers(profile, domains, slots, rules)
    ]
    if not eligible:
        return wrapped("clarify_required", [], "dataset_constraints")
    if (
        "ad_type" not in slots
        and "grain" not in slots
        and all(_unrequested_business_specificity(profile, slots) > 0 for profile in eligible)
    ):
        return wrapped("clarify_required", [], "dataset_constraints")

    scored = [
        _score_profile(profile, domains, slots, residual_terms, rules, query, metric_terms=metrics)
        for profile in eligible
    ]
    best_rank = min(candidate["_semantic_rank"] for candidate in scored)
    contenders = [candidate for candidate in scored if candidate["_semantic_rank"] == best_rank]
    contenders.sort(key=_by_score_then_alias)
    profiles_by_alias = {profile["card"]["dataset_alias"]: profile for profile in profiles}
    top_profile = profiles_by_alias.get(contenders[0]["dataset_alias"])
    default_profile = (
        profiles_by_alias.get(default_candidate["dataset_alias"]) if default_candidate is not None else None
    )
    prefer_default = (
        has_metric
        and top_profile is not None
        and default_profile is not None
        and not _has_chinese_metric_evidence(query, top_profile)
        and _has_chinese_metric_evidence(query, default_profile)
    )
    if len(contenders) == 1:
        result = _result("candidate_ready", intent, semantics["slots"], contenders, None)
        return _with_default_dataset_recommendation(result, default_candidate, override_existing=prefer_default)
    gap = contenders[0]["score"] - contenders[1]["score"]
    if gap >= CLARIFY_SCORE_GAP:
        result = _result("candidate_ready", intent, semantics["slots"], contenders[:candidate_limit], None)
    else:
        result = _result(
            "clarify_required", intent, semantics["slots"], contenders[:candidate_limit], "dataset_selection"
        )
    return _with_default_dataset_recommendation(result, default_candidate, override_existing=prefer_default)


def plan_query(query, cards, rules, top_n=3, *, recommend_default_dataset=True):
    _expect("query", query, str)
    _expect("cards", cards, list)
    _expect("rules", rules, dict)
    top_n = _top_n_as_integer(top_n)
    if len(query) > MAX_QUERY_CHARS:
        raise ValueError("query_too_long")
    if top_n < 1:
        raise ValueError("invalid_top_n")
    candidate_limit = min(top_n, MAX_CANDIDATES)
    validated_rules = _validate_rules(rules)
    validated_cards = _validate_cards(cards)
    profiles = [_profile_card(card, validated_rules) for card in validated_cards]
    if not query.strip():
        return _result("clarify_required", "unknown", {}, [], "query")

    normalized_query = _normalize(query)
    authorized_aliases = {card["dataset_alias"].casefold() for card in validated_cards}
    authorized_names = {card["dataset_name"].casefold() for card in validated_cards}
    referenced_aliases = set(ALIAS_REFERENCE_RE.findall(normalized_query))
    referenced_names = set(TECHNICAL_DATASET_NAME_RE.findall(normalized_query))
    if not referenced_aliases <= authorized_aliases or not referenced_names <= authorized_names:
        return _result("clarify_required", "direct_dataset", {}, [], "dataset_not_available_in_current_scope")

    explicit = _explicit_candidates(normalized_query, profiles)
    if explicit:
        return _named_dataset_result(
            "explicit", explicit, query, normalized_query, profiles, validated_rules, candidate_limit
        )

    default_dataset_rejected = any(term in normalized_query for term in DEFAULT_DATASET_REJECTION_TERMS)
    description_matches = _description_candidates(normalized_query, profiles)
    if default_dataset_rejected:
        default_aliases = {
            profile["card"]["dataset_alias"] for profile in profiles if _is_default_dataset_profile(profile)
        }
        description_matches = [c for c in description_matches if c["dataset_alias"] not in default_aliases]
    if description_matches:
        return _named_dataset_result(
            "description", description_matches, query, normalized_query, profiles, validated_rules, candidate_limit
        )
    return _semantic_tier_result(
        query, validated_rules, profiles, candidate_limit, default_dataset_rejected, recommend_default_dataset
    )


def load_authorized_cards(adapter: MetadataAdapter):
    return _validate_cards(scoped_metadata_index.build_cards(adapter))


def _outcome(run) -> tuple:
    """What one call gives: its result, or the kind and message of what it raised."""
    try:
        return ("result", run())
    except Exception as error:  # both builds must fail alike, so the failure is the outcome
        return ("error", type(error).__name__, str(error))


def _same(first: tuple, second: tuple) -> bool:
    if first != second:
        return False
    dump = lambda outcome: json.dumps(outcome, ensure_ascii=False, sort_keys=False, default=repr)
    return dump(first) == dump(second)


PLAN_VARIANTS = ({}, {"top_n": 1}, {"top_n": 2.9}, {"top_n": 10}, {"recommend_default_dataset": False})


def first_difference(native, plain, questions, cards, rules, variants=({},)):
    """The first question (with its keyword arguments) on which the two builds differ, or None.

    The caller installs the same host into both modules beforehand.
    """
    for question in questions:
        for kwargs in variants:
            expected = _outcome(lambda: native.plan_query(question, cards, rules, **kwargs))
            got = _outcome(lambda: plain.plan_query(question, cards, rules, **kwargs))
            if not _same(expected, got):
                return question, kwargs, expected, got
    return None


def _card_lists_to_check(cards: list) -> list:
    """Card lists for the validation check: the account's own and a few broken ones."""
    first = cards[0]
    return [
        cards,
        [dict(card) for card in cards] + [{**first, "dataset_alias": first["dataset_alias"].upper()}],
        [{**first, "dataset_alias": " " + first["dataset_alias"]}],
        [{**first, "dataset_category": "Normal"}],
        [{**first, "description": None}],
        [first, {**first, "dataset_alias": "other_set", "metric_terms": ["销量", None]}],
        [first, {**first, "dataset_alias": "other_set"}],
        [],
        None,
        ["card"],
    ]


def main() -> int:
    import sys
    from pathlib import Path

    from host_replay import ScoutHost, install, load_rules
    from plan_latency import LONG_QUESTION, SHORT_QUESTIONS
    from synthetic_account import synthetic_account

    plain = sys.modules[__name__]
    sample = json.loads((Path(__file__).parents[1] / "examples" / "sample_account.json").read_text("utf-8"))
    extra = (
        "",
        "   ",
        "\u3000",
        "看 custom_unknown_set 的销量",
        "用 custom_synthetic_3_set 和 custom_synthetic_4_set 比较销量",
        "custom_synthetic_2_set",
        "合成业务数据集1号和合成业务数据集2号",
        "亚马逊",
        "销售",
        "销售和广告",
        "亚马逊SC 近7天销售额",
        "沃尔玛SB广告花费",
        "本月销量，不要用即时综合数据集",
        "即时综合数据集的本月销量",
        "instant_comprehensive_set 看本月销量",
        "用 sale_trend_set 看近30天各店铺的销售额趋势",
        "platform_enum_component",
        "平台权限枚举组件的可选值",
        "平台权限枚举组件",
        "SP关键词的花费",
        "帮我看一下库龄分布",
        "VC售罄率",
        "listing趋势",
        "账单销售和今日销售",
        "请帮我查看销售数据 please show 2024 7d",
        "SP广告日报的花费",
        "周报",
        "platform_enum_component 的可选值",
        "x" * 4097,
    )
    demo_spec = importlib.util.spec_from_file_location("demo", Path(__file__).parents[1] / "examples" / "demo.py")
    demo = importlib.util.module_from_spec(demo_spec)
    demo_spec.loader.exec_module(demo)

    rules = load_rules()
    accounts = [
        ("10 synthetic datasets", synthetic_account(10)),
        ("100 synthetic datasets", synthetic_account(100)),
        ("10 synthetic datasets with components", synthetic_account(10, components=True)),
        ("sample account", demo.load_payload(demo.SAMPLE_ACCOUNT)),
    ]
    questions = (*SHORT_QUESTIONS, LONG_QUESTION, *extra, *demo.SAMPLE_QUESTIONS)
    saved = {name: getattr(_native, name) for name in ScoutHost.NAMES}
    failed = False
    try:
        for label, payload in accounts:
            adapter = MetadataAdapter(payload)
            cards = _native.load_authorized_cards(adapter)
            if not _same(_outcome(lambda: _native.load_authorized_cards(adapter)),
                         _outcome(lambda: plain.load_authorized_cards(adapter))):
                print(f"{label}: loaded cards differ")
                failed = True
            for card_list in _card_lists_to_check(cards):
                expected = _outcome(lambda: _native._validate_cards(card_list))
                got = _outcome(lambda: plain._validate_cards(card_list))
                if not _same(expected, got):
                    print(f"{label}: card validation differs\n  native {expected}\n  plain  {got}")
                    failed = True
            host = ScoutHost(cards, rules)
            install(_native, host.operations())
            install(plain, host.operations())
            difference = first_difference(_native, plain, questions, cards, rules, PLAN_VARIANTS)
            if difference:
                question, kwargs, expected, got = difference
                print(f"{label}: plans differ for {question[:80]!r} {kwargs}\n  native {expected}\n  plain  {got}")
                failed = True
            else:
                print(f"{label}: {len(questions)} questions x {len(PLAN_VARIANTS)} argument sets plan alike")
    finally:
        install(_native, saved)
    return 1 if failed else 0


if __name__ == "__main__":
    raise SystemExit(main())
