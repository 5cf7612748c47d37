"""Whole questions about group terms and metric words, planned over the sample and the wider account: a group term
ends where a metric word begins, and every word for the sales people groups by them."""

import pytest

from question_accounts import plan


def dims_of(contract):
    template = contract["execution_ref"].get("query_template") or {}
    return [d["field"] for d in template.get("dimensions", [])]


def both(*questions):
    return [(account, q) for q in questions for account in ("sample", "wider")]


# A group term ends where a metric word of the lexicon begins: 各国单量 is 各国 and 单量.
@pytest.mark.parametrize("account, question, dims", [
    *((a, q, ["country_name"]) for a, q in both("上月各国单量", "上月各国订单量", "上月各国销量")),
    *((a, q, ["store_name"]) for a, q in both("上月各店铺单量", "上月每个店铺单量", "上月各店铺的单量")),
    *((a, q, ["dept_name"]) for a, q in both("上月各部门单量", "上月各个部门销量")),
])
def test_a_group_term_ends_where_a_metric_word_begins(bp, accounts, account, question, dims):
    contract = plan(bp, accounts[account], question)
    assert contract["status"] == "planned"
    assert dims_of(contract) == dims


# Every word for the sales people groups by them, in every grouping form; 销售 inside a metric or a broad sales
# word does not.
@pytest.mark.parametrize("account, question, dims", [
    *((a, q, ["team_username"]) for a, q in both(
        "上月按业务员看销售额", "上月按销售员看销售额", "上月按销售人员看销售额", "上月按销售负责人看销售额",
        "上月各业务员销售额", "上月各业务员的销售额", "上月各销售员的销售额", "上月各个销售人员的销售额",
        "上月每个业务员的销售额", "上月每个销售人员的销售额", "上月每个销售员的销量", "上月按业务员看销量")),
    *((a, q, ["dept_name"]) for a, q in both("上月按销售额看各部门", "上月各部门销售情况", "上月各部门的销售额")),
    *((a, q, []) for a, q in both("上月销售额", "上月销售情况怎么样")),
])
def test_sales_person_words_group_by_the_sales_people(bp, accounts, account, question, dims):
    contract = plan(bp, accounts[account], question)
    assert contract["status"] == "planned"
    assert dims_of(contract) == dims
