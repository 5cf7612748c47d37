"""Schema linking typed by the intent rules: what a question asks for and what a dataset card serves.

The rules name business domains (sales, advertising, ...) and slots (platform, ad type, grain) with
the Chinese and English terms that stand for them. A question is read into domains, slot values and
metric words; a dataset card is read into the domains its description states and, per slot, the
values it supports and whether it can be filtered by that slot.
"""

from __future__ import annotations

import json
import re
import unicodedata
from collections.abc import Iterable, Mapping
from importlib import resources
from typing import Any

MAX_TEXT_LENGTH = 128
FIELD_TERM_KEYS: tuple[str, ...] = (
    "dimension_terms",
    "metric_terms",
    "filter_terms",
    "date_terms",
    "select_column_terms",
)
# Dataset aliases of the backend are technical names ending in "_set"; the question is matched in
# normal form, so lower case is enough.
ALIAS_REFERENCE_RE = re.compile(r"(?<![a-z0-9_])[a-z][a-z0-9_]*_set(?![a-z0-9_])")

RULES_PACKAGE = "vexlor.query.services.planner.resources"
RULES_RESOURCE = "intent_rules.json"

SLOT_LABELS: dict[str, str] = {"platform": "平台", "ad_type": "广告类型", "grain": "数据粒度"}
# A slot that only makes sense for datasets of one domain: a sales table has no ad type at all.
SLOT_DOMAINS: dict[str, str] = {"ad_type": "advertising"}

# The rules list 排名 among the listings domain's terms and the metric words: the rank of a listing
# (BSR). Operators also write it for an order, as 排行: 上月各部门销售额排名前三 ranks departments by
# their sales. 排名 reads as that order where the question ranks a dimension, named members or the
# sales people by a sales, order or profit metric and names no listing (ASIN, listing, BSR, a
# category), and no 趋势/变化 follows it.
RANK_WORD = "排名"
ORDER_WORD = "排行"
RANK_METRIC_WORDS: tuple[str, ...] = (
    "销售", "销量", "营收", "营业额", "gmv", "成交额", "业绩", "订单", "单量", "毛利", "利润",
)
# A ranked dimension is one 各 groups by, one of the usual group words or the sales people; without
# one, 销量排名 is a listing's sales rank.
RANKED_DIMENSION_WORDS: tuple[str, ...] = (
    "各", "部门", "店铺", "平台", "站点", "国家", "渠道", "品牌", "sku", "销售员", "销售人员", "业务员",
)
# Two or more members joined by 、, 和, 与 or 及 before the metric are ranked among themselves
# (一部、二部、三部的销售额排名, 美国和英国的销量排名); times joined (上月和本月) are no members.
JOINED_MEMBERS_RE = re.compile(r"[^\W日天周月年度](?:、|和|与|及)\w")
LISTING_RANK_WORDS: tuple[str, ...] = ("asin", "listing", "bsr", "大类", "小类", "类目")
RANK_CHANGE_WORDS: tuple[str, ...] = ("趋势", "变化")

MODE_FIXED = "fixed"
MODE_FILTERABLE = "filterable"
MODE_UNSUPPORTED = "unsupported"
MODE_UNKNOWN = "unknown"

_ASCII_TERM_RE = re.compile(r"[\x00-\x7f]+")
_ASCII_WORD = re.compile(r"[a-z0-9]")
_NUMBERED_DEPARTMENT_RE = re.compile(r"[0-9]+部")


def normalize(value: Any) -> str:
    """NFKC, case folding and trimming; null reads as the empty text."""
    if value is None:
        return ""
    text = value if isinstance(value, str) else str(value)
    return unicodedata.normalize("NFKC", text).casefold().strip()


def _occurrences(term: str, text: str) -> list[tuple[int, int]]:
    """Spans of a normalized term in a normalized text.

    A term written in ASCII must stand as a word of its own against neighbouring ASCII letters and
    digits, so that "sp" is not found inside "display" while "sp广告" still names SP; digits that
    number a department after it (walmart2部) leave it standing.
    """
    if not term:
        return []
    ascii_term = _ASCII_TERM_RE.fullmatch(term) is not None
    spans: list[tuple[int, int]] = []
    start = text.find(term)
    while start >= 0:
        end = start + len(term)
        if not ascii_term or (
            not (start > 0 and _ASCII_WORD.match(text[start - 1]) and _ASCII_WORD.match(term[0]))
            and not (
                end < len(text)
                and _ASCII_WORD.match(text[end])
                and _ASCII_WORD.match(term[-1])
                and not _NUMBERED_DEPARTMENT_RE.match(text, end)
            )
        ):
            spans.append((start, end))
        start = text.find(term, start + 1)
    return spans


def term_matches(term: Any, text: Any) -> bool:
    """True when the term occurs in the text, both taken in normal form."""
    return bool(_occurrences(normalize(term), normalize(text)))


