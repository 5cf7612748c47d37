import re

import pytest

# (question, department value it names)
EXTRACTED = [
    # numbered departments, with 项目 when it stands right before the number
    ("查九部上月销售额", "九部"),
    ("项目3部的订单", "项目3部"),
    ("看一下十一部", "十一部"),
    ("1项目2部", "项目2部"),
    # labelled departments: the shortest value up to a boundary text
    ("部门为华东事业部的销售额", "华东事业部"),
    ("部门=Sales-A，看销售额", "Sales-A"),
    ("部门 ： 华南", "华南"),
    ("部门是全部", "全部"),
    ("部门：研发中心", "研发"),
    # a numbered department wins over the label and over the grouping guard
    ("部门是华中一部", "一部"),
    ("按部门看9部", "9部"),
    ("不按部门筛选，看9部", "9部"),
    # 部分 is the word "a part": a numbered department directly followed by 分 is none
    ("查看一部分数据", ""),
    ("上月一部分国家的销售额", ""),
    ("查看华东一部分数据", ""),
    ("一部分国家和二部", "二部"),
    # grouping or refusing a department filter names none
    ("按部门统计销售额", ""),
    ("各部门销售额", ""),
    ("全 部门", ""),
    ("不按部门筛选", ""),
    ("部门不限", ""),
    ("部门筛选条件为空", ""),
    ("部门不限，查询市场部的数据", ""),
    # the analysis phrase, unless its value is only a time phrase
    ("分析华东大区的数据", "华东大区"),
    ("帮我查询市场部的数据", "市场部"),
    ("获取华北的情况", "华北"),
    ("查看本月的数据", ""),
    ("查看近7天的数据", ""),
    ("分析 近7天 的数据", ""),
    # the loose fallback: noise cut off, stopwords skipped
    ("查询市场部销售额", "市场部"),
    ("近30天市场部", "市场部"),
    ("看一下市场部数据", "市场部"),
    ("看总部数据", ""),
    ("看总部，看市场部", "市场部"),
    # a connecting word ends a name
    ("看东部和销售部", "销售部"),
    ("请给俱乐部", ""),
    ("销售额", ""),
    ("", ""),
    # the 部 of the word 部门 after a question word, quantifier, pronoun or 的 names no department
    ("上月销售额最高的部门", ""),
    ("上月哪个部门的销量最好", ""),
    ("上月每个部门的销售额", ""),
    ("上月这个部门的销售额", ""),
    ("上月我们部门的销售额", ""),
    ("上月销量最好的三个部门", ""),
    ("近30天其他部门的销量", ""),
    ("本月销售额分部门看", ""),
    ("上月销售额前3部门", ""),
    ("上月销售额前3的部门", ""),
    # a question word after the label is no value; the rules read on
    ("上月销售额前三的部门是哪些", ""),
    ("部门是哪些，看市场部", "市场部"),
    ("三个部门和市场部", "市场部"),
    # names written before 部门 stay read
    ("上月市场部门的销售额", "市场部"),
    ("上月销售部门的销售额", "销售部"),
    # a number is read whole; 第N部(门) is N部; 门店 after N部 is the store word
    ("上月一部、二部和十二部", "一部"),
    ("上月十二部和二部", "十二部"),
    ("上月第一部门的销售额", "一部"),
    ("上月第12部的销量", "12部"),
    ("上月一部门店的销售额", "一部"),
    # N部门 is N部; a rank word, 最…的, 个 or 名 before 部门 counts departments
    ("上月三部门的销售额", "三部"),
    ("上月项目9部门的销售额", "项目9部"),
    ("上月三部门和九部门的销量", "三部"),
    ("上月销售额最高的三部门", ""),
    ("上月top3部门销售额", ""),
    ("上月TOP 3部门销售额", ""),
    ("上月销售额倒数2部门", ""),
    ("近7天销售额前3名部门", ""),
    ("上月销量第二部门是哪个", ""),
    ("上月第二部门的销量是多少", "二部"),
    # numbers joined by 、 before one 部 are several departments
    ("上月二、三部的销量", "二部"),
    ("上月一二部的销量", "一部"),
    # a number with 千, 万, 两 or 几, or after a measure, counts items
    ("上月销量超过500部的店铺", ""),
    ("上月卖出1000部以上的店铺", ""),
    ("上月卖出一千部以上的店铺", ""),
    ("上月卖出几百部的国家", ""),
    ("上月卖出上百部的店铺", ""),
    ("上月卖了几十部的渠道", ""),
    ("上月卖了好几部的渠道", ""),
    ("上月销量破万部的国家", ""),
    ("上月销量过千部的部门", ""),
    ("上月销量500部左右的店铺", ""),
    ("上月销量500多部的店铺", ""),
    ("上月一部卖出两千部的国家", "一部"),
    ("上月经过一部的订单数", "一部"),
    ("上月通过三部的订单数", "三部"),
    # request phrases and verb particles are no part of a name
    ("麻烦查一下市场部上个月的销量", "市场部"),
    ("麻烦帮我查一下市场部上月的销量", "市场部"),
    ("上月看了三部的销量", "三部"),
    # 部 after 哪 or 哪个 is the label, never a name
    ("上月哪部的销量最高", ""),
    ("上月哪个部的销售额最高", ""),
    # a word that begins with 分 wins over 部分
    ("上月一部和二部分别的销量", "一部"),
    ("帮我对九部分析一下", "九部"),
    ("上月大部分国家的销售额", ""),
    # reading starts again after the label; modifiers before it name nothing
    ("上月每个部门中市场部的销售额", "市场部"),
    ("上月哪个部门比市场部好", "市场部"),
    ("上月重点部门的销售额", ""),
    ("上月对应部门的销售额", ""),
    # time words, verbs and negation cues are no part of a name
    ("上月亚马逊事业部的销售额", "亚马逊事业部"),
    ("不要人事部", "人事部"),
    ("excluding运营一部", "一部"),
    ("排除掉一部", "一部"),
    ("除市场部以外", "市场部"),
]


