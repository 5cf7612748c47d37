"""A store and a channel of one name are two fields: the user's word (店铺, 渠道) or the chosen dataset tells which
is meant, and the value is pinned on that field, never on the other nor dropped."""

import pytest
from question_accounts import pins_of, plan
from question_table import NOT_IN_DATASET


ADS = "分平台分广告类型广告汇总"


def said(contract):
    view = contract["model_view"]
    return "\n".join(view.get("clarification_messages_zh", []) + view.get("component_filter_disclosures_zh", []))


# (account, question, pins, the reason asked, words said)
CASES = [
    # a value the user calls a store is the store
    ("both", "上月澜岸-美国店铺的广告花费", [("store_name", "澜岸-美国")], None, ("店铺按当前账号授权枚举",)),
    ("both", "上月店铺澜岸-美国的销量", [("store_name", "澜岸-美国")], None, ()),
    ("sample", "上月店铺是澜岸-美国的销量", [("store_name", "澜岸-美国")], None, ()),
    ("sample", "上月店铺 栖禾-英国的销售额", [("store_name", "栖禾-英国")], None, ()),
    # ... every member of a list the label ends or begins
    ("sample", "上月澜岸-美国和栖禾-英国店铺的销量", [("store_name", ["栖禾-英国", "澜岸-美国"])], None, ()),
    ("sample", "上月店铺澜岸-美国、栖禾-英国的销量", [("store_name", ["栖禾-英国", "澜岸-美国"])], None, ()),
    # a dataset that filters on stores and not on channels pins a value both hold on the store
    ("sample", "澜岸-德国这个月的广告销售额", [("store_name", "澜岸-德国")], None, ()),
    # Keep: a value the user calls a channel is the channel, asked about where the dataset has none
    ("sample", "这个月澜岸-德国渠道的广告销售额", [], NOT_IN_DATASET, (f"渠道“澜岸-德国”，但当前数据集（{ADS}）",)),
    ("sample", "上月澜岸-美国渠道的销量", [("channel_name", "澜岸-美国")], None, ()),
    ("sample", "上月渠道澜岸-美国的销量", [("channel_name", "澜岸-美国")], None, ()),
    ("sample", "上月澜岸-美国店铺和栖禾-英国渠道的销量", [("store_name", "澜岸-美国"), ("channel_name", "栖禾-英国")],
     None, ()),
    # Keep: written bare on a dataset with both, the value is the channel; after 各店铺 the label groups
    ("both", "上月澜岸-美国的销量", [("channel_name", "澜岸-美国")], None, ()),
    ("sample", "上月各店铺澜岸-美国的销量", [("channel_name", "澜岸-美国")], None, ()),
    # Keep: a head no store holds whole is asked about as a channel
    ("sample", "上月澜岸店铺的销量", [], "component_filter_value_unmatched", ("渠道“澜岸”",)),
]


def expanded(cases):
    for account, *rest in cases:
        for name in (("sample", "wider") if account == "both" else (account,)):
            yield pytest.param(name, *rest, id=f"{name}-{rest[0]}")


@pytest.mark.parametrize("account, question, pins, reason, words", list(expanded(CASES)))
def test_a_store_or_a_channel(bp, accounts, account, question, pins, reason, words):
    contract = plan(bp, accounts[account], question)
    assert contract["model_view"].get("clarification_reason_codes", []) == ([reason] if reason else [])
    assert pins_of(contract) == pins
    for word in words:
        assert word in said(contract)


# (question, a pin the plan holds, the row limit, a pin it must not hold)
BESIDE = [
    # a numbered department glued to a Latin name is read (the platform is the host's to read)
    ("上个月Walmart2部的销量", ("dept_name", "二部"), None, None),
    ("上个月Walmart 2部的销量", ("dept_name", "二部"), None, None),
    # a count of rows after the place asks for them, softened by 吧 or not
    ("上月一部销量最多的5个国家吧", ("dept_name", "一部"), 5, None),
    ("上月一部销量最多的三个国家吧", ("dept_name", "一部"), 3, None),
    ("上月一部销量最多的5个国家", ("dept_name", "一部"), 5, None),
    # Keep: a guessed member is no filter; a member scoping the guess stays
    ("上月销量最高的是一部吧", None, None, ("dept_name", "一部")),
    ("上月一部销量最高的店铺是栖禾-美国吧", ("dept_name", "一部"), None, None),
    # Keep: one letter and a digit before 部 write one name; top3 ranks
    ("上月A1部的销量", None, None, ("dept_name", "一部")),
    ("上月top3部的销量", None, 3, ("dept_name", "三部")),
]


@pytest.mark.parametrize("question, pin, limit, not_pinned", BESIDE)
def test_a_value_beside_another_is_kept(bp, sample_payload, question, pin, limit, not_pinned):
    contract = plan(bp, sample_payload, question)
    pins = pins_of(contract)
    if pin:
        assert pin in pins
    if not_pinned:
        assert not_pinned not in pins
    if limit is not None:
        assert contract["execution_ref"]["query_template"]["limit"] == limit
