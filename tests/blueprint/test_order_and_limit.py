import re

import pytest

REASON_TAIL = " 个指标）：本次查询未应用排序与行数限制，返回的是完整结果集且按服务端自然序排列，不得当作 Top N 汇报。"


def field(field_name, label_zh):
    return {"field_name": field_name, "label_zh": label_zh, "is_formula": False, "is_snapshot": False}


SALES = field("price", "销售额")
QTY = field("order_qty", "销量")
AD_FEE = field("advertising_fee", "广告花费(USD)")
MARGIN = field("margin_rate", "毛利率")
DAY = field("stat_date", "日期")
SHOP = field("shop_name", "店铺")


def reason(noun, metric_count):
    return f"用户要求了排序或行数限制，但未能唯一确定{noun}（本次共 {metric_count}{REASON_TAIL}"


def test_pattern_tables(bp):
    assert bp._ROW_UNIT == "名|行|条|位|项|个|款|种|款式"
    assert bp._TIME_UNIT_AFTER_COUNT == "月|季|周|星期|礼拜|小时|年|天|日"
    for pattern in (bp._LIMIT_RE, bp._DESC_RE):
        assert pattern.flags & re.IGNORECASE
    for pattern in (bp._ASC_RE, bp._ORDER_FIELD_RE):
        assert not pattern.flags & re.IGNORECASE
    assert bp._ORDER_FIELD_RE.groupindex.keys() == {"label"}
    assert bp._LIMIT_RE.groupindex.keys() == {"head", "top", "take"}
    with pytest.raises(TypeError):
        bp._LIMIT_WORDS["千"] = 1000
    with pytest.raises(TypeError):
        bp._LIMIT_DIGITS["零"] = 0


@pytest.mark.parametrize(
    "question, groups",
    [
        ("前10名", ("10", None, None)),
        ("前十名", ("十", None, None)),
        ("前 10 名", ("10", None, None)),
        ("前10", ("10", None, None)),
        ("头3款式", ("3", None, None)),
        ("近30天前10名", ("10", None, None)),
        ("top 20", (None, "20", None)),
        ("TOP20", (None, "20", None)),
        ("只要20条", (None, None, "20")),
        ("返回100行", (None, None, "100")),
        ("仅取 五 个", (None, None, "五")),
        # a count followed by a time unit is a time span, whatever the spacing
        ("前10天的销售额", None),
        ("前 10 天", None),
        ("前12个星期", None),
        ("前三十天的销量", None),
        ("前3个月", None),
        ("前10 小时", ("10", None, None)),  # 小时 is a time unit only after a row unit
        ("前2季", None),
        ("最低的5个", None),
    ],
)
def test_limit_pattern_takes_the_count_whole(bp, question, groups):
    found = bp._LIMIT_RE.search(question)
    assert (found and (found["head"], found["top"], found["take"])) == groups


@pytest.mark.parametrize(
    "text, expected",
    [
        ("10", 10),
        ("007", 7),
        (" 5000 ", 5000),
        ("0", None),
        ("5001", None),
        ("9" * 5000, None),  # no big-number conversion limit reached
        ("١٢", 12),  # Unicode decimal digits
        ("十", 10),
        ("二十", 20),
        ("三十", 30),
        ("五十", 50),
        ("一百", 100),
        ("百", 100),
        ("两", 2),
        ("二", 2),
        ("九", 9),
        ("十五", None),
        ("两百", None),
        ("一十", None),
        ("", None),
        ("1 0", None),
        ("²", None),
    ],
)
def test_parse_count(bp, text, expected):
    assert bp._parse_count(text) == expected


@pytest.mark.parametrize(
    "label, fields, expected",
    [
        ("销售额", [QTY, SALES], SALES),
        (" 销售额 ", [QTY, SALES], SALES),
        ("广告花费", [SALES, AD_FEE], AD_FEE),  # base name, cut before "("
        ("广告花费", [field("x", "广告花费（EUR）"), AD_FEE], "x"),  # full-width bracket, after NFKC
        ("广告花费(usd)", [field("y", "广告花费"), AD_FEE], AD_FEE),
        # a full label wins over an earlier base-name field
        ("广告花费", [AD_FEE, field("z", "广告花费")], "z"),
        ("", [SALES], None),
        ("  ", [SALES], None),
        ("(", [field("w", "(备注)")], None),  # an empty base name binds nothing
        ("库存", [SALES, QTY], None),
    ],
)
def test_match_ordered_field(bp, label, fields, expected):
    bound = bp._match_ordered_field(label, fields)
    if isinstance(expected, str):
        assert bound["field_name"] == expected
    else:
        assert bound is expected


