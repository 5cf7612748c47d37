import pytest

CHANNEL_TERMS = ("渠道", "channel", "channel_name")
TEAM_TERMS = ("销售小组", "小组", "team_name")


def code_spec(field_name, pattern, terms=()):
    return {"field_name": field_name, "label_zh": field_name, "label_terms": terms, "reverse_lookup": False,
            "value_pattern": pattern}


SELL_SKU = code_spec("sell_sku", r"[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{2,}){2,}", ("渠道sku", "sell_sku"))
MODEL = code_spec("model", r"[A-Za-z]{2,}-[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{1,})*", ("产品型号", "型号"))
SPU = code_spec("spu", r"[A-Z]{2,}-[0-9]{2,}", ("spu",))
ED_SKU = code_spec("ed_sku", r"[A-Z]{2,}[0-9]{4,}[A-Z0-9]*", ("公司sku",))


@pytest.mark.parametrize(
    "query, expected",
    [
        ("对比b0abcd1234和B0ABCD1234的销量", ["B0ABCD1234"]),
        ("查Ｂ０１２３４５６７８的流量", ["B012345678"]),
        ("订单1234567890123与20260701", ["1234567890123"]),
        ("编码ABCDEFGHIJKLMNOPQRSTU1", []),
        ("看BACKGROUND和ABCDEFGHIJ", ["BACKGROUND"]),
        ("A1B2C3D4E5、A1B2C3D4E5F", ["A1B2C3D4E5"]),
        ("SKU-B012345678-X", ["B012345678"]),
        ("B0ABCDE124 然后 B0ABCDE123 再 b0abcde124", ["B0ABCDE124", "B0ABCDE123"]),
        ("", []),
    ],
)
def test_product_identifiers(bp, query, expected):
    assert bp._extract_asin_values(query) == expected


@pytest.mark.parametrize(
    "token, expected",
    [("b0abcd1234", True), ("123456789", True), ("ABCDEFGHIJ", False), ("A1B2C3D4E5", True),
     ("A1B2C3D4E5F", False), ("B0ABCD123", False), ("", False), ("１２３", False),
     # a bare number only at the lengths a token can have: 9 to 20 digits
     ("12345", False), ("12345678", False), ("1" * 20, True), ("1" * 21, False), ("1" * 24, False)],
)
def test_identifier_shape(bp, token, expected):
    assert bp._is_asin_like(token) is expected


@pytest.mark.parametrize(
    "value, expected",
    [(" Ｑｘ-88\u3000", "qx-88"), ("Straße", "strasse"), ("\u3000", ""), ("栖禾 美国", "栖禾 美国")],
)
def test_component_normal_form(bp, value, expected):
    assert bp._normalize_component_value(value) == expected


@pytest.mark.parametrize(
    "query, expected",
    [
        ("渠道是栖禾-美国的销售额", ("栖禾-美国", False)),
        ("渠道为栖禾-美国、栖禾-加拿大中任意一个", ("栖禾-美国", True)),
        ("渠道=栖禾-美国 或 栖禾-加拿大", ("栖禾-美国", True)),
        ("渠道：栖禾-美国 / 栖禾-加拿大", ("栖禾-美国", True)),
        ("渠道是栖禾-美国和栖禾-加拿大", ("栖禾-美国", False)),
        ("渠道是栖禾-美国 看看别的", ("栖禾-美国", False)),
        ("渠道和ASIN", ("", False)),
        ("渠道是栖禾的所有ASIN", ("栖禾", False)),
        ("CHANNEL是栖禾-美国", ("栖禾-美国", False)),
        ("渠道是栖禾-中国站", ("栖禾-", False)),
        ("渠道是甲", ("", False)),
        ("渠道是" + "栖" * 41, ("", False)),
        ("渠道是" + "栖" * 40, ("栖" * 40, False)),
    ],
)
def test_label_form(bp, query, expected):
    assert bp._labeled_value_match(query, CHANNEL_TERMS) == expected
    assert bp._extract_labeled_value(query, list(CHANNEL_TERMS)) == expected[0]


def test_longer_label_wins_over_an_earlier_shorter_one(bp):
    assert bp._labeled_value_match("小组是乙组，销售小组是甲组", TEAM_TERMS) == ("甲组", False)
    assert bp._labeled_value_match("小组是乙组", TEAM_TERMS) == ("乙组", False)
    assert bp._labeled_value_match("小组是乙组", []) == ("", False)


SALES_TERMS = ("销售员", "销售负责人", "销售", "team_username")


@pytest.mark.parametrize(
    "query, expected",
    [
        ("上月美国站的销售是多少", ("", False)),
        ("上月销售是怎么样的", ("", False)),
        ("销售是谁", ("", False)),
        ("销售是哪位的业绩最高", ("", False)),
        ("销售为几个人", ("", False)),
        ("销售是啥情况", ("", False)),
        ("销售是如何变化的", ("", False)),
        # the question word ends that value only: the label form reads on
        ("销售是多少，销售员是张伟的订单", ("张伟", False)),
        ("销售是多少，销售是张伟、李娜的订单", ("张伟", True)),
        # a value that holds a question word further in is a value
        ("销售是张多少的订单", ("张多少", False)),
    ],
)
def test_a_question_word_after_the_label_is_no_value(bp, query, expected):
    assert bp._labeled_value_match(query, SALES_TERMS) == expected


