"""Ranks, order and row limits as the token stream reads them: 前N and top only as words of their own, counts
that measure items or spans of time, limits written after top, as a row cap or before a closing particle, and
orders written as 排一下, 按高到低 or DESC/ASC. The published patterns stay for callers: they agree with the
stream on the examples the module documents, and no plan reads them."""

import re

import pytest

from question_accounts import plan


def field(field_name, label_zh):
    return {"field_name": field_name, "label_zh": label_zh, "is_formula": False, "is_snapshot": False}


SALES = field("price", "销售额")
QTY = field("order_qty", "销量")
MARGIN = field("margin_rate", "毛利率")
SHOP = field("shop_name", "店铺")
DEPT = field("dept_name", "部门")
COUNTRY = field("country_name", "国家")


def reading(contract):
    """The plan's pins, dimensions and (order, limit)."""
    template = contract["execution_ref"].get("query_template") or {}
    pins = [(f["field"], f["value"]) for f in template.get("filters", []) if not f["field"].endswith("date")]
    dims = [d["field"] for d in template.get("dimensions", [])]
    order = [(o["field"], o["desc"]) for o in template.get("orderBy") or []]
    return pins, dims, (order, template.get("limit"))


def ordered(field_name, desc, limit):
    return ([(field_name, desc)], limit)


UNORDERED = ([], None)
THREE = [("dept_name", "三部")]


# 前N ranks only where 前 begins a word of its own and no time unit follows; a count measured in 寸, 件 or cm and
# top inside a Latin word are no limit.
@pytest.mark.parametrize(
    "account, question, pins, dims, order",
    [
        ("both", "上月目前3部的销量", THREE, [], UNORDERED),
        ("both", "当前2部上个月的销售额", [("dept_name", "二部")], [], UNORDERED),
        ("both", "上月之前3部的销量", THREE, [], UNORDERED),
        ("both", "上月提前3部的销量", THREE, [], UNORDERED),
        ("both", "上月3部的销量", THREE, [], UNORDERED),
        ("both", "上月3部的销量，目前排第几", THREE, [], UNORDERED),
        ("both", "前3个月各部门的销量", [], ["dept_name"], UNORDERED),
        ("both", "前两周各部门的销量", [], ["dept_name"], UNORDERED),
        # Keep
        ("both", "上月销量前3的部门", [], ["dept_name"], ordered("order_qty", True, 3)),
        ("both", "上月前3名的部门销量", [], ["dept_name"], ordered("order_qty", True, 3)),
        ("both", "上月各店铺销售额排一下，只要前5", [], ["store_name"], ordered("price", True, 5)),
    ],
)
def test_first_n_only_as_a_word_of_its_own(bp, accounts, account, question, pins, dims, order):
    for name in ("sample", "wider") if account == "both" else (account,):
        assert reading(plan(bp, accounts[name], question)) == (pins, dims, order), name


@pytest.mark.parametrize(
    "question, order",
    [
        ("上月各店铺laptop 15寸的销量", UNORDERED),
        ("上月各店铺desktop支架的销量", UNORDERED),
        ("上月各店铺stopwatch表带的销量", UNORDERED),
        ("上月各店铺前3件套的销量", UNORDERED),
        ("上月各店铺top 15寸的销量", ordered("order_qty", True, None)),
        ("上月各店铺top 20cm的销量", ordered("order_qty", True, None)),
        ("上月各店铺只要3件装的销量", UNORDERED),
        # Keep
        ("上月各店铺销量TOP5", ordered("order_qty", True, 5)),
        ("上月各店铺销量top 5", ordered("order_qty", True, 5)),
        ("上月各店铺laptop包销量top 5", ordered("order_qty", True, 5)),
    ],
)
def test_top_only_as_a_latin_word_and_measures_are_no_limit(bp, accounts, question, order):
    for name in ("sample", "wider"):
        _, dims, got = reading(plan(bp, accounts[name], question))
        assert (dims, got) == (["store_name"], order), name