@pytest.mark.parametrize("query, expected", EXTRACTED)
def test_requested_department_value(bp, query, expected):
    assert bp._extract_requested_department_value(query) == expected


# (question, first acceptable X部 candidate)
WIDE_SUFFIX = [
    ("查看市场部", "市场部"),
    ("看看查看我要市场部", "市场部"),
    ("上周的研发部", "研发部"),
    ("二十天财务部", "财务部"),
    ("查部", ""),
    ("总部和内部，法务部", "法务部"),
    ("总部，然后是法务部", "法务部"),
    ("全部", ""),
    ("部门", ""),
    ("上月一部分国家", ""),
    ("看一部分，看二部", "二部"),
    ("本部", ""),
    ("该部", ""),
    ("所有部", ""),
    ("看3部门", "3部"),
    ("我们部门和你们部门", ""),
    ("部门为三部", "三部"),
    ("excluding运营一部", "运营一部"),
    ("上月亚马逊事业部", "亚马逊事业部"),
]


@pytest.mark.parametrize("query, expected", WIDE_SUFFIX)
def test_wide_suffix_candidate(bp, query, expected):
    assert bp._extract_wide_suffix_department_value(query) == expected


def test_extractor_reaches_the_wide_suffix_rule_through_the_module(bp, monkeypatch):
    monkeypatch.setattr(bp, "_extract_wide_suffix_department_value", lambda query: "替身部")
    assert bp._extract_requested_department_value("没有编号的问题") == "替身部"
    assert bp._extract_requested_department_value("查九部") == "九部"


# (value, department normal form)
NORMALIZED = [
    ("九部", "9部"),
    ("9部", "9部"),
    ("项目九部", "项目9部"),
    ("项目 9 部", "项目9部"),
    ("９部", "9部"),
    ("十部", "10部"),
    ("十一部", "11部"),
    ("十九部", "19部"),
    ("十〇部", "10部"),
    ("二十部", "20部"),
    ("九十部", "90部"),
    ("零部", "0部"),
    ("〇部", "0部"),
    ("二十五部", "二十五部"),
    ("二十一部", "二十一部"),
    ("一百部", "一百部"),
    ("百部", "百部"),
    ("十十部", "十十部"),
    ("零一部", "零一部"),
    ("两部", "两部"),
    ("第九部", "第九部"),
    ("九部门", "九部门"),
    ("Ｉ部", "i部"),
    ("Sales A", "salesa"),
    ("", ""),
]