@pytest.mark.parametrize(
    "query, terms, expected",
    [
        ("ſpu是AB-12的销量", ("spu",), ("AB-12", False)),  # long s matches s without case
        ("\u212a\u0130d是甲组", ("kid",), ("甲组", False)),  # Kelvin sign, dotted capital I
        ("\u0131d是甲组", ("id",), ("甲组", False)),  # dotless i
        ("ＳＰＵ是AB-12", ("spu",), ("", False)),  # full-width letters are other characters
        ("Ｓ渠道是栖禾", ("渠道",), ("栖禾", False)),
    ],
)
def test_label_terms_match_as_the_host_ignores_case(bp, query, terms, expected):
    assert bp._labeled_value_match(query, terms) == expected


def test_label_terms_are_matched_literally(bp):
    assert bp._labeled_value_match("a.b是栖禾", ("a.b",)) == ("栖禾", False)
    assert bp._labeled_value_match("axb是栖禾", ("a.b",)) == ("", False)


@pytest.mark.parametrize(
    "query, spec, expected",
    [
        ("查QX-AB-12-345的销量", SELL_SKU, "QX-AB-12-345"),
        ("查QX-AB-12-345的销量", MODEL, "QX-AB-12-345"),
        ("查QX-AB-12-345的销量", SPU, "AB-12"),
        ("查AB12345的销量", ED_SKU, "AB12345"),
        ("查ab12345的销量", ED_SKU, ""),
        ("查ＱＸ－ＡＢ－１２－３４５", SELL_SKU, "QX-AB-12-345"),
    ],
)
def test_code_shapes_in_the_second_pass(bp, query, spec, expected):
    assert bp._spec_extract(spec, query) == expected
    assert bp._spec_extract(spec, query, labeled_only=True) == ""


def test_labelled_value_is_taken_in_both_passes(bp):
    assert bp._spec_extract(SELL_SKU, "渠道SKU是QX-AB-12-345", labeled_only=True) == "QX-AB-12-345"
    assert bp._spec_extract(MODEL, "型号是QX-88", labeled_only=True, consumed={"qx-88"}) == "QX-88"


WINDOW = "沿用 2026-03-01 至 2026-03-31 的口径"


@pytest.mark.parametrize(
    "query, spec, consumed, expected",
    [
        (WINDOW, SELL_SKU, {"2026-03-01"}, ""),  # the first match is claimed; no later one is tried
        ("沿用 2026-03-01 的口径", SELL_SKU, set(), "2026-03-01"),
        ("查QX-AB-12-345的销量", MODEL, {"qx-ab-12-345"}, ""),
        ("查QX-AB-12-345的销量", SPU, {"qx-ab-12-345"}, ""),  # ab-12 lies inside a claimed literal
        ("查QX-AB-12-345的销量", SPU, ["x", "qx-ab-12-345"], ""),
        ("查QX-AB-12-345的销量", MODEL, {"qx"}, "QX-AB-12-345"),  # the head rule is not applied here
    ],
)
def test_claimed_literals_are_not_read_again(bp, query, spec, consumed, expected):
    assert bp._spec_extract(spec, query, consumed=consumed) == expected


def test_own_extractor_is_final(bp):
    seen = []

    def extract(query):
        seen.append(query)
        return ""

    spec = {"field_name": "dept_name", "label_zh": "部门", "extract": extract, "label_terms": ("部门",)}
    assert bp._spec_extract(spec, "部门是九部", labeled_only=True) == ""
    assert seen == ["部门是九部"]


def test_no_label_terms_and_no_pattern_give_nothing(bp):
    assert bp._spec_extract({"field_name": "x", "label_zh": "x"}, "x是abc") == ""
    assert bp._spec_extract({"field_name": "x", "label_terms": ("x",), "value_pattern": ""}, "看AB-12") == ""


@pytest.mark.parametrize(
    "value, consumed, expected",
    [
        ("", set(), True),
        ("加拿大", {"加拿大元"}, True),
        ("栖禾-美国", {"栖禾"}, True),
        ("栖禾", {"栖禾-美国"}, True),
        ("美国", {"栖禾-美国"}, True),
        ("栖禾-美国", {"栖禾-加拿大"}, False),
        ("栖禾-美国", set(), False),
        ("栖禾-美国", ["栖禾"], True),
        ("栖禾-美国", frozenset({"栖禾-美国"}), True),
        ("栖禾-美国-二", ("栖禾",), True),
        ("美国-栖禾", {"栖禾"}, False),
    ],
)
def test_consumed_rule(bp, value, consumed, expected):
    assert bp._value_already_consumed(value, consumed) is expected


@pytest.mark.parametrize("query", ["查QX-AB-12-345", "渠道sku是QX-AB-12-345", ""])
def test_patterned_value(bp, query):
    expected = "QX-AB-12-345" if query else ""
    assert bp._extract_patterned_value(query, SELL_SKU["value_pattern"]) == expected
