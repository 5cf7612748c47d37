"""Placeholder: replaced by the stand-in host's typed schema linking."""
import re
import unicodedata

MAX_TEXT_LENGTH = 128
FIELD_TERM_KEYS = ("dimension_terms", "metric_terms", "filter_terms", "date_terms", "select_column_terms")
ALIAS_REFERENCE_RE = re.compile(r"(?<![a-z0-9_])[a-z][a-z0-9_]*_set(?![a-z0-9_])")


def normalize(value):
    if value is None:
        return ""
    return unicodedata.normalize("NFKC", str(value)).casefold().strip()


def term_matches(term, text):
    term = normalize(term)
    return bool(term) and term in normalize(text)


def validate_rules(rules):
    return rules


def extract_query_semantics(text, rules):
    return {"domains": [], "slots": {}, "metrics": []}


def profile_card(card, rules):
    return {"card": card, "domains": set(), "slots": {}, "slot_modes": {}, "text": normalize(card.get("description"))}


def slot_label(name):
    return name


def slot_value_label(rules, name, value):
    return value
