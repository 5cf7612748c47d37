"""Question-table rows: Component values: brands with their label, values the dataset cannot filter, names read from the wording, values never dropped in silence."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

UNPLACED = "component_filter_value_unplaced"
NO_DIMENSION = "dimension_not_in_dataset"
REFUNDS = "退款产地分析数据集"
TRAFFIC = "ASIN流量与转化数据集"


def not_in_dataset(named, dataset="即时综合数据集"):
    return f"问题指定了{named}，但当前数据集（{dataset}）"


ROWS = [
    # a held brand written with its label right before it, after it (with 的, a time, 在 or a question word after
    # the label), or after a list with 哪个, is the brand: pinned where the dataset filters brands ...
    *(Q("wider", question, pins, dims=dims, must_not=("渠道",)) for question, pins, dims in (
        ("上月栖禾品牌在德国的销量", [("country_name", "德国"), ("brand_name", "栖禾")], None),
        ("上月澜岸品牌在美国各店铺的销售额", [("country_name", "美国"), ("brand_name", "澜岸")], None),
        ("请帮我看下栖禾品牌上月销售额", [("brand_name", "栖禾")], None),
        ("栖禾品牌上月销售额", [("brand_name", "栖禾")], None),
        ("看下澜岸品牌上月销售额", [("brand_name", "澜岸")], None),
        ("上月品牌澜岸的销量", [("brand_name", "澜岸")], None),
        ("上月品牌 澜岸的销量", [("brand_name", "澜岸")], None),
        ("上月澜岸的品牌销量", [("brand_name", "澜岸")], None),
        ("上月栖禾和澜岸哪个品牌销量高", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("上月栖禾和澜岸品牌哪个销量高", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("上月澜岸与栖禾哪一个品牌卖得好", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("上月NovaHome品牌的销量", [("brand_name", "NovaHome")], None),
        ("上月品牌 Nova的订单数", [("brand_name", "Nova")], None),
        # the other side of a comparison, and a follow-up of the brand just named, with or without its label
        ("栖禾品牌上个月销售额比澜岸品牌高吗", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("上月栖禾品牌的销量高于澜岸品牌吗", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("本月栖禾品牌销量多少，澜岸呢", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]),
        ("本月栖禾品牌销量多少，澜岸品牌呢", [("brand_name", ["栖禾", "澜岸"])], ["brand_name"]))),
    # a follow-up after a bare name, or before the brand is named, is no brand
    *(Q("wider", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", "栖禾"),))
      for question in ("本月栖禾销量多少，澜岸呢",)),
    # ... and where it does not, the user is told the dataset has no brand filter
    *(Q("sample", question, status="clarify_required", reason=NOT_IN_DATASET, must=(not_in_dataset(f"品牌“{named}”"),),
        must_not=("渠道",)) for question, named in (
        ("上月栖禾品牌在德国的销量", "栖禾"), ("上月澜岸品牌在美国各店铺的销售额", "澜岸"),
        ("请帮我看下栖禾品牌上月销售额", "栖禾"), ("栖禾品牌上月销售额", "栖禾"), ("看下澜岸品牌上月销售额", "澜岸"),
        ("上月品牌澜岸的销量", "澜岸"), ("上月澜岸的品牌销量", "澜岸"), ("上月NovaHome品牌的销量", "NovaHome"),
        ("上月品牌 Nova的订单数", "Nova"), ("栖禾品牌上个月销售额比澜岸品牌高吗", "栖禾、澜岸"),
        ("本月栖禾品牌销量多少，澜岸呢", "栖禾、澜岸"))),
    # (哪个品牌 groups by a brand the sample dataset lacks: the grouping is asked about first)
    Q("sample", "上月栖禾和澜岸哪个品牌销量高", status="clarify_required", reason=NO_DIMENSION, must_not=("渠道",)),
    # without the label, the head of channels is asked about as a channel; a whole channel after 品牌 is the channel;
    # 销售 before or after a name sells it, and 销售数量 is a metric word
    *(Q("both", question, status="clarify_required", reason=UNMATCHED, must=(unmatched("渠道", name),),
        must_not=("销售“",)) for question, name in (
        ("上月栖禾的销量", "栖禾"), ("上月栖禾销售上月的订单数", "栖禾"), ("上月销售澜岸的数量", "澜岸"))),
    Q("sample", "上月澜岸和栖禾分别销售数量是多少", status="clarify_required", reason=UNMATCHED,
      must=("渠道“",), must_not=("销售“",)),
    Q("both", "上月品牌栖禾-英国的销量", [("channel_name", "栖禾-英国")]),
    Q("wider", "上月各品牌的销量", [], dims=["brand_name"]),
    Q("sample", "上月各品牌的销量", status="clarify_required", reason=NO_DIMENSION),

    # a value of a field the chosen dataset cannot filter on is asked about, never dropped: bare values of the
    # account's components, values written with their label, codes right after a label word
    *(Q("both", question, status="clarify_required", reason=NOT_IN_DATASET, must=(not_in_dataset(named, dataset),),
        must_not=must_not) for question, named, dataset, must_not in (
        ("上月美国的退款金额", "国家“美国”", REFUNDS, ()),
        ("上月栖禾-英国的会话数", "渠道“栖禾-英国”", TRAFFIC, ("国家",)),
        ("上月栖禾的退款金额", "渠道“栖禾”", REFUNDS, ()),
        ("上月公司SKU为ABC-123的销售额", "公司SKU“ABC-123”", "即时综合数据集", ()),
        ("上月公司SKU ABC12345的退款金额", "公司SKU“ABC12345”", REFUNDS, ()),
        ("上月渠道SKU为QH-001的销量", "渠道SKU“QH-001”", "即时综合数据集", ("渠道“",)),
        ("上月物控编码 12.3456的销量", "物控编码“12.3456”", "即时综合数据集", ()))),
    # ... but a dataset that filters on stores and not on channels pins a value both hold on the store
    *(Q("both", question, [("store_name", "栖禾-英国")], must_not=("国家", "渠道")) for question in (
        "上月栖禾-英国的退款金额", "今年以来栖禾-英国的退款金额", "上月栖禾-英国店铺的退款金额")),
    # ... every field it cannot filter on at once
    Q("both", "上月一部美国的会话数", status="clarify_required", reason=NOT_IN_DATASET,
      must=(not_in_dataset("部门“一部”、国家“美国”", TRAFFIC), "没有可用的部门、国家筛选")),
    Q("both", "上月二部栖禾-美国的退款金额", status="clarify_required", reason=NOT_IN_DATASET,
      must=(not_in_dataset("部门“二部”、渠道“栖禾-美国”", REFUNDS),), must_not=("国家",)),
    # ... a code is named as the field it is written for, not as a country inside it
    Q("sample", "用@sale_trend_set查上月渠道为鲸选-日本的销售额", status="clarify_required", reason=NOT_IN_DATASET,
      must=(not_in_dataset("渠道“鲸选-日本”", "账单销售趋势数据集"),), must_not=("国家“",)),
    # ... while a code written bare stays unread, and a word after a label is no code
    Q("both", "上月ABC12345的退款金额", []),
    # an identifier after a longer label ending in ASIN is a value of that label's field
    *(Q("both", question, pins, must=(shown,)) for question, pins, shown in (
        ("父ASIN B0PARENT01 上周页面浏览量", [("parent_asin", "B0PARENT01")], "父ASIN 按原文字面锁定为 B0PARENT01"),
        ("上周父ASIN为B0PARENT01的页面浏览量", [("parent_asin", "B0PARENT01")], "父ASIN 按原文字面锁定为 B0PARENT01"),
        ("上周ASIN B0PARENT01 的页面浏览量", [("asin", "B0PARENT01")], "商品 ID 按原文字面锁定为 B0PARENT01"),
        ("父ASIN B0PARENT01 和 ASIN B0CHILD001 上周页面浏览量",
         [("asin", "B0CHILD001"), ("parent_asin", "B0PARENT01")], "父ASIN 按原文字面锁定为 B0PARENT01"))),
    Q("both", "上月国家 TOP3的销售额", [], dims=["country_name"]),

    # every field an exclusion names is named
    Q("both", "不要美国和一部，上月其他的销售额", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "一部") + "、国家“美国”",)),
    Q("both", "除了栖禾-美国和三部，上月各国家销量", status="clarify_required", reason=EXCLUSION,
      must=(excluded("部门", "三部") + "、渠道“栖禾-美国”",), must_not=("国家“",)),
    # ... a brand written with its label is excluded as the brand
    *(Q("both", question, status="clarify_required", reason=EXCLUSION, must=(excluded("品牌", named) + "；",),
        must_not=("渠道",)) for question, named in (
        ("不要栖禾品牌，上月销量", "栖禾"), ("上月不要栖禾和澜岸品牌的销量", "栖禾、澜岸"))),

    # a held value no step placed is asked about: the other side of a comparison no step reads member by member
    *(Q("both", question, status="clarify_required", reason=UNPLACED, must=("问题中写了部门“二部”",))
      for question in ("上月一部的销量不到二部的一半", "上月一部的销量接近二部了吗")),
    Q("both", "上月渠道 QH-01的销量", status="clarify_required", reason=UNPLACED, must=("问题中写了渠道“QH-01”",)),
    # ... a value after a word that ends several labels names it with each label, picking none
    *(Q("both", question, status="clarify_required", reason=UNPLACED, must=(f"问题中写了{named}", "渠道SKU或公司SKU"))
      for question, named in (
        ("上个月SKU ABC-123的销量", "SKU“ABC-123”"), ("SKU A123-BLK 上周销量多少", "SKU“A123-BLK”"),
        ("一部 SKU为 KB-001 的上周销售额", "SKU“KB-001”"),
        ("本月 sku HX-01 和 HX-02 的订单数对比", "SKU“HX-01”、SKU“HX-02”"))),
    # ... and one after a label of the account's fields that no component field has
    *(Q("both", question, status="clarify_required", reason=UNPLACED, must=(f"问题中写了{named}",))
      for question, named in (
        ("本月关键词dog bed的广告花费", "关键词“dog bed”"), ("广告活动 SummerSale 上周 ACOS", "广告活动“SummerSale”"),
        # values after two labels: each label is asked for
        ("上月关键词 dog bed 和广告活动 SummerSale 的广告花费", "关键词“dog bed”、广告活动“SummerSale”，但没有按它筛选（它不是当前账号可见、可直接筛选的取值），已阻止执行；请指定当前账号可见的准确关键词或广告活动取值"))),
    *(Q("both", question, status=status, reason=reason, must_not=(UNPLACED,)) for question, status, reason in (
        ("上月关键词 top5 的广告花费", "planned", None), ("上月广告活动的ACOS", "planned", None),
        ("上月按SKU看销量", "clarify_required", "field_identity"))),
    # ... the threshold of a comparison over its own field, or a count, is disclosed instead
    *(Q("both", question, [], dims=["dept_name"], must=(f"部门“{name}”是比较的基准",)) for question, name in (
        ("上月销量高于一部的部门有哪些", "一部"), ("上月销售额超过九部的部门有哪些", "九部"),
        ("上月销量不到二部的部门", "二部"))),
    *(Q("both", question, [], must=("“一部”是数量",)) for question in (
        "上月卖出一部以上的店铺", "上月销量为一部的ASIN有哪些", "上月销量超过一部的店铺")),
    # ... and values placed otherwise, or no values, are left alone
    *(Q("both", question, [], must_not=(UNPLACED, "是数量", "比较的基准")) for question in (
        "上月一部分国家的销售额", "上月销量最高的国家是美国吗", "上月卖了十部的店铺", "上月销售额前3部门")),
    Q("sample", "运营一部上月销量", status="clarify_required", reason=UNMATCHED, must=(unmatched("部门", "运营一部"),),
      must_not=("问题中写了",)),
    # a work in parts names no department; a department written after it still does
    Q("both", "三部曲：上个月各部门的销售额、毛利、广告花费都拉一下", [], dims=["dept_name"], must_not=("问题中写了",)),
    Q("both", "三部曲：上个月三部的销售额", department("三部")),
    Q("both", "上月一部和二部的销售额，不要二部", department("一部"), must_not=("问题中写了",)),
    Q("both", "上月美国、英国的销售额，排除英国", [("country_name", "美国")], must_not=("问题中写了",)),
]