@pytest.mark.parametrize(
    "question, dimensions, metrics, expected",
    [
        ("前10名", [], [SALES], ([{"field": "price", "desc": True}], 10, "")),
        ("按销售额降序排列前10名", [], [QTY, SALES], ([{"field": "price", "desc": True}], 10, "")),
        ("按广告花费排序 top3", [], [AD_FEE, QTY], ([{"field": "advertising_fee", "desc": True}], 3, "")),
        ("前10名", [], [SALES, QTY], (None, None, reason("排序指标", 2))),
        ("前10名", [DAY, SHOP], [], (None, None, reason("排序字段", 0))),
        ("最低的5个", [], [SALES], ([{"field": "price", "desc": False}], None, "")),
        ("以毛利率从低到高排名", [], [SALES, MARGIN], ([{"field": "margin_rate", "desc": False}], None, "")),
        ("按销售额由高到低排列", [], [QTY, SALES], ([{"field": "price", "desc": True}], None, "")),
        ("店铺销量，由低到高排", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], None, "")),
        ("由多到少前5名", [], [QTY], ([{"field": "order_qty", "desc": True}], 5, "")),
        ("top 20", [], [QTY], ([{"field": "order_qty", "desc": True}], 20, "")),
        ("TOP20", [], [QTY], ([{"field": "order_qty", "desc": True}], 20, "")),
        ("只要20条", [], [QTY], ([{"field": "order_qty", "desc": True}], 20, "")),
        ("返回100行", [], [QTY], ([{"field": "order_qty", "desc": True}], 100, "")),
        ("前10天的销售额", [], [SALES], (None, None, "")),
        ("前 10 天", [], [SALES], (None, None, "")),
        ("前12个星期", [], [SALES], (None, None, "")),
        ("前三十天的销量", [], [QTY], (None, None, "")),
        ("近30天前10名", [], [SALES], ([{"field": "price", "desc": True}], 10, "")),
        ("前6000名", [], [SALES], (None, None, "")),
        ("前6000名降序", [], [SALES], ([{"field": "price", "desc": True}], None, "")),
        ("前十五名", [], [SALES], (None, None, "")),
        ("前十名", [], [SALES], ([{"field": "price", "desc": True}], 10, "")),
        ("前两名", [], [SALES], ([{"field": "price", "desc": True}], 2, "")),
        ("前一百名", [], [SALES], ([{"field": "price", "desc": True}], 100, "")),
        ("前百名", [], [SALES], ([{"field": "price", "desc": True}], 100, "")),
        ("按日期排序", [DAY], [SALES], (None, None, "")),  # 排序 alone is no request
        # an order label that binds to nothing falls back to the single metric
        ("按库存降序前5名", [DAY], [SALES], ([{"field": "price", "desc": True}], 5, "")),
        # a dimension can be the order field; metrics are tried first
        ("按店铺降序", [SHOP], [SALES, QTY], ([{"field": "shop_name", "desc": True}], None, "")),
        ("按销量降序", [field("d1", "销量")], [field("m1", "销量"), SALES],
         ([{"field": "m1", "desc": True}], None, "")),
        # a limit is dropped with the order when no field can be told
        ("按库存降序前5名", [DAY], [SALES, QTY], (None, None, reason("排序指标", 2))),
        # which member ranks N-th: the first N rows in the question's order
        ("上月销量第二部门是哪个", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 2, "")),
        ("上月销售额第三高的店铺", [SHOP], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月销量第2低的店铺是哪个", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月第二部门的销量是多少", [], [QTY], (None, None, "")),
        ("上月第一周的销量", [], [QTY], (None, None, "")),
        ("第二季度销售额第一的店铺是哪个", [SHOP], [SALES], ([{"field": "price", "desc": True}], 1, "")),
        ("本月哪个店铺毛利第一，是三店吗", [SHOP], [SALES], ([{"field": "price", "desc": True}], 1, "")),
        ("上月销量第二部门的销售额", [], [SALES], (None, None, "")),
        # 前 after a whole time word ranks; 靠后 and 垫底 order from the lowest
        ("上月前3店铺销售额", [SHOP], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月排名最靠后的店铺", [SHOP], [SALES], ([{"field": "price", "desc": False}], None, "")),
        ("上月销售额垫底的店铺", [SHOP], [SALES], ([{"field": "price", "desc": False}], None, "")),
        ("上月销量靠前的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月销量排第三的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月销量第三的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月销售额排名后2的店铺", [SHOP], [SALES], ([{"field": "price", "desc": False}], 2, "")),
        ("上月销量倒数第二的店铺是哪个", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月店铺销售额第一和第二差多少", [SHOP], [SALES], ([{"field": "price", "desc": True}], 2, "")),
        ("上月销量第一、第二和第三的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月之后3天的销量", [], [QTY], (None, None, "")),
        # a position is read whole, in any numerals; listed positions read to the largest
        ("上月销量第十二高的部门是哪个", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 12, "")),
        ("上月销量第十一高的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 11, "")),
        ("上月销量第１２高的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 12, "")),
        ("上月销量倒数第二十的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 20, "")),
        ("上月销量第二和第一的部门差多少", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 2, "")),
        ("上月销量第三和第一的部门是哪些", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        # 第N部门 names a department unless the question asks right after it which one it is
        ("上月第三部门各店铺的销量是什么情况", [SHOP], [QTY], (None, None, "")),
        ("上月第三部门各店铺的销量是多少", [SHOP], [QTY], (None, None, "")),
        ("上月销量排名第二部门", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], 2, "")),
    ],
)
def test_resolve_order_and_limit(bp, question, dimensions, metrics, expected):
    assert bp._resolve_order_and_limit(question, dimensions, metrics) == expected


def test_resolve_order_and_limit_returns_a_tuple_with_a_new_order_list(bp):
    result = bp._resolve_order_and_limit("前10名", [], [SALES])
    assert type(result) is tuple
    assert list(result[0][0]) == ["field", "desc"]


def test_bound_field_without_field_name_fails(bp):
    with pytest.raises(KeyError):
        bp._resolve_order_and_limit("前10名", [], [{"label_zh": "销售额"}])


def test_long_question_stays_correct(bp):
    question = "前1天" * 1000 + "前10名"
    assert bp._resolve_order_and_limit(question, [], [SALES]) == ([{"field": "price", "desc": True}], 10, "")
