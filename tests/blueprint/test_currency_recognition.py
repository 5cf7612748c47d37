import re

import pytest

# (question, supported currencies it asks for, in question order)
SUPPORTED = [
    ("", []),
    ("销售额", []),
    ("用美元和人民币分别查", ["USD", "CNY"]),
    ("人民币美元人民币", ["CNY", "USD"]),
    ("按USD看", ["USD"]),
    ("按ＵＳＤ看", ["USD"]),  # full-width letters read as their ASCII forms
    ("canadian dollar", ["CAD"]),
    ("us dollar", ["USD"]),
    ("euro", ["EUR"]),
    ("加拿大元", ["CAD"]),
    ("日元、英镑和欧元", ["JPY", "GBP", "EUR"]),
    # a Latin keyword counts only as a word of its own; digits do not join it
    ("academy", []),
    ("usda", []),
    ("usd100", ["USD"]),
    ("100usd", ["USD"]),
    # the dual-currency phrases supply CNY when CAD is the only currency named
    ("同时显示加元", ["CNY", "CAD"]),
    ("加元对比显示", ["CNY", "CAD"]),
    ("双币种加元报表", ["CNY", "CAD"]),
    ("并列" + "x" * 11 + " CAD", ["CNY", "CAD"]),
    ("加元", ["CAD"]),
    ("加元和美元对比显示", ["CAD", "USD"]),
    ("加元和人民币双币种", ["CAD", "CNY"]),
    ("同时\n加元", ["CAD"]),
    ("同时" + "x" * 13 + "加元", ["CAD"]),
]


@pytest.mark.parametrize("query, expected", SUPPORTED)
def test_supported_currencies(bp, query, expected):
    assert bp._detect_global_currencies(query) == expected
    assert bp._detect_global_currency(query) == (expected[0] if expected else None)


def test_dual_currency_list_is_new_each_time(bp):
    first = bp._detect_global_currencies("同时显示加元")
    first.append("USD")
    assert bp._detect_global_currencies("同时显示加元") == ["CNY", "CAD"]


def test_first_currency_comes_from_the_module_list(bp, monkeypatch):
    monkeypatch.setattr(bp, "_detect_global_currencies", lambda query: ["EUR", "USD"])
    assert bp._detect_global_currency("美元") == "EUR"


# (question, unsupported currencies it names)
UNSUPPORTED = [
    ("", []),
    ("用港币查", ["HKD"]),
    ("港币和美元", ["HKD"]),
    ("新台币", ["TWD"]),
    ("土耳其里拉和里拉", ["TRY"]),
    ("澳元、韩元、港元", ["AUD", "KRW", "HKD"]),
    ("let me try this", ["TRY"]),
    ("TRY", ["TRY"]),
    ("country", []),
    ("entry", []),
    ("加拿大元", []),
]


@pytest.mark.parametrize("query, expected", UNSUPPORTED)
def test_unsupported_currencies(bp, query, expected):
    assert bp._detect_unsupported_currencies(query) == expected


def test_the_published_tables_decide_nothing(bp, monkeypatch):
    monkeypatch.setattr(bp, "_CURRENCY_INTENT_PATTERNS", [("NZD", ("新西兰元",))])
    monkeypatch.setattr(bp, "_UNSUPPORTED_CURRENCY_PATTERNS", [])
    assert bp._detect_unsupported_currencies("新西兰元") == ["NZD"]
    assert bp._detect_global_currencies("新西兰元和美元") == ["USD"]


@pytest.fixture
def both_tables(bp):
    return bp._CURRENCY_INTENT_PATTERNS + bp._UNSUPPORTED_CURRENCY_PATTERNS


def test_spans_over_both_tables(bp, both_tables):
    assert bp._currency_keyword_spans("分别用人民币和加拿大元", both_tables) == [
        (3, 6, "CNY", "人民币"),
        (7, 11, "CAD", "加拿大元"),
    ]


def test_offsets_count_the_lower_cased_question(bp, both_tables):
    # İ lower-cases to two code points
    assert bp._currency_keyword_spans("İ美元", both_tables) == [(2, 4, "USD", "美元")]


