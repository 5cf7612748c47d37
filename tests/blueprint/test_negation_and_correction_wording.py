"""Values the question excludes or takes back, planned whole over the sample and the wider account: an excluded
or taken-back value is never queried, an exclusion on a field the dataset lacks is asked about, and what adds a
value (除了X，Y也…) or corrects another slot keeps its values."""

import pytest

from question_accounts import check_row
from question_table import EXCLUSION, NOT_IN_DATASET, Q, department, excluded

UNPLACED = "component_filter_value_unplaced"
UNAUTHORIZED = "component_filter_unauthorized"

BLOCKED = "blocked"

EXCLUSIONS = [
    # a name written in Latin words, or a list of them, is excluded whole: the platform scope blocks it
    Q("sample", "上周销售额，TikTok Shop除外", status=BLOCKED, must=("排除TikTok",)),
    Q("sample", "上周销售额，不含Amazon VC和Walmart", status=BLOCKED, must=("排除亚马逊VC、Walmart",)),
    Q("sample", "上周销售额，不要Walmart", status=BLOCKED),
    # what a person is responsible for, closed by 除外 after 的
    Q("wider", "上周销售额，李娜负责的除外", status="clarify_required", reason=EXCLUSION,
      must=(excluded("销售", "李娜"),)),
    # an exclusion on a field the dataset cannot filter on is asked about, as the value itself is
    Q("sample", "除了一部，其他部门上个月可售库存", status="clarify_required", reason=NOT_IN_DATASET,
      must=("部门“一部”", "没有可用的部门筛选")),
    Q("sample", "9部上个月可售库存", status="clarify_required", reason=NOT_IN_DATASET, must=("部门“9部”",)),
    Q("sample", "上个月退款金额，不含英国", status="clarify_required", reason=NOT_IN_DATASET,
      must=("国家“英国”", "没有可用的国家筛选")),
    Q("sample", "上个月退款金额，不含英国和一部", status="clarify_required", reason=NOT_IN_DATASET,
      must=("部门“一部”、国家“英国”",)),
    # Keep: nothing excluded there plans the whole dataset
    Q("sample", "上个月退款金额", []),
    Q("sample", "上月可售库存", []),
    # Keep: additions, not exclusions
    Q("sample", "上月除了美国，英国的销量也看一下", [("country_name", ["美国", "英国"])]),
    Q("sample", "上月除了一部，二部的销量也要", department(["一部", "二部"])),
    Q("sample", "上月除了销售额还要看销量", []),
    Q("sample", "上月不含税销售额", []),
    # Keep: an excluded department of a dataset that has one
    Q("sample", "上月各部门销售额，三部不要算进去", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "三部"),)),
]

CORRECTIONS = [
    # the member taken back is never queried: platforms, brands and sales people as departments
    Q("sample", "上月Walmart，不对，Temu的销量", [("platform_name", "Temu")]),
    # a member named again to be taken back goes where it was first named; the others stay
    Q("sample", "上月德国和日本的销量，日本不对，我是说英国", [("country_name", ["英国", "德国"])], must_not=("“日本”",)),
    Q("sample", "上月TikTok Shop的销量，说错了，是Temu", [("platform_name", "Temu")], must_not=("TikTok Shop",)),
    Q("sample", "上月Shopee的销量，不对，是Temu", [("platform_name", "Temu")], must_not=("Shopee",)),
    Q("sample", "上月Walmart的销量 哦不 Temu", [("platform_name", "Temu")]),
    Q("wider", "上个月栖禾品牌的销量 哦不 品牌澜岸", [("brand_name", "澜岸")]),
    Q("wider", "上周张伟的订单数，我是说销售李娜的", [("team_username", "李娜")]),
    Q("wider", "上周张伟的订单数，不对，李娜", [("team_username", "李娜")]),
    Q("sample", "上月一部，不对，三部的销量", department("三部")),
    # a replacement no field holds is asked about, and what it replaces is not queried
    *(Q("wider", question, status="clarify_required", reason=UNPLACED, must=("销售“王芳”",), must_not=("“李娜”",))
      for question in ("上月李娜的订单数，哦不，王芳", "上月李娜的订单数，不对，王芳吧", "上月李娜的销量，我是说王芳")),
    Q("wider", "上月李娜的订单数，不对，再查一下", [("team_username", "李娜")]),
    Q("wider", "上月李娜，不对，王芳的销量", status="clarify_required", reason=UNPLACED,
      must=("销售“王芳”",), must_not=("“李娜”",)),
    Q("sample", "上月日本，不对，西班牙的销量", status="clarify_required", reason=UNAUTHORIZED,
      must=("国家“西班牙”",), must_not=("“日本”",)),
    *(Q("sample", question, status="clarify_required", reason=UNAUTHORIZED, must=(f"国家“{put}”",),
        must_not=("“英国”",)) for question, put in (
        ("上月英国的销量，不对，法国", "法国"), ("上月英国的销量，不对，西班牙吧", "西班牙"),
        ("上月英国的销量，不对，是法国", "法国"), ("上月英国的销量，我是说法国", "法国"))),
    # Keep: a 不对 that judges a result, or corrects another slot, takes back no value
    Q("sample", "上月Walmart的销量不对吧，再查一下", [("platform_name", "Walmart")]),
    Q("sample", "上月Walmart和Temu的销量，不对，销售额", [("platform_name", ["Walmart", "Temu"])]),
    Q("sample", "上月一部的销量，不对，销售额", department("一部")),
    Q("sample", "上月一部，不对，上周的销量", department("一部")),
]


def check(bp, accounts, row):
    check_row(bp, accounts, row, any_reason_when_blocked=True)


@pytest.mark.parametrize("row", EXCLUSIONS, ids=lambda row: f"{row.account}:{row.question}")
def test_exclusion(bp, accounts, row):
    check(bp, accounts, row)


@pytest.mark.parametrize("row", CORRECTIONS, ids=lambda row: f"{row.account}:{row.question}")
def test_correction(bp, accounts, row):
    check(bp, accounts, row)
