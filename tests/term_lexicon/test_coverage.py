import pytest


class Text(str):
    pass


@pytest.mark.parametrize(
    "requested, card_terms, covered",
    [
        ("销量", ["order_qty"], True),
        ("销量", ["订单量"], False),  # sibling aliases never stand for each other
        ("订单量", ["销量"], False),
        ("单量", ["Order_Qty "], True),  # card terms are normalized too
        ("订单量", ["\uff2f\uff32\uff24\uff25\uff32\uff3f\uff31\uff34\uff39"], True),
        ("ORDER_QTY", ["order_qty"], True),  # direct hit after normalization
        (" 销量\u3000", ["order_qty"], True),
        ("毛利", ["gross_profit"], True),
        ("毛利率", ["gross_profit", "price"], False),  # ratios get no alias treatment
        ("毛利率", ["毛利率"], True),
        ("销售额", ["price", "销量"], True),
        ("销售额", ["order_qty"], False),
        ("退款率", ["退款率 "], True),
        ("退款率", ["退款"], False),
        ("退款率", [], False),
        ("销量", [], False),
        ("", [""], False),
        ("", ["", "  ", "order_qty"], False),
        ("   ", [" "], False),
        ("销量", [None, 1, 2.5, b"order_qty", ["order_qty"], "order_qty"], True),
        ("销量", [None, 1, b"order_qty"], False),
        ("销量", [Text("order_qty")], True),
        ("销量", ("order_qty",), True),
        ("销量", {"order_qty": 1}, True),
        ("广告花费", frozenset({"advertising_fee"}), True),
        ("采购费用", ["purchase_cost", "采购成本"], True),
        ("orders", ["orders"], True),
        ("order", ["order_qty"], False),  # whole-term equality, not substring
    ],
)
def test_coverage(lexicon, requested, card_terms, covered):
    assert lexicon.metric_term_is_covered(requested, card_terms) is covered


def test_generator_card_terms_consumed_once(lexicon):
    seen = []

    def terms():
        for t in ("销售额", "order_qty", "price"):
            seen.append(t)
            yield t

    assert lexicon.metric_term_is_covered("销量", terms()) is True
    assert seen == ["销售额", "order_qty", "price"]
    assert lexicon.metric_term_is_covered(requested_term="销量", card_terms=iter([])) is False


def test_failure_while_iterating_propagates(lexicon):
    class Broken(Exception):
        pass

    def terms():
        yield "order_qty"
        raise Broken("midway")

    with pytest.raises(Broken, match="midway"):
        lexicon.metric_term_is_covered("销量", terms())


@pytest.mark.parametrize("card_terms", [None, 3, 1.5, object()], ids=repr)
def test_non_iterable_card_terms(lexicon, card_terms):
    with pytest.raises(TypeError, match="not iterable"):
        lexicon.metric_term_is_covered("销量", card_terms)


def test_requested_term_checked_before_card_terms(lexicon):
    with pytest.raises(TypeError, match="requested_term"):
        lexicon.metric_term_is_covered(None, None)


def test_large_card(lexicon):
    card = [f"字段{i}" for i in range(50_000)] + ["price"]
    assert lexicon.metric_term_is_covered("销售金额", card) is True
    assert lexicon.metric_term_is_covered("x" * 1_000_000, card) is False