def load_rules() -> dict[str, Any]:
    """The packaged intent rules, read afresh."""
    raw = resources.files(RULES_PACKAGE).joinpath(RULES_RESOURCE).read_bytes()
    return json.loads(raw.decode("utf-8"))


def _fail(path: str) -> None:
    raise ValueError(f"invalid_rules:{path}")


def _check_string_list(value: Any, path: str) -> None:
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        _fail(path)


def _check_list_map(value: Any, path: str) -> None:
    if not isinstance(value, dict):
        _fail(path)
    for key, items in value.items():
        _check_string_list(items, f"{path}.{key}")


def validate_rules(rules: Any) -> dict[str, Any]:
    """Check the shape of the intent rules and hand back the same object.

    `domains` and `slots` are required; the sections the planner reads only in some paths
    (platform scope, filter fields, compatibility, metric terms) are checked when present.
    """
    if not isinstance(rules, dict):
        raise TypeError(f"intent rules must be an object, got {type(rules).__name__}")
    domains = rules.get("domains")
    if not isinstance(domains, dict):
        _fail("domains")
    for name, record in domains.items():
        if not isinstance(record, dict):
            _fail(f"domains.{name}")
        for key in ("terms", "description_patterns"):
            _check_string_list(record.get(key), f"domains.{name}.{key}")
    slots = rules.get("slots")
    if not isinstance(slots, dict):
        _fail("slots")
    for slot, values in slots.items():
        if not isinstance(values, dict):
            _fail(f"slots.{slot}")
        for value, record in values.items():
            if not isinstance(record, dict):
                _fail(f"slots.{slot}.{value}")
            _check_string_list(record.get("terms"), f"slots.{slot}.{value}.terms")
            if not isinstance(record.get("label_zh"), str) or not record["label_zh"]:
                _fail(f"slots.{slot}.{value}.label_zh")
    if "platform_scope" in rules:
        scope = rules["platform_scope"]
        if not isinstance(scope, dict):
            _fail("platform_scope")
        for key in ("members", "filter_values"):
            if key in scope:
                _check_list_map(scope[key], f"platform_scope.{key}")
    if "filter_fields" in rules:
        _check_list_map(rules["filter_fields"], "filter_fields")
    if "compatibility" in rules:
        compatibility = rules["compatibility"]
        if not isinstance(compatibility, dict):
            _fail("compatibility")
        if "ad_type_platform" in compatibility:
            _check_list_map(compatibility["ad_type_platform"], "compatibility.ad_type_platform")
    if "metric_terms" in rules:
        _check_string_list(rules["metric_terms"], "metric_terms")
    return rules


def _matched_values(text: str, table: Mapping[str, Any]) -> list[str]:
    """Keys of `table` whose terms occur in `text`, in table order.

    A value found only inside a longer match of another value is dropped, so 亚马逊SC names
    amazon_sc alone and not the group amazon as well.
    """
    hits: list[tuple[int, int, str]] = []
    for value, record in table.items():
        for term in record.get("terms", ()) if isinstance(record, Mapping) else ():
            hits.extend((start, end, value) for start, end in _occurrences(normalize(term), text))
    return _uncovered(hits, list(table))


def _uncovered(hits: list[tuple[int, int, str]], order: list[str]) -> list[str]:
    """Values with at least one hit that no strictly longer hit contains, in `order`.

    A hit contained in a longer hit of its own value loses nothing: the longer hit keeps the value.
    One sweep by start keeps long questions cheap.
    """
    by_start: dict[int, list[tuple[int, str]]] = {}
    for start, end, value in hits:
        by_start.setdefault(start, []).append((end, value))
    kept: set[str] = set()
    reach = -1  # furthest end of the hits that start earlier
    for start in sorted(by_start):
        group = by_start[start]
        longest = max(end for end, _ in group)
        for end, value in group:
            if reach < end and not (end < longest):
                kept.add(value)
        reach = max(reach, longest)
    return [value for value in order if value in kept]


def _matched_terms(text: str, terms: Iterable[Any]) -> list[str]:
    """Metric words of the rules found in `text`, longest match winning, in rules order."""
    words = [term for term in terms if isinstance(term, str)]
    hits = [
        (start, end, word)
        for word in dict.fromkeys(words)
        for start, end in _occurrences(normalize(word), text)
    ]
    return _uncovered(hits, list(dict.fromkeys(words)))


def _ranks_members(text: str) -> bool:
    """Whether a ranked dimension or two or more joined members come before the metric."""
    if any(word in text for word in RANKED_DIMENSION_WORDS):
        return True
    metric = min((at for at in (text.find(word) for word in RANK_METRIC_WORDS) if at >= 0), default=-1)
    return metric > 0 and JOINED_MEMBERS_RE.search(text, 0, metric) is not None


