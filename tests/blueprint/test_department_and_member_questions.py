"""Whole questions about departments and about the members a question names, planned over the sample and the
wider account: which values are pinned, what is asked, what the answer must say, and what is grouped. Beside the
table, a snapshot of every row's whole contract shows every question a change moves: set
VEXLOR_UPDATE_SNAPSHOTS=1 to write it again once the printed differences are reviewed."""

import difflib
import json
import os
import re
from pathlib import Path

import pytest

import question_rows_corrections
import question_rows_filters
import question_rows_members
import question_rows_order
import question_rows_wording
from question_accounts import check_row, expanded, plan
from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched

SNAPSHOT = Path(__file__).resolve().parent / "snapshots" / "department_and_member_questions.json"

ROWS = [
    # 第N部 and 第N部门 are N部: the label is part of the ordinal, not a grouping
    Q("both", "上月第一部门的销售额", department("一部"), dims=[]),
    Q("wider", "上月第二部门的销量", department("二部"), dims=[]),
    Q("wider", "上月第1部门销量", department("一部"), dims=[]),
    Q("wider", "上月第三部门和第九部门的销量", department(["三部", "九部"]), dims=[]),
    Q("wider", "上月第一部的销售额", department("一部")),
    Q("wider", "上月第十二部门的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "十二部"),)),
    # a number is read whole: 十二部 holds no 二部, and an unheld one is told beside the held ones
    Q("wider", "上月一部、二部和十二部的销售额", department(["一部", "二部"]), must=(unheld("十二部", ["一部", "二部"]),)),
    Q("wider", "上月三部和十三部的销量", department("三部"), must=(unheld("十三部", ["三部"]),)),
    Q("wider", "上月十一部和十二部的销售额", department("十一部"), must=(unheld("十二部", ["十一部"]),)),
    Q("wider", "上月一部和二十一部的销售额", department("一部"), must=(unheld("二十一部", ["一部"]),)),
    Q("wider", "上月3部和5部的销量", department("三部"), must=(unheld("5部", ["三部"]),)),
    Q("wider", "上月一部和八部的销量", department("一部"), must=(unheld("八部", ["一部"]),)),
    Q("wider", "上月市场部和人事部的销售额", department("市场部"), must=(unheld("人事部", ["市场部"]),)),
    Q("wider", "上月一部、八部和人事部的销量", department("一部"), must=(unheld("八部、人事部", ["一部"]),)),
    Q("wider", "上月八部的销量", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "八部"),)),
    # 部分 is a word only after 一, 大 or 小, and loses to a word that begins with 分
    Q("both", "上月一部分国家的销售额", [], dims=["country_name"], must_not=(UNHELD,)),
    Q("sample", "上月1部分国家的销售额", [], must_not=(UNHELD,)),
    Q("wider", "上月一部和二部分别的销量", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月一部、二部分开看销售额", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月九部和项目九部分别的销量", department(["九部", "项目九部"]), dims=["dept_name"]),
    Q("wider", "帮我对九部分析一下上月销售额", department("九部")),
    Q("wider", "上月一部和三部分析下销量", department(["一部", "三部"]), dims=[]),
    # 门店 after N部 is the store word
    Q("both", "上月一部门店的销售额", department("一部"), dims=[]),
    # N部门 is the department N部: pinned where held, clarified where not; a rank word, 最…的, 个 or 名 counts
    Q("both", "今年一部门毛利多少", department("一部"), dims=[]),
    Q("wider", "上月十一部门的订单数", department("十一部"), dims=[]),
    Q("sample", "上月十一部门的订单数", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "十一部"),)),
    Q("both", "上月三部门和九部门的销量对比", department(["三部", "九部"]), dims=["dept_name"]),
    Q("both", "上月项目9部门的销售额", department("项目九部"), dims=[]),
    Q("sample", "上月销售额前3部门", [], dims=["dept_name"]),
    *(Q("both", question, [], dims=["dept_name"]) for question in (
        "上月销售额最高的三部门", "上月top3部门销售额", "上月TOP 3部门销售额", "上月三个部门的销售额",
        "近7天销售额前3名部门", "上月销量前5名部门", "上月销售额按部门排序")),
    # a metric, 第N, then a question word asks which department ranks N-th
    Q("both", "上月销量第二部门是哪个", [], dims=["dept_name"]),
    Q("both", "上月销售额第二高的部门", [], dims=["dept_name"]),
    Q("both", "上月第二部门的销量是多少", department("二部"), dims=[]),
    Q("wider", "上月第三部门各店铺的销量是什么情况", department("三部"), dims=["store_name"]),
    Q("both", "上月销量第十二高的部门是哪个", [], dims=["dept_name"]),
    Q("both", "上月销量第二和第一的部门差多少", [], dims=["dept_name"]),
    Q("both", "上月销量排第三的部门", [], dims=["dept_name"]),
    Q("both", "上月销售额排名后2的部门", [], dims=["dept_name"]),
    Q("both", "上月销量第一的站点是美国吗", [], dims=["country_name"], must_not=("美国吗",)),
    Q("both", "上月销量最高的站点，是美国吗？", [], dims=["country_name"]),
    Q("both", "ＴＯＰ３的国家上月销量", [], dims=["country_name"]),
    # full-width ranks, and 前 after a whole time word, count departments
    Q("both", "本月ＴＯＰ３部门销售额", [], dims=["dept_name"]),
    Q("both", "上月Ｔｏｐ５部门销量", [], dims=["dept_name"]),
    Q("both", "上月前３部门销售额", [], dims=["dept_name"]),
    Q("both", "上月前3部门销售额", [], dims=["dept_name"]),
    # an answer offered in a clause of its own after the question that asks which
    Q("both", "上月哪个国家销售额最高，是美国吗", [], dims=["country_name"]),
    Q("wider", "上月哪个渠道销售额最高？是澜岸-德国吗", [], dims=["channel_name"]),
    Q("both", "本月哪个部门毛利第一，是三部吗", [], dims=["dept_name"]),
    # a guess at the answer, in a clause of its own or inside one
    *(Q("wider", question, [], dims=[dims]) for question, dims in (
        ("上月哪个部门销售额最高？是一部吧", "dept_name"), ("上月广告花费最多的部门，三部对吧？", "dept_name"),
        ("上月毛利最高的国家，我猜是英国", "country_name"), ("上月销量最高的店铺应该是栖禾-美国吧", "store_name"),
        ("近7天哪个店铺销售额最高？澜岸-美国？", "store_name"), ("上月销售额最高的店铺是不是栖禾-英国", "store_name"))),
    # a clause that names a value after a question that does not ask which
    Q("wider", "上月销售额前三的国家，美国站？", [("country_name", "美国")], dims=["country_name"]),
    # 还是 between the members asks which; 还是 before a verb does not
    Q("both", "上月销售额最高的是一部还是二部", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月我还是想看一部和二部的销量", department(["一部", "二部"]), dims=[]),
    # an exclusion whose cue ends its clause
    *(Q("both", question, status="clarify_required", reason=EXCLUSION,
                 must=(excluded("部门", name),)) for question, name in (
        ("上月各部门销售额，三部不要算进去", "三部"), ("上月各部门销量，九部就不看了", "九部"),
        ("上月各部门销售额，把二部排除掉", "二部"), ("上月各部门销售额，二部先不管", "二部"))),
    Q("both", "上月一部门销售额（二部门不算）", department("一部"), dims=[]),
    # numbers joined by 、 before one 部 are several departments
    Q("both", "上月二、三部的销量", department(["二部", "三部"]), dims=[]),
    Q("both", "上月一、二部的销量", department(["一部", "二部"]), dims=[]),
    Q("both", "上月一二部的销售额", department(["一部", "二部"]), dims=[]),
    # 部 after a quantity (千, 万, 百, 两, 几, 上, 好几) or a measure counts items; 过 only after a metric or a sale
    *(Q("both", question, [], dims=[field], must_not=("部门“",)) for question, field in (
        ("上月卖出一千部以上的店铺有哪些", "store_name"), ("上月卖出几百部的国家", "country_name"),
        ("上月卖出上百部的店铺有哪些", "store_name"), ("上月卖了几十部的渠道", "channel_name"),
        ("上月销量破万部的国家", "country_name"), ("上月销量过千部的部门", "dept_name"),
        ("上月销量500部左右的店铺", "store_name"), ("上月卖了十部的店铺", "store_name"),
        ("上月销量不到一百部的渠道", "channel_name"))),
    Q("both", "上月一部卖出两千部的国家是哪几个", department("一部"), dims=["country_name"], must_not=(UNHELD,)),
    Q("both", "上月一部销量500部左右的店铺的销售额", department("一部"), dims=["store_name"], must_not=(UNHELD,)),
    Q("both", "上月经过一部的订单数", department("一部")),
    # a request phrase is no part of a name; a held name written whole is never cut
    Q("wider", "麻烦查一下市场部上个月的销量", department("市场部")),
    Q("wider", "麻烦帮我查一下市场部上月的销量", department("市场部")),
    Q("sample", "麻烦查一下市场部上个月的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "市场部"),)),
    Q("wider", "上月看一下市场部的销量", department("市场部")),
    Q("sample with 请购部", "上月请购部的销量", department("请购部")),
    Q("sample with 请购部", "上月查验部和请购部的销售额", department(["请购部", "查验部"])),
    # 部 after 哪 or 哪个, before 的, a metric, punctuation or the end, is the department label
    Q("both", "上月哪部的销量最高", [], dims=["dept_name"]),
    Q("both", "上月哪个部的销售额最高", [], dims=["dept_name"]),
    Q("both", "上月哪部分国家的销量下降了", [], dims=["country_name"]),
    Q("both", "上月哪部手机销量最高", [], dims=[]),
    Q("both", "哪一部门上月广告花费最多", [], dims=["dept_name"]),
    Q("both", "上月哪一部销量最好", [], dims=["dept_name"]),
    # one item of a metric is no department
    Q("both", "上月销量只有一部的ASIN有哪些", [], dims=["asin"]),
    Q("both", "上月销量为一部的ASIN有哪些", [], dims=["asin"]),
    # N部 after 超过 or before 以上 counts items
    Q("sample", "上月销量超过500部的店铺", [], dims=["store_name"], must_not=("“500部",)),
    Q("sample", "上月卖出1000部以上的店铺", [], dims=["store_name"], must_not=("1000部",)),
    # 部门 is a label and reading starts again after it
    Q("wider", "上月每个部门中市场部的销售额", department("市场部"), must_not=("中市场部",)),
    Q("wider", "上月我们部门里市场部的销售额", department("市场部"), must_not=("里市场部",)),
    Q("wider", "上月哪个部门比市场部好", department("市场部"), must_not=("比市场部",)),
    Q("wider", "上月市场部门的销售额", department("市场部"), dims=[]),
    # a modifier, determiner or quantity before 部门 names no department
    *(Q("sample", f"上月{word}部门的销售额", [], dims=["dept_name"])
      for word in ("重点", "相关", "其余", "下属", "不同", "对应", "主要", "核心")),
    *(Q(account, question, [], dims=["dept_name"]) for account, question in (
        ("sample", "上月销售额最高的部门"), ("sample", "上月哪个部门的销量最好"),
        ("sample", "上月每个部门的销售额"), ("sample", "上月各个部门的销售额"), ("sample", "上月这个部门的销售额"),
        ("sample", "上月几个部门的销售额对比"), ("sample", "上月哪些部门没有完成目标"),
        ("sample", "上月我们部门的销售额"), ("sample", "上月销量最好的三个部门"), ("sample", "本月销售额分部门看"),
        ("sample", "上月销售额前三的部门是哪些"), ("wider", "上月销售额前3部门"), ("wider", "上月销售额前3的部门"),
        ("sample", "上月各部门的销售额"), ("sample", "上月按部门看销售额"))),
    # 业绩 asks an amount no metric of the dataset is named for: which metric is meant
    Q("sample", "上月业绩最好的部门", [], status="clarify_required", reason="metric_unresolved"),
    # time words and verbs are no part of a name
    Q("wider", "上月亚马逊事业部的销售额", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "亚马逊事业部"),), must_not=("月亚马逊",)),
    Q("wider", "查询近30天市场部的销量", department("市场部")),
    # a label word inside a name is no label; a name that ends in a held number is that whole name, asked about
    # where it is not held
    Q("wider", "上月销售一部的销量", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "销售一部"),)),
    Q("sample", "上月华东一部的销售额", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "华东一部"),)),
    Q("wider", "上月运营一部的销售额", department("运营一部")),
    Q("wider", "上月运营一部和一部的销售额", department(["一部", "运营一部"])),
    # ... written with its number in the other numeral form (运营1部 is 运营一部 where that is held)
    Q("wider", "运营1部本月销量", department("运营一部"), must_not=(UNHELD,)),
    Q("sample", "运营1部本月销量", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "运营1部"),)),
    Q("wider", "上月运营1部和二部的销售额", department(["二部", "运营一部"]), dims=[]),
    Q("wider", "上月运营１部和一部的销售额", department(["一部", "运营一部"])),
    Q("wider", "上月华东1部的销售额", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "华东1部"),)),
    Q("sample with 华东二部", "上月华东2部的销量", department("华东二部"), must_not=(UNHELD,)),
    Q("sample with 华东二部", "上月运营一部的销量", department("运营1部"), must_not=(UNHELD,)),
    Q("sample with 华东二部", "上月华北2部的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "华北2部"),)),
    Q("sample with 华东二部", "上月华东2部和二部的销量", department(["二部", "华东二部"])),
    # the member a question asks about one by one is a dimension; a plain list stays one filter
    Q("wider", "上月一部和二部的销量", department(["一部", "二部"]), dims=[]),
    Q("wider", "上月美国和英国的销售额", [("country_name", ["美国", "英国"])], dims=[]),
    Q("wider", "上月一部和二部的销量对比", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月美国和英国的销售额对比", [("country_name", ["美国", "英国"])], dims=["country_name"]),
    Q("wider", "比较上月美国和英国的销量", [("country_name", ["美国", "英国"])], dims=["country_name"]),
    Q("wider", "上月按国家看美国和英国的销售额对比", [("country_name", ["美国", "英国"])], dims=["country_name"]),
    Q("wider", "上月亚马逊和沃尔玛的销售额对比", [("platform_name", ["Amazon SC", "Amazon VC", "Walmart"])],
      dims=["platform_name"]),
    Q("wider", "本月和上月亚马逊的销售额对比", [("platform_name", ["Amazon SC", "Amazon VC"])], dims=[]),
    Q("wider", "上月一部vs二部的销售额", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月美国 vs 英国 vs 德国 销售额", [("country_name", ["美国", "英国", "德国"])], dims=["country_name"]),
    Q("wider", "上月一部和二部哪个销售额高", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月二部跟三部比，谁的毛利高", department(["二部", "三部"]), dims=["dept_name"]),
    Q("wider", "上月一部的销售额比二部多多少", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月三部和九部的销量分别是多少", department(["三部", "九部"]), dims=["dept_name"]),
    Q("wider", "给我上月三部和九部的销售额，分开列", department(["三部", "九部"]), dims=["dept_name"]),
    Q("wider", "上月一部和二部各自的销售额", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月美国和英国的销售额各是多少", [("country_name", ["美国", "英国"])], dims=["country_name"]),
    # each member's share, unless the members are summed
    Q("wider", "上月美国和英国的销售额占比", [("country_name", ["美国", "英国"])], dims=["country_name"]),
    Q("wider", "上月美国和英国合计的销售额占比", [("country_name", ["美国", "英国"])], dims=[]),
    # differences, ratios, PK and 各多少 set the members against each other
    *(Q("both", question, department(["一部", "二部"]), dims=["dept_name"]) for question in (
        "上月一部和二部的销售额差多少", "上月一部和二部的销售额相差多少", "上月一部跟二部差了多少销量",
        "上月一部PK二部销售额", "上月一部的销售额是二部的几倍", "上月一部与二部销售额孰高",
        "一部、二部上月销售额各多少", "上月一部二部各多少销量", "上月一部和二部的销量差距有多大")),
    *(Q("both", question, [("country_name", ["美国", "英国"])], dims=["country_name"]) for question in (
        "上月美国PK英国的销量", "美国、英国上月订单数各多少", "上月美国和英国的销售额相差几倍")),
    Q("both", "上月栖禾-美国和栖禾-英国各卖了多少销量", [("channel_name", ["栖禾-美国", "栖禾-英国"])],
      dims=["channel_name"]),
    Q("wider", "上月一部和二部加起来的销量是三部的几倍", department(["一部", "二部", "三部"]), dims=["dept_name"]),
    # ... not where the other side is a time or a target, or the members are summed
    *(Q("both", question, department(["一部", "二部"]), dims=[]) for question in (
        "上月一部和二部的总销售额是去年的几倍", "上月一部和二部的销售额离目标差多少",
        "本月一部和二部的销售额和上月差多少", "上月一部和二部的销售额同比差多少",
        "上月一部和二部的销量是上个星期的几倍", "上月一部和二部的销量是上个季度的几倍",
        "上月一部和二部的销量是近7天的几倍", "上月一部和二部的销量是上周的几倍")),
    # a 各 after two metrics asks about each metric, and about each member where there are several
    Q("both", "上月一部的销售额和毛利各多少", department("一部"), dims=[]),
    Q("wider", "上月一部和二部的销量和销售额各是多少", department(["一部", "二部"]), dims=["dept_name"]),
    # a field ranked or grouped by a further name of it is grouped as by its verbose name
    Q("sample", "上月销量前三的站点", [], dims=["country_name"]),
    Q("sample", "上月哪个站点的销售额最高", [], dims=["country_name"]),
    Q("sample", "近7天站点销售额排行", [], dims=["country_name"]),
    Q("sample", "上月站点维度的毛利", [], dims=["country_name"]),
    Q("sample", "上月销售额top5的country", [], dims=["country_name"]),
    Q("sample", "上月销量前五的卖家SKU", [], dims=["sell_sku"]),
    Q("sample", "上月站点是美国的销售额", [("country_name", "美国")], dims=[]),
    Q("wider", "上月美国站的销售额", [("country_name", "美国")]),
    Q("both", "上月各国家销售额", [], dims=["country_name"]),
    # a question word after 是 labels no value, and the answer a ranking offers for confirmation is no filter
    *(Q("both", question, [], dims=["country_name"]) for question in (
        "上月销量最多的站点是哪个", "上月订单数最多的站点是哪几个", "上月毛利最低的站点是哪个",
        "上月销量最多的站点是美国吗", "上月订单数最多的站点是不是美国")),
    Q("wider", "上月销量最高的部门是一部吗", [], dims=["dept_name"]),
    # 从高到低, 由高到低 rank
    *(Q("both", question, [], dims=["country_name"]) for question in (
        "上月站点销售额，从高到低排", "上月站点销量由高到低排列")),
    # a label word of a field the dataset lacks, where the question ranks or groups by it, is asked about
    *(Q("sample", question, status="clarify_required", reason="dimension_not_in_dataset") for question in (
        "上月销售额前三的品牌", "上月品牌销售额前二", "上月品牌维度的销量", "上月各品牌的销售额", "上月按品牌看销售额")),
    *(Q("wider", question, [], dims=["brand_name"]) for question in (
        "上月销售额前三的品牌", "上月品牌销售额前二", "上月品牌维度的销量", "上月各品牌的销售额")),
    # 销售 that ends the question after a metric is the sales people
    *(Q("both", question, [], dims=["team_username"]) for question in (
        "上月销售额top3的销售", "上月销售额前5的销售", "上月订单数前3的销售", "上月销量最高的销售是谁")),
    Q("both", "上月销售额前3的销售渠道", [], dims=["channel_name"]),
    # a word that two labels end in names neither of them
    *(Q("both", question, status="clarify_required", reason="field_identity") for question in (
        "上周各SKU销售额", "上周各sku的销量", "上月销量前十的SKU")),
    Q("both", "上周各渠道SKU的销量", [], dims=["sell_sku"]),
    # a value written with one more segment is not that value
    *(Q("sample", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", written),),
        must_not=("完整等值匹配为",)) for question, written in (
        ("上月澜岸-德国-FBA的销量", "澜岸-德国-FBA"), ("上月澜岸-德国-FBM的销量", "澜岸-德国-FBM"),
        ("上月栖禾-英国-2的销售额", "栖禾-英国-2"), ("上月澜岸-美国-新店的订单数", "澜岸-美国-新店"),
        ("上月栖禾-美国-FBA和栖禾-美国-FBM的销量", "栖禾-美国-FBA、栖禾-美国-FBM"))),
    *(Q("wider", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", written),),
        must_not=("完整等值匹配为",)) for question, written in (
        ("上月栖禾-美国-FBA的销售额", "栖禾-美国-FBA"), ("上月澜岸-德国-FBM2的销量", "澜岸-德国-FBM2"),
        ("上月鲸选-日本-FBA的毛利", "鲸选-日本-FBA"), ("上月鲸选-美国的销售额", "鲸选"))),
    Q("wider", "上月澜岸-德国-FBM的销量", [("channel_name", "澜岸-德国-FBM")]),
    Q("wider", "上月澜岸-德国和澜岸-德国-FBM的销量", [("channel_name", ["澜岸-德国", "澜岸-德国-FBM"])]),
    Q("wider", "上月澜岸-德国-FBM和澜岸-德国-FBA的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("渠道", "澜岸-德国-FBA"),), must_not=("FBM、",)),
    Q("sample", "上月澜岸-德国-FBA和澜岸-德国的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("渠道", "澜岸-德国-FBA"),)),
    # a code continued by FBA, FBM or digits no unit follows, glued or after one blank, is a further code: the
    # held code it is by the dash alone, else asked about as written
    *(Q("wider", question, [("channel_name", value)], must=("“澜岸-德国-FBM”",)) for question, value in (
        ("上月澜岸-德国FBM的销售额", "澜岸-德国-FBM"), ("上月澜岸-德国 FBM的订单数", "澜岸-德国-FBM"),
        ("上月澜岸-德国 fbm 销售额", "澜岸-德国-FBM"), ("上月澜岸－德国FBM的毛利", "澜岸-德国-FBM"),
        ("上月渠道为澜岸-德国 FBM的销量", "澜岸-德国-FBM"), ("上月澜岸-德国FBM、澜岸-美国的订单数", ["澜岸-美国", "澜岸-德国-FBM"]))),
    *(Q(account, question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", written),),
        must_not=("完整等值匹配为", "国家")) for account, question, written in (
        ("sample", "上月澜岸-德国FBM的销售额", "澜岸-德国FBM"), ("sample", "上月澜岸-德国 FBM的订单数", "澜岸-德国 FBM"),
        ("both", "上月栖禾-美国FBA的销量", "栖禾-美国FBA"), ("both", "上月栖禾-美国 FBM的销量", "栖禾-美国 FBM"),
        ("both", "本月栖禾-美国fba销售额多少", "栖禾-美国fba"), ("both", "上月栖禾-英国2的销量", "栖禾-英国2"),
        ("both", "上月澜岸-德国FBM2的销量", "澜岸-德国FBM2"), ("sample", "上月渠道为澜岸-德国 FBM的销量", "澜岸-德国 FBM"),
        ("both", "上月栖禾-美国fba，栖禾-英国fba的销量", "栖禾-美国fba、栖禾-英国fba"),
        # a code is named as the channel it is written as, whatever value it holds
        ("both", "上月鲸选-日本FBA的销量", "鲸选-日本FBA"), ("sample", "鲸选-日本-FBA本月毛利", "鲸选-日本-FBA"),
        ("sample", "上月鲸选-日本的销量", "鲸选-日本"), ("sample", "鲸选-日本本月毛利", "鲸选-日本"),
        ("sample", "上月鲸选-美国的销售额", "鲸选-美国"))),
    # a number of a store (2号店, 二号店) continues a code with the store word; 号 alone dates
    *(Q("both", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", written),),
        must_not=("完整等值匹配为",)) for question, written in (
        ("上月澜岸-德国2号店销量", "澜岸-德国2号店"), ("上月澜岸-德国 2号店的销量", "澜岸-德国 2号店"),
        ("上月澜岸-德国二号店销量", "澜岸-德国二号店"),
        ("上月栖禾-美国3号店和澜岸-美国的销量", "栖禾-美国3号店"), ("上月栖禾-美国12号店铺销量", "栖禾-美国12号店铺"))),
    Q("both", "栖禾-美国 11号的销量", status="clarify_required", reason="time_scope_confirmation"),
    *(Q("both", question, [("channel_name", "栖禾-美国")]) for question in (
        "上月栖禾-美国11号的销量", "上月栖禾-美国三号的销量")),
    # a word the question reads otherwise is no suffix
    *(Q("both", question, [("channel_name", "栖禾-美国")], dims=dims) for question, dims in (
        ("上月栖禾-美国top5的ASIN销量", ["asin"]), ("上月栖禾-美国 top5 ASIN的销量", ["asin"]),
        ("上月栖禾-美国 ASIN销量前十", ["asin"]), ("栖禾-美国 11月销量", []), ("上月栖禾-美国 12 个SKU的销量", []),
        ("上月栖禾-美国 100 以上的订单数", []), ("上月栖禾-美国的FBA销量", []))),
    Q("both", "上月栖禾-美国VS栖禾-英国的销量", [("channel_name", ["栖禾-美国", "栖禾-英国"])], dims=["channel_name"]),
    Q("wider", "上月澜岸-德国-FBM top3 ASIN的销量", [("channel_name", "澜岸-德国-FBM")], dims=["asin"]),
    Q("both", "上月美国FBA的销量", [("country_name", "美国")]),
    # a head written as a member of its own beside a whole value is asked about, never dropped
    *(Q("wider", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", "鲸选"), "鲸选-日本"),
        must_not=("国家按",)) for question in (
        "上月鲸选和澜岸-美国的订单数", "上月澜岸-美国和鲸选的销售额", "上月鲸选、栖禾-英国两个渠道的销量",
        "上月栖禾-美国和鲸选-美国的销量")),
    # a value written right before another field's label word names that field: no channel head there
    *(Q("wider", question, [("brand_name", value)], dims=dims, must_not=("渠道",)) for question, value, dims in (
        ("上月栖禾品牌销量", "栖禾", None), ("上月栖禾这个品牌的销量", "栖禾", None),
        ("上月栖禾和澜岸品牌的销量分别多少", ["栖禾", "澜岸"], ["brand_name"]),
        ("上月栖禾跟澜岸两个品牌销售额对比一下", ["栖禾", "澜岸"], ["brand_name"]))),
    Q("wider", "上月栖禾品牌和栖禾-美国的销量", [("channel_name", "栖禾-美国"), ("brand_name", "栖禾")]),
    # ... where the dataset has no such field, the user is told it cannot filter on it
    *(Q("sample", question, status="clarify_required", reason=NOT_IN_DATASET, must=(f"品牌“{named}”", "即时综合数据集"),
        must_not=("渠道",)) for question, named in (
        ("上月栖禾品牌销量", "栖禾"), ("上月栖禾这个品牌的销量", "栖禾"), ("上月栖禾和澜岸品牌的销量分别多少", "栖禾、澜岸"),
        ("上月栖禾跟澜岸两个品牌销售额对比一下", "栖禾、澜岸"))),
    # ... not without a label, nor where the label word begins another word, nor where that field lacks the value
    *(Q("both", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", "栖禾"),)) for question in (
        "上月栖禾的销售额", "上月栖禾销售额", "上月栖禾销售情况", "上月栖禾站点销量")),
    # a department named where the chosen dataset cannot filter on departments is asked about, never dropped
    *(Q("both", question, status="clarify_required", reason=NOT_IN_DATASET,
        must=(f"部门“{named}”", "退款产地分析数据集")) for question, named in (
        ("上月二部的退款金额", "二部"), ("上月市场部的退款金额", "市场部"), ("上月二部和三部的退款金额", "二部、三部"),
        ("本月Temu平台一部的退款金额按天看", "一部"))),
    Q("both", "上月退款金额", []),
    # an exclusion names what it writes and excludes nothing else
    Q("sample", "上月一部的销售额，不要运营一部", department("一部")),
    Q("sample", "不要运营一部，上月一部的销量是多少", department("一部")),
    Q("wider", "上月一部的销售额，不要运营一部", department("一部")),
    Q("wider", "上月一部和二部的销售额，不要二部", department("一部")),
    Q("both", "上月一部的销售额，不要运营1部", department("一部")),
    Q("both", "上月的销售额，不要运营1部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "运营1部"),)),
    Q("both", "上月一部的销售额，不要1部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "一部"),)),
    Q("sample", "上月不要运营一部的销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "运营一部"),)),
    Q("wider", "上月的销售额，不要运营一部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "运营一部"),)),
    Q("wider", "上月的销售额，excluding运营一部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "运营一部"),)),
    Q("wider", "上月的销售额，不要人事部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "人事部"),), must_not=("不要人事部",)),
    Q("wider", "上月剔除人事部后的销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "人事部"),), must_not=("剔除",)),
    Q("wider", "上月的销售额，除了栖禾和澜岸七部与九部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "澜岸七部、九部"),), must_not=("栖禾和",)),
    Q("sample", "上月除了三部以外各部门的销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "三部"),)),
    Q("sample", "近30天除了一部以外其他部门的销量", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "一部"),)),
    Q("wider", "上月除一部外的销售额", status="clarify_required", reason=EXCLUSION, must=(excluded("部门", "一部"),)),
    Q("both", "上月各部门毛利，排除掉一部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "一部"),), must_not=("掉一部",)),
    Q("both", "上月各部门销量，排除了三部", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "三部"),), must_not=("了三部",)),
    Q("both", "上月除市场部和运营一部以外各部门销量", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "市场部、运营一部"),), must_not=("除市场部",)),
    *(Q("both", question, status="clarify_required", reason=EXCLUSION, must=(excluded("部门", name),)) for question, name in (
        ("上月一部以外的部门销量排名", "一部"), ("上月除开二部各部门的销售额", "二部"),
        ("上月市场部以外的部门销售额", "市场部"), ("上月各部门销售额，二部除外", "二部"))),
    Q("sample", "上月不要澜岸-德国-FBM的销量", status="clarify_required", reason=EXCLUSION,
      must=(excluded("渠道", "澜岸-德国-FBM"),)),
    # an excluded code one segment longer than the value asked for is that code, named as written
    *(Q(account, question, status="clarify_required", reason=EXCLUSION, must=(excluded("渠道", written),))
      for account, question, written in (
        ("sample", "上月澜岸-德国的销售额，不含澜岸-德国-FBM", "澜岸-德国-FBM"),
        ("both", "上月澜岸-德国的销量，除了澜岸-德国-FBA", "澜岸-德国-FBA"),
        ("sample", "上月澜岸-德国的销量，不含澜岸-德国 FBM", "澜岸-德国 FBM"),
        ("sample", "上月澜岸-德国的销量，不包括澜岸-德国FBM", "澜岸-德国FBM"),
        ("both", "上月栖禾-美国的销量（不包括栖禾-美国FBA）", "栖禾-美国FBA"),
        ("sample", "上月澜岸-德国和栖禾-美国的销量，不含澜岸-德国-FBM", "澜岸-德国-FBM"),
        ("sample", "上月各渠道销量，不要澜岸-德国FBM", "澜岸-德国FBM"),
        ("wider", "上月各渠道销量，不要澜岸-德国 FBM", "澜岸-德国-FBM"),
        ("both", "上月不要鲸选-日本-FBA的销量", "鲸选-日本-FBA"))),
    *(Q("wider", question, pins) for question, pins in (
        ("上月澜岸-德国的销售额，不含澜岸-德国-FBM", [("channel_name", "澜岸-德国")]),
        ("上月澜岸-德国的销量，不含澜岸-德国 FBM", [("channel_name", "澜岸-德国")]),
        ("上月澜岸-德国的销量，不包括澜岸-德国FBM", [("channel_name", "澜岸-德国")]),
        ("上月澜岸-德国和栖禾-美国的销量，不含澜岸-德国-FBM", [("channel_name", ["栖禾-美国", "澜岸-德国"])]))),
    Q("sample", "上月不要栖禾和澜岸的销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("渠道", "栖禾、澜岸"),)),
    Q("sample", "上月不要栖禾的销售额", status="clarify_required", reason=EXCLUSION, must=(excluded("渠道", "栖禾"),)),
    Q("both", "上月不要英国，不要德国，不要日本的销量", status="clarify_required", reason=EXCLUSION,
      must=(excluded("国家", "英国、德国、日本"),)),

    # ------------------------------------------------------------------------------------------------
    # The host's reading of negations as users write them, of stretches that end where they should, and of
    # 排名 among named members and by sales people.
    # ------------------------------------------------------------------------------------------------
    # 非, 别算/别包括, 扣掉, 把X去掉, X 除外, X外的 and a stretch closed by 外 or 后 exclude what they name
    *(Q("both", question, status="clarify_required", reason=EXCLUSION, must=(excluded(label, name),))
      for question, label, name in (
        ("上月非一部的销售额", "部门", "一部"), ("上月非美国的销售额", "国家", "美国"),
        ("上月非二部门的销售额", "部门", "二部"), ("上月二部销量，别算美国的", "国家", "美国"),
        ("上个月二部的销量给我按店铺排一下，只要最差的两个，别包括澜岸-德国", "渠道", "澜岸-德国"),
        ("扣掉二部以后上月的总销售额", "部门", "二部"), ("上月销售额扣掉美国", "国家", "美国"),
        ("上月把1部去掉的各部门销售额", "部门", "1部"), ("上月把三部去掉后各部门的销量", "部门", "三部"),
        ("上月把美国去掉后的各国家销售额", "国家", "美国"), ("一部 除外 上月各部门销售额", "部门", "一部"),
        ("一部 二部 三部 除外 其他部门上月销售额", "部门", "一部、二部、三部"), ("上月一部外的部门销售额", "部门", "一部"),
        ("除了一部外上月各部门销售额", "部门", "一部"), ("除了十一部外上月各部门销售额", "部门", "十一部"),
        ("排除二部后各部门上月的销售额", "部门", "二部"))),
    # ... a platform so excluded is told and blocked, as 不要 is
    *(Q("both", question, status="blocked", must=(f"已按用户要求排除{told}",)) for question, told in (
        ("上月非Temu平台的销售额", "Temu"), ("一部上月非亚马逊平台的销量", "亚马逊SC、亚马逊VC"))),
    # ... the rest of the question keeps its time and grouping
    Q("both", "剔除退款后上月各部门的销售额", [], dims=["dept_name"]),
    # 不管X, X的不要, X的就算了 and 不是X that end their clause leave X out; 除了…以外 with 也 adds it
    Q("both", "上月三部的销量，不管二部", department("三部")),
    Q("both", "上月一部的销售额，二部的不要", department("一部")),
    Q("both", "上月日本的销量，德国的就算了", [("country_name", "日本")]),
    Q("both", "上月九部，不是项目九部，就是九部，的销售额", department("九部")),
    Q("both", "除了一部以外，二部也要看，上月销量", department(["一部", "二部"])),
    # 排名 after members joined by 、, 和, 与 or 及, or of the sales people, is an order, not a listing's rank:
    # the members are ranked one by one, and 业务员 are the sales people
    *(Q("both", question, pins, dims=[pins[0][0]]) for question, pins in (
        ("上月一部、二部、三部的销售额排名", department(["一部", "二部", "三部"])),
        ("上个月一部、三部销售额排名", department(["一部", "三部"])),
        ("上月一部和二部的销量排名", department(["一部", "二部"])),
        ("上月美国和英国的销量排名", [("country_name", ["美国", "英国"])]))),
    Q("both", "上月业务员销量排名前五", [], dims=["team_username"], order=("order_qty", True, 5)),
    *(Q("both", question, [], dims=["team_username"]) for question in (
        "上月销售额排名前三的销售人员", "上月销售额排名前两名的销售员", "上月销售人员销售额排名")),
]
# Rows grouped by the part of the reading they try: members compared and followed up, orders and counts,
# component values, and the wording the questions are read in.
ROWS += question_rows_members.ROWS + question_rows_order.ROWS + question_rows_filters.ROWS + question_rows_wording.ROWS
ROWS += question_rows_corrections.ROWS


CASES = list(expanded(ROWS))


@pytest.mark.parametrize("row", CASES)
def test_question(bp, accounts, row):
    check_row(bp, accounts, row)


# What changes with the day the plan is made: dates, years and the digest over them.
# The digest goes first: one holding "20dd" would otherwise keep the rest of it.
_DAY_BOUND = [(re.compile(r'"[0-9a-f]{64}"'), '"<digest>"'), (re.compile(r"\d{4}-\d{2}-\d{2}"), "<date>"),
              (re.compile(r"20\d\d"), "<year>")]


def snapshot_text(contract):
    text = json.dumps(contract, ensure_ascii=False, indent=1, sort_keys=True)
    for pattern, mask in _DAY_BOUND:
        text = pattern.sub(mask, text)
    return text


def test_snapshot_of_every_contract(bp, accounts):
    current = {case.id: snapshot_text(plan(bp, accounts[case.values[0].account], case.values[0].question)).splitlines()
               for case in CASES}
    if os.environ.get("VEXLOR_UPDATE_SNAPSHOTS") == "1":
        SNAPSHOT.parent.mkdir(exist_ok=True)
        SNAPSHOT.write_text(json.dumps(current, ensure_ascii=False, indent=0, sort_keys=True) + "\n", encoding="utf-8")
    stored = json.loads(SNAPSHOT.read_text(encoding="utf-8"))
    moved = []
    for key in sorted(set(stored) | set(current)):
        before, after = stored.get(key, []), current.get(key, [])
        if before != after:
            moved.append("\n".join(difflib.unified_diff(before, after, f"{key} (stored)", f"{key} (now)", lineterm="")))
    assert not moved, "contracts moved:\n" + "\n\n".join(moved)
