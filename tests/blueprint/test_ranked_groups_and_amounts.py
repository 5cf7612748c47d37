"""Whole questions about a ranked group and an amount asked, planned over the sample and the wider account: the noun
a ranked count groups by is read as 各X (the plan asks where the dataset lacks it), and an amount word with no metric
of the dataset asks which metric is meant."""

import pytest

from question_accounts import plan


def template_of(contract):
    return contract["execution_ref"].get("query_template") or {}


def dims_of(contract):
    return [d["field"] for d in template_of(contract).get("dimensions", [])]


def both(*questions):
    return [(account, q) for q in questions for account in ("sample", "wider")]


# A ranked noun the chosen dataset lacks asks, as 各X does; one it holds groups with its limit.
@pytest.mark.parametrize("account, question, unknown", [
    *((a, q, "平台") for a, q in both("上月可售库存最高的3个平台", "上月各平台可售库存前3")),
    *((a, q, "品牌") for a, q in both("近7天退款金额后两名的品牌")),
    *((a, q, "asin") for a, q in both("上月退款金额最多的前5个ASIN")),
    *((a, q, "广告活动") for a, q in both("上月广告花费最高的5个广告活动")),
])
def test_a_ranked_noun_the_dataset_lacks_asks(bp, accounts, account, question, unknown):
    contract = plan(bp, accounts[account], question)
    view = contract["model_view"]
    assert contract["status"] == "clarify_required"
    assert "dimension_not_in_dataset" in view["clarification_reason_codes"]
    assert any(f"（{unknown}" in text for text in view["pending_confirmations_zh"])


@pytest.mark.parametrize("account, question, dims, limit", [
    *((a, q, ["store_name"], 3) for a, q in both("上月退款金额最多的3个店铺")),
    *((a, q, ["dept_name"], 3) for a, q in both("上月销量最好的3个部门", "上月销售额最高的3个部门的销量")),
    *((a, q, ["store_name"], 5) for a, q in both("上月销售额前5个店铺")),
    # what follows the count is no field's label: a function word, a time, a value with words after it
    *((a, q, [], None) for a, q in both("上月销售额最高的3个是哪些", "上月销售额前3天")),
])
def test_a_ranked_noun_the_dataset_holds_groups(bp, accounts, account, question, dims, limit):
    contract = plan(bp, accounts[account], question)
    assert "dimension_not_in_dataset" not in contract["model_view"]["clarification_reason_codes"]
    if contract["status"] == "planned":
        assert dims_of(contract) == dims
        if limit is not None:
            assert template_of(contract).get("limit") == limit


def test_a_ranked_noun_without_a_dataset_keeps_asking_for_one(bp, sample_payload):
    contract = plan(bp, sample_payload, "上周转化率最低的5个国家")
    assert contract["status"] == "clarify_required"


# An amount word with no metric asks which metric is meant, offering the dataset's; a question for the members alone
# stays planned.
@pytest.mark.parametrize("account, question, word", [
    *((a, q, w) for a, q, w in [(a, q, w) for w, qs in (
        ("利润", ("上月各部门利润",)), ("营业额", ("上月各部门营业额",)), ("流水", ("上月各店铺流水",)),
        ("收入", ("上月各店铺收入",)), ("赚了多少", ("上个月各店铺赚了多少钱",)),
        ("花了多少", ("上月各部门花了多少",)), ("金额", ("上月各店铺的金额",))) for q in qs for a in ("sample", "wider")]),
])
def test_an_amount_without_a_metric_asks_which(bp, accounts, account, question, word):
    contract = plan(bp, accounts[account], question)
    view = contract["model_view"]
    assert contract["status"] == "clarify_required"
    assert view["clarification_reason_codes"] == ["metric_unresolved"]
    [asked] = view["pending_confirmations_zh"]
    assert f"“{word}”" in asked and "销售额" in asked and "毛利" in asked


@pytest.mark.parametrize("account, question, dims", [
    *((a, q, ["store_name"]) for a, q in both("上月有哪些店铺", "上月一部的店铺清单", "上月列出所有店铺",
                                                "上月店铺名单", "上月有哪些店铺的利润")),
    *((a, q, ["country_name"]) for a, q in both("上月卖出几百部的国家")),
    *((a, q, ["dept_name"]) for a, q in both("上月各部门的销售额", "上月各部门毛利")),
])
def test_members_alone_or_a_named_metric_stay_planned(bp, accounts, account, question, dims):
    contract = plan(bp, accounts[account], question)
    assert contract["status"] == "planned"
    assert dims_of(contract) == dims
