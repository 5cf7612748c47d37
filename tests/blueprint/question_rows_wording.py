"""Question-table rows: The wording a question is read in: a metric before a member, groupings by 按 and labels, words that are no names."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
    # a metric written right before a member keeps both
    *(Q("both", question, department(value), dims=[]) for question, value in (
        ("上月销量二部", "二部"), ("上月毛利三部是多少", "三部"), ("上月订单数一部", "一部"),
        ("上月销售额九部多少", "九部"), ("11月的销售额一部多少", "一部"), ("销售额一部11月是多少", "一部"),
        ("上月销售额二部和三部", ["二部", "三部"]))),
    Q("both", "上月订单数一部二部对比", department(["一部", "二部"]), dims=["dept_name"]),
    # ... where the number counts, ranks or is part of 一部分, it names no department
    Q("both", "上月销量第一部门是哪个", [], dims=["dept_name"], order=("order_qty", True, 1)),
    Q("both", "上月销售额前三部门", [], dims=["dept_name"], order=("price", True, 3)),
    Q("both", "上月销售额一部分来自美国吗", [("country_name", "美国")], dims=[]),
    # 按 and the whole dimension labels after it group by them, whatever follows; 按销售额 is the metric
    Q("both", "上个月按国家看二部和三部的销量", department(["二部", "三部"]), dims=["country_name"]),
    Q("both", "上月按国家看一下二部和三部的销量", department(["二部", "三部"]), dims=["country_name"]),
    Q("both", "上月按店铺看一部的销售额", department("一部"), dims=["store_name"]),
    Q("both", "上月按渠道看二部和三部的销售额", department(["二部", "三部"]), dims=["channel_name"]),
    Q("both", "按平台和国家看一部上月的销售额", department("一部"), dims=["platform_name", "country_name"]),
    Q("both", "上月按销售额从低到高看各部门", [], dims=["dept_name"], order=("price", False, None)),
    Q("both", "上月按销售额看一部", department("一部"), dims=[]),
    # the sales people: 销售 after a word that asks which or counts them, and 销售员, 销售人员, 业务员
    Q("both", "上月哪个销售的销售额最高", [], dims=["team_username"]),
    Q("both", "上个月各个销售的销售额，只看二部，谁最高", department("二部"), dims=["team_username"]),
    Q("both", "上月销售额最高的3个销售", [], dims=["team_username"]),
    Q("both", "上月业务员销量前五", [], dims=["team_username"], order=("order_qty", True, 5)),
    Q("both", "上月销售情况怎么样", [], dims=[]),
    # a one-character group term is the one label it begins; one that begins none groups nothing
    *(Q("both", question, [], dims=["country_name"]) for question in (
        "上月各国销售额由低到高排一下", "上月各国的销量从高到低", "各国上月销售额占比")),
    Q("both", "上月各店的销量", [], dims=["store_name"]),
    Q("both", "请各位看一下上月各部门的销量", [], dims=["dept_name"]),
    Q("both", "上月各种店铺的销量", [], dims=["store_name"]),
    # request words and negation cues are no part of a name
    Q("wider", "帮我拉下市场部本月销售额", department("市场部")),
    Q("both", "不计入一部的话上月各部门销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "一部"),)),
    # a number right after a code's dash is part of the code; a number read whole is a department
    # the code names a field this dataset cannot filter: asked about, never widened
    Q("both", "上月SPU AB-1部门的销量", status="clarify_required", reason=NOT_IN_DATASET,
      must=("SPU“AB-1”",), must_not=("一部",)),
    Q("both", "上月型号XY-3部门是九部的销量", status="clarify_required", reason=NOT_IN_DATASET,
      must=("产品型号“XY-3”", "“九部”")),
    Q("both", "上月型号 XY-100部门的销量", status="clarify_required", reason=NOT_IN_DATASET,
      must=("产品型号“XY-100”",), must_not=("100部",)),
    Q("wider", "上月11部的销量", department("十一部")),
    # after 部门为 and 部门是 the department written is the one named; a dataset's name names none
    Q("both", "用@sale_trend_set查全部时间部门为一部的销售额", status="clarify_required", reason=NOT_IN_DATASET,
      must=("部门“一部”",), must_not=("时间部",)),
    Q("both", "看@sale_trend_set部门的上月销售额", [], must_not=("set部",)),
    Q("wider", "上月市场部门是不是销量最高的", department("市场部")),
]
