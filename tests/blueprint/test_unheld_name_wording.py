"""Names the account does not hold, written where a value stands, planned whole over the sample and the wider
account: beside the pinned values each one is disclosed, alone it is asked about, and small talk, output words,
field names and platforms the platform scope decides are no such names."""

import pytest

from question_accounts import check_row
from question_table import Q, department

UNPLACED = "component_filter_value_unplaced"
UNMATCHED = "component_filter_value_unmatched"
BLOCKED = "blocked"


def unheld(label, value, pinned):
    quoted = "、".join(f"“{v}”" for v in pinned)
    return f"{label}“{value}”不在当前账号授权范围内，本次只按{quoted}查询，不把结果表述为完整请求范围。"


UNHELD_NAMES = [
    # right after a label word, whatever follows it: asked about by that label
    Q("wider", "品牌Lumi上个月销量", status="clarify_required", reason=UNPLACED, must=("品牌“Lumi”", "准确品牌取值")),
    Q("wider", "上周Lumi品牌的销量", status="clarify_required", reason=UNPLACED, must=("品牌“Lumi”",)),
    # listed with held values: each unheld member is disclosed, the held ones pinned
    Q("sample", "上周Walmart和Shopee的销售额", [("platform_name", "Walmart")],
      must=(unheld("平台", "Shopee", ["Walmart"]),)),
    Q("wider", "上周Walmart和Shopee的销售额", [("platform_name", "Walmart")],
      must=(unheld("平台", "Shopee", ["Walmart"]),)),
    Q("sample", "上周Walmart、Shopee和Lazada的销售额", [("platform_name", "Walmart")],
      must=(unheld("平台", "Shopee、Lazada", ["Walmart"]),)),
    Q("sample", "上周美国、法国和墨西哥的销量", [("country_name", "美国")],
      must=(unheld("国家", "法国", ["美国"]), unheld("国家", "墨西哥", ["美国"]))),
    Q("sample", "上周美国和法国的销量", [("country_name", "美国")], must=(unheld("国家", "法国", ["美国"]),)),
    *(Q("wider", question, [("team_username", "张伟")], must=(unheld("销售", "王强", ["张伟"]),))
      for question in ("上月张伟和王强的订单数", "上月张伟、王强的销量", "上月销售张伟和销售王强的销售额")),
    # ... keep: a held person, a word of the lexicon or a department after the joiner
    Q("wider", "上月张伟和李娜的销量", [("team_username", ["张伟", "李娜"])], must_not=("不在当前账号授权范围内",)),
    Q("wider", "上月张伟和团队的销量", [("team_username", "张伟")], must_not=("不在当前账号授权范围内",)),
    Q("wider", "上月张伟和二部的销量", [("dept_name", "二部"), ("team_username", "张伟")],
      must_not=("不在当前账号授权范围内",)),
    # right before 的 and a metric, alone: asked about, as a list of them
    Q("sample", "上周Shopee的销售额", status="clarify_required", reason=UNPLACED, must=("“Shopee”",)),
    Q("sample", "上周Shopee和Lazada的销售额", status="clarify_required", reason=UNPLACED,
      must=("“Shopee”、“Lazada”",)),
    Q("wider", "上月NovaKids的销售额", status="clarify_required", reason=UNPLACED, must=("“NovaKids”",),
      must_not=("“Nova”",)),
    # right before a field's label: asked about
    Q("sample", "上月Zenith店铺的销售额", status="clarify_required", reason=UNPLACED, must=("“Zenith”",)),
    Q("sample", "上周Shopee平台的销售额", status="clarify_required", reason=UNPLACED, must=("“Shopee”",)),
    Q("sample", "上月Walmart和Shopee平台的销量", [("platform_name", "Walmart")],
      must=(unheld("平台", "Shopee", ["Walmart"]),)),
    # ... keep: a word of a dataset's identifier is no name
    Q("sample", "用@instant_comprehensive_set渠道权限组件看上周销量", [], must_not=("“set”",)),
    # Keep: a rank word is no name
    Q("sample", "上月关键词 top5 的广告花费", [], must_not=("top5",)),
    # a follow-up names an unheld department beside the pinned one
    Q("sample", "上月九部的销量，那运营部呢", department("九部"), must=(unheld("部门", "运营部", ["九部"]),)),
    Q("sample", "上月九部的销量，那五部呢", department("九部"), must=(unheld("部门", "五部", ["九部"]),)),
    Q("sample", "上周九部和八部的毛利", department("九部"), must=(unheld("部门", "八部", ["九部"]),)),
    # Keep: platforms the account does not hold are blocked by the platform scope
    Q("sample", "上周SHEIN的销售额", status=BLOCKED),
    Q("sample", "上周eBay的销售额", status=BLOCKED),
    # Keep: small talk, output words and the account's field names are no names
    Q("sample", "hi 上周销售额", []),
    Q("sample", "ok 上周销售额", []),
    Q("sample", "上周销售额 导出excel pls", []),
    Q("sample", "上周excel的销售额", []),
    Q("sample", "上周sku的销量", []),
    Q("sample", "上周asin的销量", [], dims=["asin"]),
    # Keep: held names, a follow-up to a held department, exclusions and additions
    Q("sample", "上周Walmart的销售额", [("platform_name", "Walmart")], must_not=("不在当前账号授权范围内",)),
    Q("sample", "上周Walmart和Temu的销售额", [("platform_name", ["Walmart", "Temu"])],
      must_not=("不在当前账号授权范围内",)),
    Q("wider", "上周Nova的销量", [("brand_name", "Nova")]),
    Q("sample", "上月九部的销量，那二部呢", department(["二部", "九部"]), dims=["dept_name"]),
    Q("sample", "上周美国的销量，不要法国", [("country_name", "美国")], must_not=("“法国”",)),
    Q("sample", "上周Walmart的销售额，不含Shopee", [("platform_name", "Walmart")], must_not=("Shopee",)),
    Q("sample", "上月除了美国，英国的销量也看一下", [("country_name", ["美国", "英国"])]),
    Q("sample", "上周八部的毛利", status="clarify_required", reason=UNMATCHED, must=("部门“八部”",)),
]


@pytest.mark.parametrize("row", UNHELD_NAMES, ids=lambda row: f"{row.account}:{row.question}")
def test_unheld_name(bp, accounts, row):
    check_row(bp, accounts, row, any_reason_when_blocked=True)
