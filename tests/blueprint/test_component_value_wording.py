"""Component values as the wording bounds them: a value written after its label and a copula ends where the
lexicon reads a word no value goes on through, and a code's value pattern finds the same value as a search of
the whole question would, reading each run of letters, digits and joiners once."""

import re
import subprocess
import sys
import unicodedata
from pathlib import Path

import pytest
from question_accounts import pins_of, plan
from question_table import UNMATCHED



def said(contract):
    view = contract["model_view"]
    return "\n".join(view.get("clarification_messages_zh", []) + view.get("component_filter_disclosures_zh", []))


# (account, question, pins, the reason asked, words said)
LABELLED_VALUES = [
    # a grouping after the value ends it
    ("wider", "上月品牌是栖禾按店铺看销售额", [("brand_name", "栖禾")], None, ()),
    ("sample", "上月国家是美国按平台看销售额", [("country_name", "美国")], None, ()),
    ("wider", "上月品牌是栖禾各店铺的销售额", [("brand_name", "栖禾")], None, ()),
    # so does a time word, a metric, or a joiner before the next value
    ("sample", "上月国家是美国上周的销量", [("country_name", "美国")], None, ()),
    ("sample", "国家是英国销量上月多少", [("country_name", "英国")], None, ()),
    ("sample", "上月国家为美国与英国的销量", [("country_name", ["美国", "英国"])], None, ()),
    # a code is never cut inside
    ("sample", "上月渠道是澜岸-美国按国家看销量", [("channel_name", "澜岸-美国")], None, ()),
    # Keep: a name the lexicon reads no word in is asked about whole
    ("wider", "上月品牌是栖禾家居的销量", [], UNMATCHED, ("品牌“栖禾家居”",)),
    ("sample", "上月国家是美利坚的销量", [], UNMATCHED, ("国家“美利坚”",)),
]


@pytest.mark.parametrize("account, question, pins, reason, words", LABELLED_VALUES)
def test_a_labelled_value_ends_where_the_lexicon_reads_a_word(bp, accounts, account, question, pins, reason, words):
    contract = plan(bp, accounts[account], question)
    assert contract["model_view"].get("clarification_reason_codes", []) == ([reason] if reason else [])
    assert pins_of(contract) == pins
    for word in words:
        assert word in said(contract)


@pytest.mark.parametrize(
    "query, terms, expected",
    [
        ("上月品牌是栖禾按店铺看销售额", ("品牌",), ("栖禾", False)),
        ("国家：美国、英国的销量", ("国家",), ("美国", True)),
        ("国家：美国和英国的销量", ("国家",), ("美国", False)),
        ("国家是美国的销量", ("国家",), ("美国", False)),
        ("品牌是栖禾家居的销量", ("品牌",), ("栖禾家居", False)),
        ("渠道sku是QX-AB-12-345按国家看", ("渠道sku",), ("QX-AB-12-345", False)),
        ("国家是多少", ("国家",), ("", False)),
        # a list may follow the words read on after the value: the values are looked up
        ("渠道为栖禾-美国买家访问次数环比，", ("渠道",), ("栖禾-美国买家访问次数", True)),
    ],
)
def test_the_labelled_value_match(bp, query, terms, expected):
    assert bp._labeled_value_match(query, terms) == expected


SELL_SKU = r"[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{2,}){2,}"
ED_SKU = r"[A-Z]{2,}[0-9]{4,}[A-Z0-9]*"
MODEL = r"[A-Za-z]{2,}-[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{1,})*"
PMC = r"[0-9]{2,}\.[0-9]{4,}"
SPU = r"[A-Z]{2,}-[0-9]{2,}"
# patterns the host may put in a table: other first elements, alternatives, look-behinds, lazy runs
OTHERS = [r"(?:AB|CD)[0-9]+", r"[0-9]+|[A-Z]{3}", r"(?<=x)[A-Z]{2,}", r"[A-Z]{2,}?[0-9]", r"[\-.A-Z]{3,}X",
          r"[A-Z]{2}[0-9]", r"\d{2,}\.\d+"]
TEXTS = ["渠道SKU AB-1234-US的销量", "物控编码12.3456的销量", "看abCD12345和XY-12", "查QX-AB-12-345", "Ａｂ-１２３-ＣＤ",
         "1.2.34567和123.4567", "x-AB-1-CD-EF-GH", "AAAA", "上月销量", "", "xABCDE12X", "-.-AB-C-X"]


@pytest.mark.parametrize("pattern", [SELL_SKU, ED_SKU, MODEL, PMC, SPU, *OTHERS])
def test_a_value_pattern_finds_what_a_search_of_the_question_finds(bp, pattern):
    for text in TEXTS:
        found = re.search(pattern, unicodedata.normalize("NFKC", text))
        assert bp._extract_patterned_value(text, pattern) == (found.group().strip() if found else ""), text


@pytest.mark.parametrize(
    "question, label, value",
    [("上月渠道SKU AB-1234-US的销量", "渠道SKU", "AB-1234-US"), ("上月物控编码12.3456的销量", "物控编码", "12.3456")],
)
def test_codes_are_still_read_in_a_plan(bp, sample_payload, question, label, value):
    contract = plan(bp, sample_payload, question)
    assert f"{label}“{value}”" in said(contract)


@pytest.mark.parametrize(
    "field, question, value",
    [("sell_sku", "上月AB-1234-US的销量", "AB-1234-US"), ("pmc_code", "上月12.3456的销量", "12.3456"),
     ("ed_sku", "上月看abCD12345", "CD12345"), ("sell_sku", "上月" + "A" * 4000, "")],
)
def test_a_bare_code_is_read_by_its_pattern(bp, field, question, value):
    spec = next(spec for spec in bp._ENUM_COMPONENT_SPECS if spec["field_name"] == field)
    assert bp._spec_extract(spec, question, labeled_only=False, consumed=set()) == value


@pytest.mark.parametrize("piece", ["A", "a", "1", "B0C1234567", "AB-12."])
def test_a_long_run_plans(bp, sample_payload, piece):
    question = ("上月销量" + piece * 4096)[:4096]
    assert plan(bp, sample_payload, question)["status"] in {"planned", "clarify_required", "blocked"}


# classes the first-run reading must leave to the engine, or read without running past the pattern
ODD_PATTERNS = [r"[]a]+", r"[\]]+", r"[a-]+x", r"[-a]{2,}", r"[a-z]{0,}", r"[a-z]{2}", r"[a-z]{2,5}", r"[\\]+",
                r"[a-z]++", r"[\w]{2,}", r"[Z-Z]{1,}", r"[a"]


def test_odd_value_patterns_search_as_re_does_in_a_child_process():
    script = f"""
import re, unicodedata
from vexlor.query.services.planner import blueprint as bp
texts = {TEXTS!r} + ["a-a-]]x", "ZZZ\\\\\\\\", "aa-x"]
for pattern in {ODD_PATTERNS!r}:
    for text in texts:
        try:
            found = re.search(pattern, unicodedata.normalize("NFKC", text))
        except re.error:
            try:
                bp._extract_patterned_value(text, pattern)
            except re.error:
                continue
            raise SystemExit("no error for " + pattern)
        expected = found.group().strip() if found else ""
        assert bp._extract_patterned_value(text, pattern) == expected, (pattern, text)
print("ok")
"""
    root = Path(__file__).resolve().parents[2]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env={"PYTHONPATH": str(root / "src")}, check=False)
    assert (result.returncode, result.stdout) == (0, "ok\n"), result.stderr