# A limit written after top (digits or numerals, after a blank, a hyphen or none), before a closing particle, for
# any group term, as 后两名 after letters, a comma or a blank, and as a row cap; counts measured or timed are none.
@pytest.mark.parametrize(
    "question, dims, order",
    [
        ("上月各部门销售额top三", ["dept_name"], ordered("price", True, 3)),
        ("上月各部门广告花费Top 二十", ["dept_name"], ordered("advertising_fee", True, 20)),
        ("上月各店铺销量top-5", ["store_name"], ordered("order_qty", True, 5)),
        ("上月各店铺销量top3", ["store_name"], ordered("order_qty", True, 3)),
        ("上月一部销量TOP十的店铺", ["store_name"], ordered("order_qty", True, 10)),
        ("上月各部门销售额最低的5个哈", ["dept_name"], ordered("price", False, 5)),
        ("上月各部门销售额最低的5个啊", ["dept_name"], ordered("price", False, 5)),
        ("上月各部门销售额最低的5个就行", ["dept_name"], ordered("price", False, 5)),
        ("上月各部门销售额最低的5个吧", ["dept_name"], ordered("price", False, 5)),
        ("上月各站点销售额最高的5个", ["country_name"], ordered("price", True, 5)),
        ("上月各国家销售额最高的5个", ["country_name"], ordered("price", True, 5)),
        ("上月各部门ACOS后两名", ["dept_name"], ordered("acos", False, 2)),
        ("上月各部门ACOS后2名", ["dept_name"], ordered("acos", False, 2)),
        ("上月各部门销售额，后两名", ["dept_name"], ordered("price", False, 2)),
        ("上月各部门销售额 后两个", ["dept_name"], ordered("price", False, 2)),
        ("上月各ASIN销售额，最多50条", ["asin"], ordered("price", True, 50)),
        ("上月各ASIN销售额，不超过20条", ["asin"], ordered("price", True, 20)),
        ("上月各ASIN销售额，只要10条", ["asin"], ordered("price", True, 10)),
        ("上月各ASIN销售额，最多给我30条", ["asin"], ordered("price", True, 30)),
        ("上月各ASIN销售额 最多显示25条", ["asin"], ordered("price", True, 25)),
        ("上月各ASIN销售额，给我列3个最高的", ["asin"], ordered("price", True, 3)),
        # Keep, and counts that are no limit
        ("上月各部门销售额前十", ["dept_name"], ordered("price", True, 10)),
        ("上月销售额倒数两名的部门", ["dept_name"], ordered("price", False, 2)),
        ("上月各店铺销量top 5", ["store_name"], ordered("order_qty", True, 5)),
        ("上月各店铺销量top 3个月", ["store_name"], ordered("order_qty", True, None)),
        ("上月各店铺销量top 2周", ["store_name"], ordered("order_qty", True, None)),
        ("上月各店铺销量top 10天", ["store_name"], ordered("order_qty", True, None)),
        ("上月各店铺销量，只要3件套", ["store_name"], UNORDERED),
        ("上月后两部门", ["dept_name"], UNORDERED),
    ],
)
def test_a_written_limit_is_kept(bp, accounts, question, dims, order):
    for name in ("sample", "wider"):
        _, got_dims, got = reading(plan(bp, accounts[name], question))
        assert (got_dims, got) == (dims, order), name


# 排一下, 排下, 排排序, 排一下名 order by the metric from the highest (not 安排, 编排, 排查, 排除); 按高到低 and 从高往低
# from the highest, 按低到高 and 从低往高 from the lowest; DESC and ASC in any case as Latin words of their own.
@pytest.mark.parametrize(
    "question, order",
    [
        ("上月各部门销售额排一下", ordered("price", True, None)),
        ("上月各部门销售额排下", ordered("price", True, None)),
        ("上月各部门销售额排排序", ordered("price", True, None)),
        ("上月各部门销售额排一下名", ordered("price", True, None)),
        ("上月各部门销售额排个名吧", ordered("price", True, None)),
        ("上月各部门销售额，给我排排", ordered("price", True, None)),
        ("上月各部门销售额排下序", ordered("price", True, None)),
        ("上月各部门销售额按高到低", ordered("price", True, None)),
        ("上月各部门销售额按低到高", ordered("price", False, None)),
        ("上月各部门销售额从低往高排", ordered("price", False, None)),
        ("上月各部门销售额从高往低", ordered("price", True, None)),
        ("上月各部门销量 DESC", ordered("order_qty", True, None)),
        ("上月各部门销量 desc", ordered("order_qty", True, None)),
        ("上月各部门销量，ASC", ordered("order_qty", False, None)),
        ("上月各部门销量 Asc", ordered("order_qty", False, None)),
        # Keep unordered
        ("上月帮我安排一下各部门的销量", UNORDERED),
        ("上月各部门销量，编排一下", UNORDERED),
        ("上月各部门销量，排查一下", UNORDERED),
        ("上月各部门的销量description", UNORDERED),
        ("上月各部门的销量ascending", UNORDERED),
    ],
)
def test_a_written_order_is_kept(bp, accounts, question, order):
    for name in ("sample", "wider"):
        _, dims, got = reading(plan(bp, accounts[name], question))
        assert dims == ["dept_name"], name
        assert got == order, name


