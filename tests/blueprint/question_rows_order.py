"""Question-table rows: Orders, last places, counts and percentages."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

SHARE = "是按比例截取的一部分行"
NOT_APPLIED = "未应用行数限制"


def per_group(label, count):
    return f"不得当作每个{label}的“{count}”汇报"


ROWS = [
    # 排最后, 排在最后, 排名最后, 末尾, 末位 and 后N after a metric or 排 order from the lowest, N the limit where
    # written (两 too); 排名 beside them orders no higher
    *(Q("both", question, [], dims=[dim], order=order) for question, dim, order in (
        ("上月销售额排名最后的部门是哪个？", "dept_name", ("price", False, None)),
        ("上月销售额排名最后的国家", "country_name", ("price", False, None)),
        ("上月销量排最后的店铺是哪个", "store_name", ("order_qty", False, None)),
        ("上月销售额排在末尾的两个部门", "dept_name", ("price", False, 2)),
        ("上月哪个国家销量排在最后", "country_name", ("order_qty", False, None)),
        ("本月销量末尾的店铺", "store_name", ("order_qty", False, None)),
        ("本月销量末尾三名的店铺", "store_name", ("order_qty", False, 3)),
        ("上月销量后两部门是哪些", "dept_name", ("order_qty", False, 2)),
        ("上月销量后两名的部门", "dept_name", ("order_qty", False, 2)),
        ("上月销量最后三名的店铺", "store_name", ("order_qty", False, 3)),
        ("上月销量倒数两名的国家", "country_name", ("order_qty", False, 2)),
        ("本月各店铺销量，排最后的是哪个", "store_name", ("order_qty", False, None)),
        ("上月销量最后的那个部门", "dept_name", ("order_qty", False, None)),
        ("上月各部门销量，排在后面的几个是哪些", "dept_name", ("order_qty", False, None)),
        ("上月各部门销量从高到低，最后一个是谁", "dept_name", ("order_qty", False, 1)))),
    # 最后 before a verb is "finally"; 最后, 后N before a time unit, and 后 after an event, are times
    Q("both", "上月各部门的销量，最后按从高到低排一下", [], dims=["dept_name"], order=("order_qty", True, None)),
    Q("both", "上月各部门销售额排名，最后把结果汇总", [], dims=["dept_name"], order=("price", True, None)),
    *(Q("both", question, [], dims=dims, order=("none",)) for question, dims in (
        ("上月我先看各国家销量，最后看各店铺", ["country_name", "store_name"]),
        ("上月后两周各店铺的销量", ["store_name"]),
        ("上月活动后3天各部门的销量", ["dept_name"]),
        ("上月最后一周各店铺的销量", ["store_name"]),
        ("今年最后两个月各部门的销量", ["dept_name"]))),
    # a count after 最高的, 最低的 … or 哪 with 个/名/家/位 limits the rows where what it counts is the plan's
    # only dimension (最低的5个 now has a limit), a label word of that field included (站点)
    *(Q("both", question, [], dims=[dim], order=order) for question, dim, order in (
        ("上月销售额最高的3个国家", "country_name", ("price", True, 3)),
        ("上月销售额最低的两个部门", "dept_name", ("price", False, 2)),
        ("上周订单数最多的两个国家", "country_name", ("orders", True, 2)),
        ("上月ACOS最高的5个店铺", "store_name", ("acos", True, 5)),
        ("帮我看看上月哪三个部门的销量最高", "dept_name", ("order_qty", True, 3)),
        ("上月销量最多的3个站点", "country_name", ("order_qty", True, 3)),
        ("上月销售额排名靠后的5个店铺", "store_name", ("price", False, 5)),
        ("上月销售额最高的那三个国家", "country_name", ("price", True, 3)),
        ("上月销售额最高的部门", "dept_name", ("price", True, None)),
        ("上月销售额最高的几个部门", "dept_name", ("price", True, None)),
        ("上月哪一个部门销量最高", "dept_name", ("order_qty", True, None)),
        ("最近3个月销售额最高的部门", "dept_name", ("price", True, None)),
        ("上月销售额前5的店铺", "store_name", ("price", True, 5)))),
    # ... not where the plan groups by another field too: the count is told, never taken for the rows
    Q("both", "上月销售额最高的3个国家各店铺的销售额", [], dims=["country_name", "store_name"],
      order=("price", True, None), must=("不得当作“最高的3个”汇报",)),
    # a share of the rows orders them with no row count, and says so
    *(Q("both", question, [], dims=["store_name"], order=order, must=(SHARE, NOT_APPLIED, f"不得当作“{asked}”汇报"))
      for question, order, asked in (
        ("上月销售额前10%的店铺", ("price", True, None), "前10%"),
        ("上月销售额后10%的店铺有哪些", ("price", False, None), "后10%"),
        ("上月销量后一半的店铺", ("order_qty", False, None), "后一半"))),
    # a count within each group limits no rows of the whole, and says so
    *(Q("both", question, [], dims=dims, order=order, must=(NOT_APPLIED, per_group(label, count)))
      for question, dims, order, label, count in (
        ("上月每个部门销量前3的店铺", ["dept_name", "store_name"], ("order_qty", True, None), "部门", "前3"),
        ("上月每个国家销售额最高的2个店铺", ["country_name", "store_name"], ("price", True, None), "国家", "最高的2个"),
        ("上月各店铺销量，每个国家取前两名", ["store_name", "country_name"], ("order_qty", True, None), "国家", "前两名"),
        ("上月各站点销量前3的店铺", ["store_name", "country_name"], ("order_qty", True, None), "站点", "前3"),
        ("上月每日销量最高的3个店铺", ["store_name", "stat_date"], ("order_qty", True, None), "日期", "最高的3个"))),
    # the first N and the last N together: neither limit serves alone, and that is told
    Q("both", "上月销量前10名和后10名的店铺", [], dims=["store_name"], order=("order_qty", True, None),
      must=(NOT_APPLIED, "“前10名”和“后10名”两端", "不得只报其中一端")),
    # 从高到低 and its kin after 按 and a dimension order by the metric, never by the dimension's names
    Q("both", "上月销量按国家从高到低排", [], dims=["country_name"], order=("order_qty", True, None)),
    Q("both", "上月三部的销量 按国家 从高到低 前三", department("三部"), dims=["country_name"],
      order=("order_qty", True, 3)),
    Q("both", "上月销售额按国家从低到高", [], dims=["country_name"], order=("price", False, None)),
    # 按高低排, 按(a metric)高低 and 大小 order by that metric from the highest; 多少 only before 排
    Q("both", "上月帮我把一部、二部、三部的销量都列出来，按高低排", department(["一部", "二部", "三部"]),
      order=("order_qty", True, None)),
    *(Q("both", question, [], dims=["store_name"], order=order) for question, order in (
        ("上月各店铺按销量高低排一下", ("order_qty", True, None)),
        ("上月按销售额大小排序各店铺", ("price", True, None)),
        ("上月各店铺按销售额多少排", ("price", True, None)))),
    Q("both", "上月按国家看销量多少", [], dims=["country_name"], order=("none",)),
    # bottom N ranks as 倒数N (2部门 counts, names no department); 最后 closing a clause after a metric, with
    # 哪 before it, asks for the one last row; 排个序 and its kin order by the metric from the highest
    *(Q("both", question, [], dims=[dim], order=order) for question, dim, order in (
        ("今年销量bottom 2国家", "country_name", ("order_qty", False, 2)),
        ("今年销量bottom 2部门", "dept_name", ("order_qty", False, 2)),
        ("本月哪个渠道销量最后", "channel_name", ("order_qty", False, 1)),
        ("上月哪个部门的销量最后？", "dept_name", ("order_qty", False, 1)),
        ("各部门本月销售额排个序", "dept_name", ("price", True, None)),
        ("上月各店铺销量排一下序", "store_name", ("order_qty", True, None)),
        ("上月各店铺按销售额排下序", "store_name", ("price", True, None)))),
    Q("both", "上月销量bottom10%的店铺", [], dims=["store_name"], order=("order_qty", False, None),
      must=(SHARE, NOT_APPLIED)),
    # with several metrics the one written right before the rank words is ordered by; none where two are joined
    *(Q("both", question, [], dims=[dim], order=order) for question, dim, order in (
        ("上周广告花费top5店铺，还有它们的ACOS", "store_name", ("advertising_fee", True, 5)),
        ("上个月毛利率前五名的店铺", "store_name", ("gross_margin", True, 5)),
        ("本月毛利率最低的部门", "dept_name", ("gross_margin", False, None)),
        ("上周各部门毛利率排名 后三名", "dept_name", ("gross_margin", False, 3)),
        ("上月销量前5的店铺的销售额", "store_name", ("order_qty", True, 5)))),
    Q("both", "上月销售额和销量前5的店铺", [], dims=["store_name"], order=("none",), must=("未能唯一确定排序指标",)),
]
