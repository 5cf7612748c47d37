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
COUNTRY = field("country_name", "国家")
DEPT = field("dept_name", "部门")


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
        # a count after 最低的 limits the rows of the plan's only dimension; with none there are no rows to count
        ("最低的5个", [SHOP], [SALES], ([{"field": "price", "desc": False}], 5, "")),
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
        # the last place after 排 or a metric orders from the lowest, its count (两 too) the limit
        ("上月销售额排名最后的部门", [DEPT], [SALES], ([{"field": "price", "desc": False}], None, "")),
        ("上月销量排在末尾的两个部门", [DEPT], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("本月销量末尾的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], None, "")),
        ("本月销量末尾三名的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 3, "")),
        ("上月销量后两部门是哪些", [DEPT], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月销量后两名的部门", [DEPT], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月销量倒数两名的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月销量最后两名", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 2, "")),
        ("上月各部门销量，排在后面的几个", [DEPT], [QTY], ([{"field": "order_qty", "desc": False}], None, "")),
        ("上月各店铺销量，后面按国家分", [SHOP, COUNTRY], [QTY], (None, None, "")),
        # ... 后 with no metric or 排 before it, 最后 before a verb or a time, and 后 after an event rank nothing
        ("上月后两部门", [DEPT], [QTY], (None, None, "")),
        ("上月销量末尾", [SHOP], [QTY], (None, None, "")),
        ("各店铺销量，最后看一下", [SHOP], [QTY], (None, None, "")),
        ("各店铺销量排名最后看一下", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月最后两周各店铺的销量", [SHOP], [QTY], (None, None, "")),
        ("上月活动后3个店铺的销量", [SHOP], [QTY], (None, None, "")),
        ("上新后2个店铺的销量", [SHOP], [QTY], (None, None, "")),
        # a count after 最高的 or 哪: the rows of the only dimension; with others, told and not applied
        ("上月销售额最高的3个国家", [COUNTRY], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月销售额最高的3家店", [SHOP], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月销售额最高的三部门", [DEPT], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月哪两个国家的销售额最低", [COUNTRY], [SALES], ([{"field": "price", "desc": False}], 2, "")),
        ("上月销量最多的3个站点", [COUNTRY], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月销量最多的3个站点", [], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        ("上月销量最多的3个店铺", [COUNTRY], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月销售额排名靠后的5个店铺", [SHOP], [SALES], ([{"field": "price", "desc": False}], 5, "")),
        ("上月销售额最高的那三个国家", [COUNTRY], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        ("上月哪一个部门销量最高", [DEPT], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("上月哪三个部门有销量", [DEPT], [QTY], (None, None, "")),
        ("上月销售额最高的3个月", [DAY], [SALES], ([{"field": "price", "desc": True}], None, "")),
        ("上月销售额最高的3个国家各店铺", [COUNTRY, SHOP], [SALES],
         ([{"field": "price", "desc": True}], None,
          "问题要求的“最高的3个”只计国家的个数，结果还按其他维度分组：本次查询只应用了排序，未应用行数限制，"
          "返回的是完整结果集，不得当作“最高的3个”汇报。")),
        # a share orders the rows and counts none
        ("上月销售额前10%的店铺", [SHOP], [SALES],
         ([{"field": "price", "desc": True}], None,
          "问题要求的“前10%”是按比例截取的一部分行：本次查询只应用了排序，未应用行数限制，返回的是排序后的完整结果集，"
          "不得当作“前10%”汇报。")),
        ("上月销量排名后百分之十的国家", [COUNTRY], [QTY],
         ([{"field": "order_qty", "desc": False}], None,
          "问题要求的“后百分之十”是按比例截取的一部分行：本次查询只应用了排序，未应用行数限制，返回的是排序后的完整结果集，"
          "不得当作“后百分之十”汇报。")),
        ("top 0.5%", [SHOP], [QTY], ([{"field": "order_qty", "desc": True}], None,
                                      "问题要求的“top 0.5%”是按比例截取的一部分行：本次查询只应用了排序，未应用行数限制，"
                                      "返回的是排序后的完整结果集，不得当作“top 0.5%”汇报。")),
        ("前10%", [SHOP], [SALES, QTY], (None, None, reason("排序指标", 2))),
        ("上月销量前一半的国家", [COUNTRY], [QTY],
         ([{"field": "order_qty", "desc": True}], None,
          "问题要求的“前一半”是按比例截取的一部分行：本次查询只应用了排序，未应用行数限制，返回的是排序后的完整结果集，"
          "不得当作“前一半”汇报。")),
        # the first N and the last N: no limit, told; a position within the first N stays as it was
        ("上月各国家销量，前3名和最后1名", [COUNTRY], [QTY],
         ([{"field": "order_qty", "desc": True}], None,
          "问题要求的“前3名”和“最后1名”两端的行：本次查询只应用了排序，未应用行数限制，返回的是完整结果集，"
          "须从两端分别取行汇报，不得只报其中一端。")),
        ("上月销量前10名里倒数第二的店铺", [SHOP], [QTY], ([{"field": "order_qty", "desc": False}], 10, "")),
        # a count within each group limits no rows of the whole
        ("上月每个部门销量前3的店铺", [DEPT, SHOP], [QTY],
         ([{"field": "order_qty", "desc": True}], None,
          "问题要求的“前3”是每个部门内的行数：本次查询只应用了排序，未应用行数限制，返回的是所有分组的完整结果集，"
          "不得当作每个部门的“前3”汇报。")),
        ("各店铺销量，每个国家取后2名", [SHOP, COUNTRY], [QTY],
         ([{"field": "order_qty", "desc": False}], None,
          "问题要求的“后2名”是每个国家内的行数：本次查询只应用了排序，未应用行数限制，返回的是所有分组的完整结果集，"
          "不得当作每个国家的“后2名”汇报。")),
        ("上月各部门销量前3", [DEPT], [QTY], ([{"field": "order_qty", "desc": True}], 3, "")),
        # ... a label word of a component field the plan is grouped by once read stands for its dimension
        ("上月各站点销量前3的店铺", [SHOP], [QTY],
         ([{"field": "order_qty", "desc": True}], None,
          "问题要求的“前3”是每个站点内的行数：本次查询只应用了排序，未应用行数限制，返回的是所有分组的完整结果集，"
          "不得当作每个站点的“前3”汇报。")),
        ("上月每日销量最高的3个店铺", [SHOP, DAY], [QTY],
         ([{"field": "order_qty", "desc": True}], None,
          "问题要求的“最高的3个”是每个日期内的行数：本次查询只应用了排序，未应用行数限制，返回的是所有分组的完整结果集，"
          "不得当作每个日期的“最高的3个”汇报。")),
        ("上月每个国家销量前两名", [COUNTRY], [QTY], ([{"field": "order_qty", "desc": True}], 2, "")),
        ("上月各国家各店铺销售额前3", [COUNTRY, SHOP], [SALES], ([{"field": "price", "desc": True}], 3, "")),
        # 从高到低 after 按 and a dimension orders by the metric; 降序 keeps the dimension
        ("上月销量按国家从高到低排", [COUNTRY], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("按国家由少到多", [COUNTRY], [QTY], ([{"field": "order_qty", "desc": False}], None, "")),
        ("按国家从高到低", [COUNTRY], [QTY, SALES], (None, None, reason("排序指标", 2))),
        ("按国家降序", [COUNTRY], [QTY], ([{"field": "country_name", "desc": True}], None, "")),
        # 按(a metric)高低 orders by it from the highest; 多少 only before 排
        ("按高低排", [DEPT], [QTY], ([{"field": "order_qty", "desc": True}], None, "")),
        ("各店铺按销售额高低排一下", [SHOP], [QTY, SALES], ([{"field": "price", "desc": True}], None, "")),
        ("各店铺按销售额的大小排", [SHOP], [QTY, SALES], ([{"field": "price", "desc": True}], None, "")),
        ("各店铺按销量多少排序", [SHOP], [QTY, SALES], ([{"field": "order_qty", "desc": True}], None, "")),
        ("按国家看销量多少", [COUNTRY], [QTY], (None, None, "")),
        ("按国家看销量高低", [COUNTRY], [QTY], (None, None, "")),
        ("按高低排", [DEPT], [QTY, SALES], (None, None, reason("排序指标", 2))),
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