@pytest.mark.parametrize("value, expected", NORMALIZED)
def test_department_normal_form(bp, value, expected):
    assert bp._normalize_department_value(value) == expected


def test_arabic_and_chinese_numbers_meet_but_project_departments_stay_apart(bp):
    norm = bp._normalize_department_value
    assert norm("9部") == norm("九部") != norm("项目九部")
    assert norm("二十五部") != norm("25部")


def test_normal_form_starts_from_the_module_enum_form(bp, monkeypatch):
    monkeypatch.setattr(bp, "_normalize_enum", lambda value: "三部")
    assert bp._normalize_department_value("anything") == "3部"


def test_department_tables(bp):
    assert type(bp._DEPARTMENT_SUFFIX_STOPWORDS) is tuple
    assert len(bp._DEPARTMENT_SUFFIX_STOPWORDS) == 43
    assert all(word.endswith("部") for word in bp._DEPARTMENT_SUFFIX_STOPWORDS)
    digits = bp._CHINESE_DIGITS
    assert len(digits) == 11 and not {"十", "百", "两"} & set(digits)
    with pytest.raises(TypeError):
        digits["十"] = "10"
    patterns = [
        bp._DEPARTMENT_NUMBER_RE, bp._DEPARTMENT_LABEL_RE, bp._DEPARTMENT_GROUPING_RE,
        bp._DEPARTMENT_FILTER_NEGATION_RE, bp._DEPARTMENT_ANALYSIS_RE, bp._DEPARTMENT_WIDE_SUFFIX_RE,
        bp._DEPARTMENT_NOISE_PREFIX_RE,
    ]
    assert all(isinstance(p, re.Pattern) and not p.flags & re.IGNORECASE for p in patterns)


# Questions built to make a backtracking engine rescan long runs, with the
# value each one names.
LONG_QUESTIONS = [
    ("1" * 4096, ""),
    ("1" * 4095 + "部", "1" * 4095 + "部"),
    ("九" * 2000 + "门" + "1" * 2000, ""),
    ("部门筛选" + " " * 4000 + "空", ""),
    ("部门筛选" + " " * 4000 + "，查询市场部的数据", "市场部"),
    ("不" + " " * 4000 + "部门过滤", ""),
    ("部门为" + " " * 4000 + "华东", "华东"),
    ("看总部，" * 1000 + "市场部", "市场部"),
    ("请请请请请请部" * 585, ""),
    ("分析" + "华" * 4000 + "的数据", ""),
    (("查询" + "华" * 30 + "的数据") * 100, "华" * 30),
    ("项目" * 2048, ""),
]


@pytest.mark.parametrize("query, expected", LONG_QUESTIONS, ids=lambda v: v[:12] if isinstance(v, str) else None)
def test_long_questions(bp, query, expected):
    assert bp._extract_requested_department_value(query) == expected


TRICKY = [
    "1项目2部", "12 部", "一二三四五六七八九十百部", "项目项目9部", "九九九", "9部门为1部",
    "不 按 部门 过滤", "不  部门筛选", "部门 过滤 条件 ： 不限", "部门筛选:  无", "不限 部门",
    "查看上周上周财务部", "过去3个月研发部", "看看看看看xx部", "近十天请麻烦研发部",
]


@pytest.mark.parametrize("query", TRICKY)
def test_same_answer_as_patterns_compiled_by_the_host(bp, monkeypatch, query):
    expected = bp._extract_requested_department_value(query)
    for name in ("_DEPARTMENT_NUMBER_RE", "_DEPARTMENT_FILTER_NEGATION_RE", "_DEPARTMENT_NOISE_PREFIX_RE"):
        pattern = getattr(bp, name)
        monkeypatch.setattr(bp, name, re.compile(pattern.pattern, pattern.flags))
    assert bp._extract_requested_department_value(query) == expected