def read_rank_as_order(text: str) -> str:
    """A normalized text with each 排名 that asks for an order written as 排行; the rest unchanged."""
    if (
        RANK_WORD not in text
        or not any(word in text for word in RANK_METRIC_WORDS)
        or not _ranks_members(text)
        or any(word in text for word in LISTING_RANK_WORDS)
    ):
        return text
    pieces: list[str] = []
    done = 0
    start = text.find(RANK_WORD)
    while start >= 0:
        end = start + len(RANK_WORD)
        changing = any(word in text[end:] for word in RANK_CHANGE_WORDS)
        pieces += [text[done:start], RANK_WORD if changing else ORDER_WORD]
        done = end
        start = text.find(RANK_WORD, end)
    return "".join(pieces) + text[done:]


def extract_query_semantics(text: Any, rules: Mapping[str, Any]) -> dict[str, Any]:
    """Domains, slot values and metric words that a text names.

    Only slots with at least one value appear; every list follows the order of the rules. A 排名
    that asks for an order names neither the listings domain nor a metric (see read_rank_as_order).
    """
    normalized = read_rank_as_order(normalize(text))
    domains = [
        name
        for name, record in rules.get("domains", {}).items()
        if any(_occurrences(normalize(term), normalized) for term in record.get("terms", ()))
    ]
    slots: dict[str, list[str]] = {}
    for slot, table in rules.get("slots", {}).items():
        values = _matched_values(normalized, table)
        if values:
            slots[slot] = values
    metrics = _matched_terms(normalized, rules.get("metric_terms", ()))
    return {"domains": domains, "slots": slots, "metrics": metrics}


def _card_field_terms(card: Mapping[str, Any]) -> set[str]:
    terms: set[str] = set()
    for key in FIELD_TERM_KEYS:
        terms.update(normalize(term) for term in card.get(key) or () if isinstance(term, str))
    terms.discard("")
    return terms


def _has_domain_evidence(domain: str, card_text: str, field_terms: set[str], rules: Mapping[str, Any]) -> bool:
    record = rules.get("domains", {}).get(domain)
    if not isinstance(record, Mapping):
        return False
    patterns = [normalize(p) for p in (*record.get("terms", ()), *record.get("description_patterns", ()))]
    return any(p and (p in card_text or any(p in term for term in field_terms)) for p in patterns)


def profile_card(card: Mapping[str, Any], rules: Mapping[str, Any]) -> dict[str, Any]:
    """The card under the rules: its domains, and per slot the supported values and the mode.

    - filterable: the card carries a filter column that the rules name for the slot; it supports
      the values its description states, or every value of the slot when it states none;
    - fixed: no filter column, but the description states the values (a VC-only or SP-only table);
    - unsupported: the slot belongs to a domain the card shows no sign of (ad type on a sales table);
    - unknown: nothing is known.
    """
    description = normalize(card.get("description"))
    remarks = normalize(card.get("remarks"))
    stated = f"{description} {remarks}"
    domains = {
        name
        for name, record in rules.get("domains", {}).items()
        if any(
            (pattern := normalize(p)) and pattern in stated
            for p in record.get("description_patterns", ())
        )
    }
    field_terms = _card_field_terms(card)
    filter_columns = {
        normalize(term)
        for key in ("select_column_terms", "filter_terms")
        for term in card.get(key) or ()
        if isinstance(term, str)
    }
    filter_fields = rules.get("filter_fields", {})
    slots: dict[str, set[str]] = {}
    slot_modes: dict[str, str] = {}
    for slot, table in rules.get("slots", {}).items():
        values = set(_matched_values(stated, table))
        filterable = any(normalize(name) in filter_columns for name in filter_fields.get(slot, ()))
        needed_domain = SLOT_DOMAINS.get(slot)
        if filterable:
            slots[slot] = values or set(table)
            slot_modes[slot] = MODE_FILTERABLE
        elif values:
            slots[slot] = values
            slot_modes[slot] = MODE_FIXED
        elif needed_domain and needed_domain not in domains and not _has_domain_evidence(
            needed_domain, stated, field_terms, rules
        ):
            slots[slot] = set()
            slot_modes[slot] = MODE_UNSUPPORTED
        else:
            slots[slot] = set()
            slot_modes[slot] = MODE_UNKNOWN
    text = " ".join(
        part
        for part in (
            normalize(card.get("dataset_alias")),
            normalize(card.get("dataset_name")),
            description,
            remarks,
        )
        if part
    )
    return {"card": card, "domains": domains, "slots": slots, "slot_modes": slot_modes, "text": text}


def slot_label(name: Any) -> str:
    """Chinese label of a slot; an unknown slot keeps its own name."""
    return SLOT_LABELS.get(name, str(name))


def slot_value_label(rules: Mapping[str, Any], name: Any, value: Any) -> str:
    """Chinese label of one slot value as the rules give it."""
    record = rules.get("slots", {}).get(name, {}).get(value)
    if isinstance(record, Mapping) and isinstance(record.get("label_zh"), str):
        return record["label_zh"]
    return str(value)