# The published patterns and tables agree with the stream on the examples the module documents. The stream
# reads 小时 after a count as the time it is, where the limit pattern reads a row count.
LIMIT_EXAMPLES = [
    ("前10名", "10"), ("前十名", "十"), ("前 10 名", "10"), ("前10", "10"), ("头3款式", "3"),
    ("近30天前10名", "10"), ("top 20", "20"), ("TOP20", "20"), ("只要20条", "20"), ("返回100行", "100"),
    ("仅取 五 个", "五"), ("前10天的销售额", None), ("前 10 天", None), ("前12个星期", None),
    ("前三十天的销量", None), ("前3个月", None), ("前2季", None), ("最低的5个", None),
    ("前6000名", "6000"), ("前十五名", "十五"), ("前两名", "两"), ("前百名", "百"),
]


@pytest.mark.parametrize("question, count", LIMIT_EXAMPLES)
def test_limit_pattern_agrees_with_the_stream(bp, question, count):
    found = bp._LIMIT_RE.search(question)
    assert (found and next(g for g in found.groups() if g)) == count
    limit = bp._resolve_order_and_limit(question, [], [SALES])[1]
    assert limit == (bp._parse_count(count) if count else None)


def test_the_stream_reads_a_time_where_the_limit_pattern_counts_rows(bp):
    assert bp._LIMIT_RE.search("前10 小时")["head"] == "10"
    assert bp._resolve_order_and_limit("前10 小时", [], [SALES]) == (None, None, "")


def test_limit_words_agree_with_the_stream(bp):
    for word, value in {**bp._LIMIT_WORDS, **bp._LIMIT_DIGITS}.items():
        assert bp._parse_count(word) == value
        assert bp._resolve_order_and_limit(f"前{word}名", [], [SALES])[1] == value, word
        assert bp._resolve_order_and_limit(f"top{word}", [], [SALES])[1] == value, word


def test_order_patterns_agree_with_the_stream(bp):
    for pattern, desc in ((bp._DESC_RE, True), (bp._ASC_RE, False)):
        for word in pattern.pattern.split("|"):
            for written in {word, word.upper()} if pattern.flags & re.IGNORECASE else {word}:
                assert pattern.search(written)
                assert bp._resolve_order_and_limit(written, [SHOP], [SALES])[0] == [
                    {"field": "price", "desc": desc}], written


@pytest.mark.parametrize(
    "question, metrics, dimensions",
    [
        ("按销售额降序排列前10名", [QTY, SALES], []),
        ("以毛利率从低到高排名", [SALES, MARGIN], []),
        ("按销售额由高到低排列", [QTY, SALES], []),
        ("按广告花费排序 top3", [QTY, field("advertising_fee", "广告花费(USD)")], []),
        ("按店铺降序", [SALES, QTY], [SHOP]),
        ("根据销量 升序", [SALES, QTY], [SHOP]),
        ("依据毛利率正序", [SALES, MARGIN], [SHOP]),
    ],
)
def test_order_field_pattern_agrees_with_the_stream(bp, question, metrics, dimensions):
    label = bp._ORDER_FIELD_RE.search(question)["label"]
    bound = bp._match_ordered_field(label, metrics + dimensions)
    order = bp._resolve_order_and_limit(question, dimensions, metrics)[0]
    assert order[0]["field"] == bound["field_name"]


NEVER = re.compile(r"(?!)")


