"""Question-table rows: Members compared and followed up: comparison verbs, follow-ups and sequences of members, corrections, groupings and guesses."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

US_UK = [("country_name", ["美国", "英国"])]

ROWS = [
    # members of one field on the two sides of a comparison verb are compared member by member, the metric kept
    *(Q("both", question, department(["一部", "二部"]), dims=["dept_name"]) for question in (
        "上月一部销量是不是不如二部？", "上月一部销量有二部高吗", "上月一部的销量不如二部吗", "上月一部销量领先二部吗",
        "上月一部的销量追上二部了吗", "上月一部的销量胜过二部吗", "上月一部的销量落后于二部吗", "上月一部的销量没有二部多吧")),
    Q("both", "上月九部的销售额是不是超过了项目九部", department(["九部", "项目九部"]), dims=["dept_name"]),
    Q("wider", "上月市场部的销量不如运营一部吗", department(["运营一部", "市场部"]), dims=["dept_name"]),
    Q("both", "上月一部在美国的销量高于英国吗", [("dept_name", "一部"), *US_UK], dims=["country_name"]),
    Q("both", "上月栖禾-美国的销售额跑赢栖禾-英国了吗", [("channel_name", ["栖禾-美国", "栖禾-英国"])],
      dims=["channel_name"]),
    *(Q("both", question, [("country_name", members)], dims=["country_name"]) for question, members in (
        ("上月日本的销售额不及加拿大吗", ["日本", "加拿大"]), ("本月美国站的销量能超过英国站吗", ["美国", "英国"]),
        ("上月英国销量落后德国多少", ["英国", "德国"]))),
    Q("both", "二部上个月的销售额有没有三部高", department(["二部", "三部"]), dims=["dept_name"]),
    Q("wider", "上月张伟的销售额超过李娜了吗", [("team_username", ["张伟", "李娜"])], dims=["team_username"]),
    # ... not a threshold, members on one side only, a time on the other side, 比例 or 比较
    Q("both", "上月销量高于500的店铺", [], dims=["store_name"]),
    Q("both", "上月美国的销售额超过一万的店铺有哪些", [("country_name", "美国")], dims=["store_name"]),
    Q("both", "上月一部和二部销量高于500的店铺", department(["一部", "二部"]), dims=["store_name"]),
    Q("both", "上月美国和英国的销售额都超过了目标吗", US_UK, dims=[]),
    *(Q("both", question, department("一部"), dims=[]) for question in (
        "上月一部的销量比上月高吗", "上月一部的销量比去年同期多吗", "上月一部的销量比例是多少")),
    Q("both", "上月销量比较高的部门", [], dims=["dept_name"]),

    # a member followed by 呢 after a clause that asked about another member of its field, and members on both
    # sides of 先…再…, 然后, 顺便…也 or 最后, are asked member by member
    Q("both", "一部上月销售额是多少，二部呢", department(["一部", "二部"]), dims=["dept_name"]),
    Q("both", "二部上月销量多少？三部呢？", department(["二部", "三部"]), dims=["dept_name"]),
    Q("both", "美国上月销售额，英国呢", US_UK, dims=["country_name"]),
    Q("both", "上月美国的销售额换成美元，英国的呢", US_UK, dims=["country_name"]),
    Q("wider", "上月张伟的销售额，李娜呢", [("team_username", ["张伟", "李娜"])], dims=["team_username"]),
    Q("both", "上月一部的毛利多少？那二部呢？", department(["一部", "二部"]), dims=["dept_name"]),
    Q("wider", "上月市场部销量多少，运营一部呢", department(["运营一部", "市场部"]), dims=["dept_name"]),
    Q("both", "上月一部销量多少，二部和三部呢", department(["一部", "二部", "三部"]), dims=["dept_name"]),
    Q("both", "先看上月一部的销量，再看二部的", department(["一部", "二部"]), dims=["dept_name"]),
    Q("both", "上月先查美国的订单数，然后查英国的", US_UK, dims=["country_name"]),
    Q("both", "上月的销量按国家分，先看二部，再看三部", department(["二部", "三部"]),
      dims=["country_name", "dept_name"]),
    Q("both", "老板要上月一部的销售额，顺便把二部的也带上", department(["一部", "二部"]), dims=["dept_name"]),
    Q("both", "上月二部德国的销量，然后是二部英国的销量", [("dept_name", "二部"), ("country_name", ["英国", "德国"])],
      dims=["country_name"]),
    Q("both", "上月我先看看美国，再看看英国，最后看看德国，都是一部的销量",
      [("dept_name", "一部"), ("country_name", ["美国", "英国", "德国"])], dims=["country_name"]),
    # ... after a blank that ends a question or that 那 follows, across the items of a numbered list, and where
    # each member is written with a metric of its own
    Q("both", "今年一部毛利多少 那三部呢", department(["一部", "三部"]), dims=["dept_name"]),
    Q("both", "1. 上周一部销售额 2. 上周二部销量", department(["一部", "二部"]), dims=["dept_name"]),
    Q("both", "我这有两部分要看：上周美国站销售额和英国站销售额", US_UK, dims=["country_name"]),
    Q("both", "上月一部的销量和二部的毛利", department(["一部", "二部"]), dims=["dept_name"]),
    # ... not a plain list, a time followed up, a 呢 with no earlier member, members on one side only
    Q("both", "上月一部 二部的销量呢", department(["一部", "二部"]), dims=[]),
    Q("both", "上月美国销售额和英国销售额合计", US_UK, dims=[]),
    Q("both", "上月销量 2.5万以上的一部和二部店铺", department(["一部", "二部"]), dims=["store_name"]),
    Q("sample", "上月一部和二部的销量", department(["一部", "二部"]), dims=[]),
    *(Q("both", question, department("一部"), dims=[]) for question in (
        "一部上月销售额是多少，上月呢", "上月一部的销量呢", "一部上月销售额是多少呢", "一部上月销售额，本月呢",
        "上月一部销量，再看看上上个月呢")),
    Q("both", "上月一部和二部的销量呢", department(["一部", "二部"]), dims=[]),
    Q("both", "上月一部和二部的销量，然后按国家拆开", department(["一部", "二部"]), dims=["country_name"]),
    Q("both", "上月先看一部的销量，再按国家分", department("一部"), dims=["country_name"]),

    # two or more named members ordered with nothing else to order are asked member by member
    *(Q("both", question, department(["一部", "二部", "三部"]), dims=["dept_name"], order=("price", desc, None))
      for question, desc in (
        ("一部二部三部上月按销售额从低到高排", False), ("一部、二部、三部上月按销售额从低到高排", False),
        ("一部二部三部上月销售额从高到低", True))),
    Q("both", "上月一部按销售额从高到低排店铺", department("一部"), dims=["store_name"], order=("price", True, None)),
    Q("both", "上月一部和二部的国家销量排名", department(["一部", "二部"]), dims=["country_name"],
      order=("order_qty", True, None)),
    # 差 right after a metric, ending its clause or asking how much, is the difference of the members
    *(Q("both", question, department(["二部", "三部"]), dims=["dept_name"]) for question in (
        "上月二部与三部之间的销售额差", "上月二部与三部的销售额差", "上月二部和三部的销量差是多少")),
    Q("both", "上月美国和英国之间的销售额差", US_UK, dims=["country_name"]),
    # ... not 最差 or 差的
    Q("both", "上月一部和二部销售额最差的店铺", department(["一部", "二部"]), dims=["store_name"],
      order=("price", False, None)),
    Q("both", "上月销量差的店铺有哪些", [], dims=["store_name"], order=("none",)),
    Q("both", "上月一部和二部销量差不多吗", department(["一部", "二部"]), dims=[]),

    # in X里…是Y吧 / 吗 / ，对吧 the guessed Y is no filter; a member before 里 still scopes the question
    *(Q("both", question, [], dims=dims, order=order) for question, dims, order in (
        ("上月国家里销售额最低的是加拿大吧", ["country_name"], ("price", False, None)),
        ("上月国家里销量最高的是美国吧", ["country_name"], ("order_qty", True, None)),
        ("上月部门里销售额最低的是九部吧", ["dept_name"], ("price", False, None)),
        ("上月部门中销售额最低的是九部吧", ["dept_name"], ("price", False, None)),
        ("上月店铺里销售额最高的是栖禾-美国吧", ["store_name"], ("price", True, None)),
        ("上月部门里九部的销量最低吧", ["dept_name"], ("order_qty", False, None)),
        ("上月国家里销量最高的是美国，对吧", ["country_name"], ("order_qty", True, None)),
        ("上月国家里美国卖得最好，对吧", ["country_name"], None),
        ("上月渠道里销售额最高的是栖禾-美国吗", ["channel_name"], ("price", True, None)),
        ("上月渠道中销量最高的是栖禾-英国对不对", ["channel_name"], ("order_qty", True, None)),
        ("上月国家里订单数最少的是日本吗", ["country_name"], ("orders", False, None)),
        ("上月各部门里二部的销售额最高吗", ["dept_name"], ("price", True, None)))),
    Q("both", "上月一部里销量最高的店铺是栖禾-美国吧", department("一部"), dims=["store_name"],
      order=("order_qty", True, None)),
    # a member whose place a guess names (最高, 最少, 第一, 垫底 in a clause of 吗, 吧, 是不是, 应该是) is no filter:
    # its field is a dimension, ranked by the metric
    *(Q(account, question, [], dims=[field], order=order) for account, question, field, order in (
        ("both", "上个月是不是一部销售额最高", "dept_name", ("price", True, None)),
        ("both", "本月销量最高的是美国吗", "country_name", ("order_qty", True, None)),
        ("both", "今年毛利最低的是九部吧", "dept_name", ("gross_profit", False, None)),
        ("both", "本月英国销量是不是垫底", "country_name", ("order_qty", False, None)),
        ("both", "上月栖禾-英国销售额排第一吗", "channel_name", ("price", True, 1)),
        ("wider", "上周项目九部的销量最低吗", "dept_name", ("order_qty", False, None)),
        ("both", "二部是不是上周毛利最低的部门", "dept_name", ("gross_profit", False, None)),
        ("both", "上个月各部门里一部销售额是最高的吧", "dept_name", ("price", True, None)),
        ("wider", "上个月NovaHome是销量最好的品牌吧", "brand_name", ("order_qty", True, None)),
        ("wider", "上周张伟应该是销售额第一吧", "team_username", ("price", True, 1)),
        ("both", "上月美国的订单数最多，对吧", "country_name", ("orders", True, None)))),
    # ... not a member that scopes the rows a guess ranks, nor a question with no guess or no place
    Q("both", "上月一部销量最高的店铺是哪个", department("一部"), dims=["store_name"], order=("order_qty", True, None)),
    Q("both", "上月美国销量最高的店铺是不是栖禾-美国", [("country_name", "美国")], dims=["store_name"],
      order=("order_qty", True, None)),
    Q("both", "上月一部的销量最高", department("一部"), dims=[], order=("order_qty", True, None)),
    Q("both", "上月第二部门的销量高吗", department("二部"), dims=[], order=("none",)),
    Q("both", "上月一部的销量是多少", department("一部"), dims=[]),
    # ... not a member asked about after X里, nor a member that scopes a question asking which
    Q("both", "上月国家里加拿大的销售额是多少", [("country_name", "加拿大")]),
    Q("both", "上月美国里销量最高的店铺是哪个", [("country_name", "美国")], dims=["store_name"],
      order=("order_qty", True, None)),
    # a numbered department after a comparison verb is the department compared with, not a count
    *(Q("both", q, department(["一部", "二部"]), dims=["dept_name"]) for q in (
        "上月一部的销量高于二部吗", "上月一部的销量赶超二部了吗", "上月一部的销量超过二部的销量了吗", "上月一部的订单数少于二部多少")),
    Q("both", "上月二部的销售额低于三部吗", department(["二部", "三部"]), dims=["dept_name"]),
    Q("both", "上月一部的销量是否高于二部和三部", department(["一部", "二部", "三部"]), dims=["dept_name"]),
    Q("wider", "上月一部的销量超过十一部了吗", department(["一部", "十一部"]), dims=["dept_name"]),
    Q("both", "上月一部销量超过500部吗", department("一部"), dims=[], must_not=("“500部",)),
    Q("both", "上月销量高于一部的部门有哪些", [], dims=["dept_name"]),
]
