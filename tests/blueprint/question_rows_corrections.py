"""Question-table rows: Corrections: a member the user takes back is neither pinned, nor echoed, nor asked about;
the members written after the correction are asked instead."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
    # A correction on its own (算了, 不对, 哦不, 不, 不是, 我说错了, 更正, 错了), 算了还是, or 换成, 改成, 我是说
    # right before a member puts the members written after it instead of those of their field before it.
    *(Q("both", question, pins, dims=[], must_not=(taken_back,)) for question, pins, taken_back in (
        ("先看一部，算了还是看二部吧，上个月的销量", department("二部"), "一部"),
        ("上月一部，哦不，三部的销售额", department("三部"), "一部"),
        ("上个月看一下美国，不对，是英国，二部的销量", [("dept_name", "二部"), ("country_name", "英国")], "美国"),
        ("上月二部的销量，不是，我说错了，是九部", department("九部"), "二部"),
        ("上月三部的毛利，哦等下，换成一部吧", department("一部"), "三部"),
        ("上月一部的销量——啊，我是说二部", department("二部"), "一部"),
        ("上月一部？不，二部！看销售额", department("二部"), "一部"),
        ("本月我要看栖禾-美国，啊不对，是栖禾-英国的订单数", [("channel_name", "栖禾-英国")], "美国"),
        ("上月一部的销售额，呃，不对，应该是三部", department("三部"), "一部"),
        ("帮我查下上月美国的销售额，哦不是，是德国", [("country_name", "德国")], "美国"),
        ("上个月英国的订单数，错了，是德国", [("country_name", "德国")], "英国"),
        ("上月看一下九部，更正一下，是项目九部的销量", department("项目九部"), "“九部"),
        ("上月一部的毛利，改成二部", department("二部"), "一部"),
        ("上月美国的销量——不，英国的", [("country_name", "英国")], "美国"),
        # every member of the field in the last clause before the correction that writes one
        ("上月一部和二部的销量，不对，是三部", department("三部"), "二部"),
        ("上月一部，不对，二部，算了，还是三部吧，销售额", department("三部"), "二部"),
        # only the field the correction names again: 一部 stays where the country is corrected, and the
        # other way round; a department by its number (一部 of 美国一部), never with the country before it
        ("上月一部在美国的销量，不对，是英国", [("dept_name", "一部"), ("country_name", "英国")], "美国"),
        ("上月一部在美国的销量，不对，是二部", [("dept_name", "二部"), ("country_name", "美国")], "“一部"),
        ("上月美国一部的销量，不对，是英国", [("dept_name", "一部"), ("country_name", "英国")], "美国"),
        # a clause that only negates puts nothing instead: the next clause does (一部 excluded, 二部 pinned)
        ("上月一部的销售额，不对，不要一部，看二部", department("二部"), "完整等值匹配为“一部"),
    )),
    *(Q("both", question, pins, dims=[], must_not=(taken_back,)) for question, pins, taken_back in (
        ("上月一部的销量，口误，是二部", department("二部"), "一部"),
        ("上月二部，算了吧，三部的销量", department("三部"), "二部"),
        # 还是算了 is no choice between members: one member, no dimension
        ("上月一部的销量，还是算了，看二部吧", department("二部"), "一部"),
        ("上月一部，不是，二部，不是，三部的销量", department("三部"), "二部"),
        ("上月美国站的销量，不对，英国站", [("country_name", "英国")], "美国"),
        ("上月栖禾的销量，不对，是澜岸-美国", [("channel_name", "澜岸-美国")], "栖禾"),
    )),
    # correction words said between blanks, or opening a clause before 是, put the member right after them
    # instead: a member written inside the one put instead (九部 of 项目九部) is taken back all the same
    *(Q("both", question, pins, dims=[], must_not=(taken_back,)) for question, pins, taken_back in (
        ("本月美国销量 哦不 英国", [("country_name", "英国")], "美国"),
        ("上月一部和二部销量 不对 三部", department("三部"), "二部"),
        ("上个月项目九部销售额，不对是九部", department("九部"), "项目九部"),
        ("上月美国 不对 是英国 的销量", [("country_name", "英国")], "美国"),
        ("九部 我是说项目九部 上周销售额", department("项目九部"), "“九部"),
    )),
    Q("wider", "张伟上周销售额 sorry 是李娜", [("team_username", "李娜")], dims=[], must_not=("张伟",)),
    # between blanks too: a lone 不是 before a member, 算了 with no member after it, 算了一下, 是不是, 不是很…
    *(Q("both", question, pins, dims=dims) for question, pins, dims in (
        ("上月美国销量 算了 我自己查", [("country_name", "美国")], []),
        ("上月一部的销量 我算了一下 比二部高吗", department(["一部", "二部"]), ["dept_name"]),
        ("上月一部的销量 是不是 比二部高", department(["一部", "二部"]), ["dept_name"]),
        ("上月一部的销售额 不是很高吧", department("一部"), []),
        ("上月二部的销量， 不是 三部", department(["二部", "三部"]), []),
    )),
    Q("sample", "上月市场部，不对，运营一部的销量", status="clarify_required", reason=UNMATCHED,
      must=(unmatched("部门", "运营一部"),), must_not=("市场部",)),
    Q("wider", "上月市场部，不对，运营一部的销量", department("运营一部"), dims=[], must_not=("市场部",)),
    Q("wider", "上月运营一部，不对，是市场部的销量", department("市场部"), dims=[], must_not=("运营一部",)),
    Q("wider", "上月十一部，不对，是九部的销量", department("九部"), dims=[], must_not=("十一部",)),
    # the sample account holds no 市场部: the user is asked about it, not answered about 一部
    Q("sample", "上月运营一部，不对，是市场部的销量", [], "clarify_required", UNMATCHED, must=(unmatched("部门", "市场部"),)),
    # what the rest of the question asks stays: a ranking, a comparison
    Q("both", "上月美国销量前三的店铺，不对，英国", [("country_name", "英国")], dims=["store_name"],
      order=("order_qty", True, 3)),
    Q("both", "上月一部的销量比二部高吗？不对，是三部比二部", department(["二部", "三部"]), dims=["dept_name"]),
    Q("wider", "上月张伟的销售额，算了，看李娜的吧", [("team_username", "李娜")], dims=[], must_not=("张伟",)),
    Q("wider", "上月李娜的销售额，不对，是张伟的", [("team_username", "张伟")], dims=[], must_not=("李娜",)),
    Q("sample", "上月张伟的销售额，算了，看李娜的吧", [], dims=[]),
    Q("wider", "上月Nova的销售额，不对，是NovaHome", [("brand_name", "NovaHome")], dims=[], must_not=("“Nova”",)),
    # a head of codes is a member too: the user is asked about 栖禾 alone
    Q("both", "上月澜岸的销量，不对，是栖禾", [], "clarify_required", UNMATCHED, must=(unmatched("渠道", "栖禾"),),
      must_not=("澜岸",)),
    # the members put instead are read as written: listed, summed or compared
    Q("both", "上月一部和二部的销量，不对，是一部和三部", department(["一部", "三部"]), dims=[]),
    Q("both", "上月一部的销售额，不对，是一部和二部的合计", department(["一部", "二部"]), dims=[]),
    Q("both", "本月栖禾-美国，不对，栖禾-英国和澜岸-德国的订单数", [("channel_name", ["栖禾-英国", "澜岸-德国"])],
      dims=[]),
    Q("both", "上月一部的销量，哦不对，是二部和三部对比", department(["二部", "三部"]), dims=["dept_name"]),
    # a member named again right before 换成, 改成, 换为 or 改为 is the one swapped: the others listed stay
    *(Q("both", question, pins, must_not=(taken_back,)) for question, pins, taken_back in (
        ("本月美国和德国的毛利，德国换成日本", [("country_name", ["美国", "日本"])], "德国"),
        ("本月美国和德国的毛利，德国改成日本", [("country_name", ["美国", "日本"])], "德国"),
        ("本月美国和德国的毛利，德国换为日本", [("country_name", ["美国", "日本"])], "德国"),
        ("上个月一部和二部的毛利，二部换成九部", department(["一部", "九部"]), "二部"),
        ("上月一部、二部和三部的销量，一部改为九部", department(["二部", "三部", "九部"]), "“一部"),
        # named for the first time right before it, it takes back its clause's members as any correction
        ("上月美国和德国换成日本的毛利", [("country_name", "日本")], "德国"),
    )),
    # a correction with no member after it takes nothing back
    *(Q("both", question, department("一部"), dims=[]) for question in (
        "上月一部的销量，算了", "上月一部的销量，算了，我自己查吧", "上月一部的销量，我是说上个月",
        "上月一部的销售额换成人民币")),
    Q("both", "上月一部的销售额改成按国家看", department("一部"), dims=["country_name"]),
    # no corrections: 还是 meaning "still", 不是很…, an exclusion, 是不是, 算了一下, 换成 a currency, and 不是
    # right before a member, which negates it
    *(Q("both", question, pins, dims=dims) for question, pins, dims in (
        ("我还是想看上月一部的销量", department("一部"), []),
        ("上月一部的销售额，不是很高吧", department("一部"), []),
        ("上月二部的销量，不要九部", department("二部"), []),
        ("上月一部的销量是不是比二部高", department(["一部", "二部"]), ["dept_name"]),
        ("上月一部的销量我算了一下，比二部高吗", department(["一部", "二部"]), ["dept_name"]),
        ("上月二部的销量，不是三部", department("二部"), []),
        ("上月一部销量对不对，二部呢", department(["一部", "二部"]), ["dept_name"]),
        # 不是吧 doubts what was said and takes nothing back
        ("上月一部的销量这么低，不是吧，二部呢", department(["一部", "二部"]), ["dept_name"]),
    )),
]
