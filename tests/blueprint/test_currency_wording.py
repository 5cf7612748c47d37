"""The reporting currencies a whole question plans in: a currency the user negates or takes back is not requested,
and a Latin currency word counts only as a word of its own."""

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

STORE = "上月美国站销售额"


def templates(bp, sample_payload, question):
    contract = bp.build_model_blueprint(MetadataAdapter(sample_payload), question)
    assert contract["status"] == "planned"
    execution = contract["execution_ref"]
    copies = execution.get("query_templates")
    if copies:
        return [t["globalCurrency"] for t in copies]
    return [execution["query_template"].get("globalCurrency")]


# (question, the currency of each query template; None where the template names none)
CASES = [
    # negated or taken back
    (STORE + "，不要美元，用加元", ["CAD"]),
    (STORE + "，除了美元以外用加元", ["CAD"]),
    (STORE + "，不是美元，是加元", ["CAD"]),
    (STORE + "，美元改成加元", ["CAD"]),
    (STORE + "，美元换成 加元", ["CAD"]),
    (STORE + "，用美元，哦不，加元", ["CAD"]),
    (STORE + "，不要人民币", [None]),
    (STORE + "，别用加元，美元就行", ["USD"]),
    (STORE + "，别换算成加元", [None]),
    (STORE + "，人民币不对，我要美元", ["USD"]),
    (STORE + "，美元不对，要加元", ["CAD"]),
    (STORE + "，不是人民币是美元", ["USD"]),
    # a Latin word that only holds a currency word
    ("上月Academy系列的销售额", [None]),
    ("上月cascade系列的销量", [None]),
    ("上月USDA认证店铺的销售额", [None]),
    # Keep
    (STORE + "，用美元和加元", ["USD", "CAD"]),
    (STORE + "，用美元不对吗，再加上加元", ["USD", "CAD"]),
    (STORE + "，换算成加元", ["CAD"]),
    (STORE + "，用CAD", ["CAD"]),
    (STORE + "(USD)", ["USD"]),
    (STORE + "，用ＣＡＤ", ["CAD"]),
    (STORE + "，用美元，不对，上上月的", ["USD"]),  # the correction puts no currency instead
    (STORE + "，同时看加元", ["CNY", "CAD"]),
]


@pytest.mark.parametrize("question, expected", CASES)
def test_template_currencies(bp, sample_payload, question, expected):
    assert templates(bp, sample_payload, question) == expected


# (question, supported, unsupported) as the detectors read them on their own
DETECTED = [
    ("不要港币，用美元", ["USD"], []),
    ("用港币", [], ["HKD"]),
    ("是不是美元", ["USD"], []),  # asks, negates nothing
    ("加元和美元，我是说欧元", ["EUR"], []),
    ("lets try", [], ["TRY"]),
    ("retry", [], []),
]


@pytest.mark.parametrize("question, supported, unsupported", DETECTED)
def test_detectors(bp, question, supported, unsupported):
    assert bp._detect_global_currencies(question) == supported
    assert bp._detect_unsupported_currencies(question) == unsupported


def test_the_published_tables_agree_with_the_lexicon(bp):
    for code, keywords in bp._CURRENCY_INTENT_PATTERNS:
        for keyword in keywords:
            assert bp._detect_global_currencies(f"用{keyword}看") == [code], keyword
            assert bp._detect_unsupported_currencies(f"用{keyword}看") == [], keyword
    for code, keywords in bp._UNSUPPORTED_CURRENCY_PATTERNS:
        for keyword in keywords:
            assert bp._detect_unsupported_currencies(f"用{keyword}看") == [code], keyword
            assert bp._detect_global_currencies(f"用{keyword}看") == [], keyword
