import pytest


@pytest.mark.parametrize(
    "query, broad",
    [
        ("销售情况", True),
        ("销售 趋势", True),
        ("销售\u3000趋势", True),
        ("销售\x85走势", True),  # any Unicode whitespace
        ("销售\u200b趋势", False),  # zero-width space is no whitespace
        ("看看销售数据", True),
        ("销售怎么样", True),
        ("最近销售业绩好不好", True),
        ("用销售数据集", False),
        ("销售数据集里的销售表现", True),
        ("销售额怎么样", False),
        ("不看销售情况", True),  # negation is not looked for
        ("销量趋势", False),
        ("", False),
        ("   ", False),
    ],
)
def test_broad_sales_intent(lexicon, query, broad):
    assert lexicon.has_broad_sales_metric_intent(query) is broad


@pytest.mark.parametrize(
    "query, requested",
    [
        ("按销售统计销售额", True),
        ("按销售额排名", False),
        ("销售为甲的订单", True),
        ("每位销售的销量", True),
        ("各销售员业绩", True),
        ("销售人员的销售额", True),
        ("销售负责人", True),
        ("销售订单明细", False),
        ("销售情况", False),
        ("不按销售分组", True),
        ("team_username", True),
        ("按 TEAM_UserName 看", True),
        ("\uff54\uff45\uff41\uff4d\uff3f\uff55\uff53\uff45\uff52\uff4e\uff41\uff4d\uff45", True),
        ("销售：甲", True),
        ("销售＝甲", True),
        ("销售 维度", True),
        ("全部\u3000销售", True),
        # 的销售 that ends the question after a metric: the people ranked by it
        ("上月销售额top3的销售", True),
        ("上月销量最高的销售是谁", True),
        ("上月销售额前3的 销售有哪些？", True),
        ("上月销售额前3的销售渠道", False),
        ("上月亚马逊的销售", False),  # no metric before it
        ("上月销售额前3销售", False),  # no 的
        ("", False),
    ],
)
def test_sales_person_dimension(lexicon, query, requested):
    assert lexicon.sales_person_dimension_requested(query) is requested


@pytest.mark.parametrize(
    "query, fields",
    [
        ("看下销量和销售额", [("order_qty", "销量"), ("price", "销售额")]),
        ("销售额和销量", [("order_qty", "销量"), ("price", "销售额")]),
        ("订单量", [("order_qty", "单量")]),
        ("毛利额", [("gross_profit", "毛利")]),
        ("毛利率", [("gross_profit", "毛利"), ("price", "毛利率")]),
        ("广告占比", [("advertising_fee", "广告占比"), ("price", "广告占比")]),
        ("广告花费占比", [("advertising_fee", "广告花费")]),
        ("采购成本占比", [("purchase_cost", "采购成本"), ("price", "采购成本占比")]),
        ("最近销售情况怎么样",
         [("price", "销售情况"), ("order_qty", "销售情况"), ("orders", "销售情况")]),
        ("销售数据和销量",
         [("order_qty", "销量"), ("price", "销售情况"), ("orders", "销售情况")]),
        ("销售额走势", [("price", "销售额")]),
        ("不要销售额", [("price", "销售额")]),
        ("ＳＡＬＥＳ 销量", [("order_qty", "销量")]),
        ("销售数据集", []),
        ("", []),
    ],
)
def test_requested_canonical_fields(lexicon, query, fields):
    result = lexicon.requested_canonical_fields(query)
    assert type(result) is dict
    assert list(result.items()) == fields


def test_requested_fields_are_a_new_dict(lexicon):
    first = lexicon.requested_canonical_fields("销量")
    first["price"] = "x"
    assert lexicon.requested_canonical_fields("销量") == {"order_qty": "销量"}


@pytest.mark.parametrize(
    "query, broad, person, fields",
    [
        ("销售" + " " * 200_000, False, False, {}),
        ("按" + "\u3000" * 100_000 + "销售额", False, False, {"price": "销售额"}),
        ("销售\ud800情况\udfff", False, False, {}),
        ("上周" * 1000 + "销售" + "\t" * 1000 + "情况", True, False, {"price": "销售情况", "order_qty": "销售情况", "orders": "销售情况"}),
        ("销量" * 500_000, False, False, {"order_qty": "销量"}),
        ("\x00\x1c\x85\u200b" * 1000, False, False, {}),
        ("各" + "\u00a0" * 50_000 + "销售员情况", False, True, {}),
    ],
    ids=["trailing-blanks", "wide-gap", "lone-surrogates", "long-broad", "repeated-term", "controls", "nbsp-gap"],
)
def test_long_and_odd_questions(lexicon, query, broad, person, fields):
    assert lexicon.has_broad_sales_metric_intent(query) is broad
    assert lexicon.sales_person_dimension_requested(query) is person
    assert lexicon.requested_canonical_fields(query) == fields


def test_operations_read_module_globals_at_call_time(lexicon, monkeypatch):
    import re

    monkeypatch.setattr(lexicon, "_BROAD_SALES_METRIC_RE", re.compile("好"))
    assert lexicon.has_broad_sales_metric_intent("好") is True
    assert lexicon.requested_canonical_fields("好")["orders"] == "销售情况"

    monkeypatch.setattr(lexicon, "normalize", lambda value: "销售为甲")
    assert lexicon.sales_person_dimension_requested("无关") is True

    monkeypatch.setattr(lexicon, "FIELD_QUERY_TERMS", {"refund_amount": ("退款额",)})
    assert lexicon.metric_term_is_covered("x", ["销售为甲"]) is True
