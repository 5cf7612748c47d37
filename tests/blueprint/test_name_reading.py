"""Department names as written, planned whole: a request verb before 部 is cut only where a name is left, a name
written before a numbered department makes one longer name with it, and words that hold a numeral or 部 are no
department. Each table holds its counter-cases ("keep")."""

import re

import pytest

from question_accounts import check_row, expanded
from question_table import UNMATCHED, Q, department, unmatched


def asks(account, question, written):
    return Q(account, question, status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", written),))


ROWS = [
    # a request verb before 部 with no name of two characters left is part of the name, asked about as written
    asks("sample", "上月统计部的销量", "统计部"),
    asks("sample", "上月查询部的销量", "查询部"),
    asks("sample", "上月查验部的销量", "查验部"),
    Q("sample with 请购部", "上月查验部的销量", department("查验部")),
    # ... keep: cut before a numbered department or a name of two characters; 部门 after it is the label
    Q("sample", "统计一部上月的销量", department("一部")),
    Q("sample", "查询二部上个月的销售额", department("二部")),
    asks("sample", "统计采购部上月的销量", "采购部"),
    Q("sample", "统计部门上月销量", [], dims=["dept_name"]),
    Q("sample", "查询部门上月的销量", [], dims=["dept_name"]),
    Q("sample", "上月查部的销量", [], must_not=("部门“",)),

    # a name written right before a numbered department is one name with it: pinned where held, asked where not
    *(asks(account, question, written) for account in ("sample", "wider") for question, written in (
        ("运营二部上个月销量", "运营二部"), ("销售一部上个月销量", "销售一部"), ("上月华东一部的销售额", "华东一部"),
        ("项目二部上个月销量", "项目二部"))),
    Q("wider", "运营一部上个月销量", department("运营一部")),
    Q("wider", "上个月运营一部的销量，运营1部呢", department("运营一部")),
    # ... keep: a request, pronoun, filler, verb or another field's held value before the number is no part of it
    *(Q("both", question, department(value), dims=[]) for question, value in (
        ("上月二部的销量", "二部"), ("查二部上月销量", "二部"), ("我们二部上月销量", "二部"), ("看看九部上月销售额", "九部"),
        ("只看二部上月销量", "二部"), ("上月一部二部三部的销售额", ["一部", "二部", "三部"]),
        ("上月经过一部的订单数", "一部"))),
    Q("both", "上月美国一部的销量", [("dept_name", "一部"), ("country_name", "美国")]),
    Q("both", "上月Temu二部的销量", [("platform_name", "Temu"), ("dept_name", "二部")]),
    # ... and a grain word before the number is no part of the name, nor the department of the grain
    Q("both", "今年每月二部的订单数", department("二部"), dims=["stat_date"]),
    Q("both", "今年各月份一部的销售额", department("一部"), dims=["stat_date"]),
    Q("both", "上月一部的销量落后于二部吗", department(["一部", "二部"]), dims=["dept_name"]),
    # ... and a platform's name, in letters or characters, with or without digits glued to it, is a held value
    Q("both", "亚马逊VC三部上月销量", [("platform_name", "Amazon VC"), ("dept_name", "三部")]),
    Q("both", "上月亚马逊三部的销量", [("platform_name", ["Amazon SC", "Amazon VC"]), ("dept_name", "三部")]),
    Q("both", "上月沃尔玛二部的销量", [("platform_name", "Walmart"), ("dept_name", "二部")]),
    Q("both", "上个月Walmart2部的销量", [("platform_name", "Walmart"), ("dept_name", "二部")]),
    Q("both", "上月Temu2部的销量", [("platform_name", "Temu"), ("dept_name", "二部")]),
    # ... keep: other letters glued to digits make one name, asked about as written
    asks("both", "上月AB1部的销量", "AB1部"),

    # words that hold a numeral and 部 are no department
    *(Q("both", question, [], dims=dims, must_not=("部门“",)) for question, dims in (
        ("上月第二部分的销售额", []), ("上月统一部门的销售额", None), ("上月每一部门的销售额", ["dept_name"]),
        ("上月周三部门的销售额", None), ("上月三部曲的销量", []), ("上月大部分店铺的销量", ["store_name"]))),
    # ... keep
    Q("both", "上月三部的销量", department("三部"), dims=[]),
    Q("both", "上月第三部门的销量", department("三部"), dims=[]),
]


@pytest.mark.parametrize("row", list(expanded(ROWS)))
def test_department_names_as_written(bp, accounts, row):
    check_row(bp, accounts, row)


# The extractor keeps its documented results; the plan above does not pin them.
@pytest.mark.parametrize("query, expected", [
    ("部门是华中一部", "一部"), ("运营二部上个月销量", "二部"), ("查看一部分数据", ""), ("上月第二部分的销售额", ""),
    ("上月统计部的销量", "统计部"), ("上月查验部的销量", "查验部"), ("统计一部上月的销量", "一部"), ("上月三部曲的销量", ""),
])
def test_extractor_results(bp, query, expected):
    assert bp._extract_requested_department_value(query) == expected


# The published noise pattern, applied as it documents (one prefix at a time), cuts what the reading cuts.
@pytest.mark.parametrize("query", [
    "查看市场部", "看看查看我要市场部", "上周的研发部", "二十天财务部", "近30天市场部", "看一下市场部数据",
    "查询近30天市场部", "查一下市场部", "过去3天研发部", "近十天请研发部", "查看上周上周财务部",
])
def test_noise_pattern_agrees_with_the_reading(bp, query):
    candidate = re.search(r"[一-鿿A-Za-z0-9]{1,6}部", query).group()
    while (cut := bp._DEPARTMENT_NOISE_PREFIX_RE.match(candidate)) and cut.end() > 0:
        candidate = candidate[cut.end():]
    assert bp._extract_wide_suffix_department_value(query) == candidate


# Names alike: a held name is pinned only where the written name ends with it; a name written with a blank is
# the held one once folded; a head labelled as another field is asked about there. Regions and runs of country
# initials name several countries: asked about as written. Each with its counter-cases.
def asks_field(account, question, label, written):
    return Q(account, question, status="clarify_required", reason=UNMATCHED, must=(unmatched(label, written),))


NAMES_ALIKE = [
    asks_field("wider", "张伟伟上个月销量", "销售", "张伟伟"),
    asks_field("wider", "上月张伟明的销售额", "销售", "张伟明"),
    *(Q("wider", question, [("team_username", "张伟")]) for question in (
        "上月张伟的销售额", "张伟上个月销量", "上月张伟团队的销售额", "张伟负责的上月销量", "张伟他们上月销量")),
    Q("wider", "Nova Home上个月销量", [("brand_name", "NovaHome")], must_not=("“Nova”",)),
    Q("wider", "上月nova home的销量", [("brand_name", "NovaHome")]),
    Q("wider", "Nova上个月销量", [("brand_name", "Nova")]),
    asks_field("wider", "鲸选品牌上个月销量", "品牌", "鲸选"),
    Q("wider", "栖禾品牌上个月销量", [("brand_name", "栖禾")]),
    # ... keep: a label, a suffix, a connector or another held value after a country ends it
    *(Q("both", question, [("country_name", value)], dims=[]) for question, value in (
        ("上月美国的销量", "美国"), ("上月美国站的销量", "美国"), ("上月美国市场的销量", "美国"), ("上月日本仓的销量", "日本"),
        ("上月美国和英国的销量", ["美国", "英国"]), ("上月美国英国的销量", ["美国", "英国"]))),
    Q("wider", "上月澜岸品牌的销量", [("brand_name", "澜岸")]),
    Q("both", "上月美国一部的销量", [("dept_name", "一部"), ("country_name", "美国")]),

    # regions and runs of country initials
    *(asks_field("both", question, "国家", written) for question, written in (
        ("上月北美国家的销量", "北美"), ("上月欧洲站的销售额", "欧洲"), ("上月美英两国的销量", "美英"),
        ("上月美英德的销量", "美英德"), ("上月中东的销量", "中东"), ("上月国家是欧洲的销量", "欧洲"),
        ("上月澳洲的销售额", "澳洲"))),
    # ... keep: initials inside a country's name or another word
    Q("both", "其中美国上月的销量", [("country_name", "美国")]),
    Q("both", "上月大部分店铺的销量", [], dims=["store_name"]),
]


@pytest.mark.parametrize("row", list(expanded(NAMES_ALIKE)))
def test_names_alike_and_regions(bp, accounts, row):
    test_department_names_as_written(bp, accounts, row)