# (table, question, spans): which of overlapping hits survives
OVERLAPS = [
    ([("A", ("甲乙",)), ("B", ("甲乙",))], "甲乙", [(0, 2, "A", "甲乙")]),
    ([("A", ("甲乙",)), ("B", ("甲乙丙",))], "甲乙丙", [(0, 3, "B", "甲乙丙")]),
    ([("A", ("甲乙",)), ("B", ("乙丙丁",))], "甲乙丙丁", [(0, 2, "A", "甲乙")]),
    ([("A", ("甲乙",)), ("B", ("丙丁",))], "甲乙丙丁", [(0, 2, "A", "甲乙"), (2, 4, "B", "丙丁")]),
    ([("A", ("美元美",))], "美元美元美", [(0, 3, "A", "美元美")]),
    ([("A", ("元",)), ("B", ("美元", "美"))], "美元", [(0, 2, "B", "美元")]),
    ([("A", ("ab",)), ("B", ("ab c",))], "ab cd", [(0, 2, "A", "ab")]),
]


@pytest.mark.parametrize("table, query, expected", OVERLAPS)
def test_overlapping_hits(bp, table, query, expected):
    assert bp._currency_keyword_spans(query, table) == expected


# ASCII keywords are whole words: the matches are those of the host's own
# pattern "(?<![a-z])" + keyword + "(?![a-z])" on the lower-cased question.
WHOLE_WORDS = [
    ("try", "let me TRY, or try-again, not country or trying; 2try3 _try_"),
    ("us dollar", "us dollars, us dollar! bus dollar 1us dollar"),
    ("a.b", "a.b axb a.bc .a.b."),
    ("aa", "aaaa aa aa-aa"),
    ("a a", "a a a a"),
    ("", "ab 1 c"),
    ("rmb", "RMB？rmb。Ｒmb"),
]


@pytest.mark.parametrize("keyword, query", WHOLE_WORDS)
def test_whole_words_as_the_host_pattern_finds_them(bp, keyword, query):
    pattern = re.compile(r"(?<![a-z])" + re.escape(keyword) + r"(?![a-z])")
    expected = [(m.start(), m.end(), "X", keyword) for m in pattern.finditer(query.lower())]
    assert bp._currency_keyword_spans(query, [("X", (keyword,))]) == expected


def test_spans_read_any_list_of_pairs(bp):
    table = [["A", ["元"]], iter(("B", ("美",)))]
    assert bp._currency_keyword_spans("美元", table) == [(0, 1, "B", "美"), (1, 2, "A", "元")]
    assert bp._currency_keyword_spans("", [object()]) == []


@pytest.mark.parametrize(
    "table, error",
    [
        ([5], TypeError),
        ([("A",)], ValueError),
        ([("A", ("x",), "extra")], ValueError),
        ([("A", (5,))], TypeError),
        ([("A", 5)], TypeError),
    ],
)
def test_malformed_tables_fail_with_the_host_error(bp, table, error):
    with pytest.raises(error):
        bp._currency_keyword_spans("x", table)


def test_currency_tables(bp):
    supported, unsupported = bp._CURRENCY_INTENT_PATTERNS, bp._UNSUPPORTED_CURRENCY_PATTERNS
    assert type(supported) is list and type(unsupported) is list
    assert (len(supported), len(unsupported)) == (6, 22)
    assert supported[0][0] == "CAD"
    pairs = supported + unsupported
    assert sum(len(words) for _, words in supported) == 27
    assert sum(len(words) for _, words in unsupported) == 58
    for code, words in pairs:
        assert type(words) is tuple and re.fullmatch("[A-Z]{3}", code)
        assert all(word == word.lower() for word in words)


# Questions full of currency words, with the codes each detector reports.
LONG_QUESTIONS = [
    ("美元" * 2048, ["USD"], []),
    ("港币美元" * 1024, ["USD"], ["HKD"]),
    ("academy " * 512, [], []),
    ("cad " * 1024, ["CAD"], []),
    ("try " * 1024, [], ["TRY"]),
    ("新台币台币" * 819, [], ["TWD"]),
    ("加元" * 2040 + "同时显示加元", ["CNY", "CAD"], []),
    ("x" * 4090 + "sar", [], []),
]


@pytest.mark.parametrize("query, supported, unsupported", LONG_QUESTIONS, ids=lambda v: v[:10] if isinstance(v, str) else None)
def test_long_questions(bp, both_tables, query, supported, unsupported):
    assert bp._detect_global_currencies(query) == supported
    assert bp._detect_unsupported_currencies(query) == unsupported


def test_long_question_spans_are_disjoint_and_ordered(bp, both_tables):
    query = "usd 港币美元加拿大元" * 341
    spans = bp._currency_keyword_spans(query, both_tables)
    assert len(spans) == 4 * 341
    assert all(a[1] <= b[0] for a, b in zip(spans, spans[1:]))
    assert {code for _, _, code, _ in spans} == {"USD", "HKD", "CAD"}