def test_no_plan_reads_the_published_patterns(bp, accounts, monkeypatch):
    questions = ["上月各部门销售额前十", "上月各店铺销量top 5", "上月各部门销售额升序", "上月按销售额降序看各部门的销量",
                 "上月各ASIN销售额，只要10条", "上月销量最高的站点，是美国吗？", "上月销售额最高的3个国家"]
    cases = [("前十名", [SHOP], [SALES]), ("以毛利率从低到高排名", [], [SALES, MARGIN]), ("最低的5个", [SHOP], [SALES])]
    before = [reading(plan(bp, accounts["wider"], q)) for q in questions]
    resolved = [bp._resolve_order_and_limit(*case) for case in cases]
    for name in ("_LIMIT_RE", "_DESC_RE", "_ASC_RE", "_ORDER_FIELD_RE"):
        monkeypatch.setattr(bp, name, NEVER)
    monkeypatch.setattr(bp, "_LIMIT_WORDS", {})
    assert [reading(plan(bp, accounts["wider"], q)) for q in questions] == before
    assert [bp._resolve_order_and_limit(*case) for case in cases] == resolved


@pytest.mark.parametrize(
    "question, dimensions, expected",
    [
        ("上月各店铺销量，排除Temu", [SHOP], (None, None, "")),
        ("上月各店铺销量，排除掉一部", [SHOP], (None, None, "")),
        ("上月各店铺销量，排一下", [SHOP], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月各店铺销量，排除一部，再排一下", [SHOP], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月各站点销量最高的5个", [], ([{"field": "order_qty", "desc": True}], 5, "")),
        ("上月各站点销量最高的5个店铺", [], ([{"field": "order_qty", "desc": True}], None, "")),
        # 前 after a date written with a number ranks, as after a whole time word; 分别 after the count is no time
        ("3月前3名的店铺销量", [SHOP], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("2024年前5名店铺", [SHOP], ([{"field": "order_qty", "desc": True}], 5, "")),
        ("上月销量前3名分别是哪些店铺", [SHOP], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月销量前3分别是哪些店铺", [SHOP], ([{"field": "order_qty", "desc": True}], 3, "")),
        # a count no limit word writes, and one followed by a time, limit nothing
        ("前一千名", [SHOP], (None, None, "")),
        ("前10小时", [SHOP], (None, None, "")),
        ("前30分钟", [SHOP], (None, None, "")),
        ("top 3 个星期", [SHOP], ([{"field": "order_qty", "desc": True}], None, "")),
        ("前3分", [SHOP], (None, None, "")),
        ("前十分平台情况", [SHOP], (None, None, "")),
        # 分 before a label after digits splits the rows by it: no minutes
        ("销售额TOP100分平台", [SHOP], ([{"field": "order_qty", "desc": True}], 100, "")),
        ("销售额前10分部门看", [SHOP], ([{"field": "order_qty", "desc": True}], 10, "")),
        # top glued after letters ranks only where a row count follows it
        ("同比SHEINtop 5", [SHOP], ([{"field": "order_qty", "desc": True}], 5, "")),
        ("销量USDtop 5", [SHOP], ([{"field": "order_qty", "desc": True}], 5, "")),
        ("LAPTOP 15寸", [SHOP], (None, None, "")),
        ("desktop", [SHOP], (None, None, "")),
    ],
)
def test_order_and_limit_read_directly(bp, question, dimensions, expected):
    assert bp._resolve_order_and_limit(question, dimensions, [QTY]) == expected


@pytest.mark.parametrize(
    "question, expected",
    [
        ("目前3" * 1300 + "前10名", ([{"field": "order_qty", "desc": True}], 10, "")),
        ("laptop 15寸" * 400 + "top 5", ([{"field": "order_qty", "desc": True}], 5, "")),
        ("top-" * 1000, ([{"field": "order_qty", "desc": True}], None, "")),
        ("按" + "销" * 4000 + "降序", ([{"field": "order_qty", "desc": True}], None, "")),
        ("前" + "1" * 4000 + "名", (None, None, "")),
        ("前" + "一" * 4000 + "名", (None, None, "")),
    ],
)
def test_long_questions_read_whole(bp, question, expected):
    assert bp._resolve_order_and_limit(question, [SHOP], [QTY]) == expected
