"""Whole questions where a field's label is written right after a value of that field (Temu平台, 澜岸品牌, 美国站点),
planned over the sample and the wider account: after the one member pinned, the label names the member's field and
adds no grouping, so a ranked group keeps its order and row limit; after two or more members, a count or a word that
groups, the plan still groups by the field."""

import pytest

from question_accounts import plan

UNAPPLIED = "未应用行数限制"


def template_of(contract):
    return contract["execution_ref"].get("query_template") or {}


def dims_of(contract):
    return [d["field"] for d in template_of(contract).get("dimensions", [])]


def pins_of(contract):
    return {f["field"]: f["value"] for f in template_of(contract).get("filters", []) if f["operator"] in ("=", "in")}


def ordered(contract):
    template = template_of(contract)
    order = template.get("orderBy") or []
    return [(o["field"], o["desc"]) for o in order], template.get("limit")


def both(*questions):
    return [(account, q) for q in questions for account in ("sample", "wider")]


@pytest.mark.parametrize("account, question, pinned, dims, order, limit", [
    ("wider", "本月澜岸品牌各部门的毛利最低的3个", ("brand_name", "澜岸"), ["dept_name"], ("gross_profit", False), 3),
    ("wider", "本月 澜岸 品牌各部门的毛利最低的3个", ("brand_name", "澜岸"), ["dept_name"], ("gross_profit", False), 3),
    ("wider", "本月Nova品牌各部门毛利最低的3个", ("brand_name", "Nova"), ["dept_name"], ("gross_profit", False), 3),
    *((a, q, ("platform_name", "Temu"), ["dept_name"], ("order_qty", False), 2)
      for a, q in both("上月Temu平台销量最少的2个部门", "上月temu 平台销量最少的2个部门")),
    # a name of two words, written with a blank
    ("sample", "上月Amazon SC平台毛利最低的3个国家", ("platform_name", "Amazon SC"), ["country_name"],
     ("gross_profit", False), 3),
    # a bare 亚马逊 is one member, queried as both Amazon accounts
    ("sample", "上月亚马逊平台销量最少的2个部门", ("platform_name", ["Amazon SC", "Amazon VC"]), ["dept_name"],
     ("order_qty", False), 2),
    ("sample", "上月沃尔玛平台各店铺销量前3", ("platform_name", "Walmart"), ["store_name"], ("order_qty", True), 3),
    ("wider", "上月栖禾品牌销量最高的3个店铺", ("brand_name", "栖禾"), ["store_name"], ("order_qty", True), 3),
    # 站点 is a label word of the country
    ("wider", "上月美国站点销量最高的3个店铺", ("country_name", "美国"), ["store_name"], ("order_qty", True), 3),
    ("wider", "上月美国站点各部门销量最高的3个", ("country_name", "美国"), ["dept_name"], ("order_qty", True), 3),
    ("sample", "上月一部部门销量最高的3个店铺", ("dept_name", "一部"), ["store_name"], ("order_qty", True), 3),
])
def test_a_label_after_one_member_pins_it_and_keeps_the_limit(bp, accounts, account, question, pinned, dims, order,
                                                              limit):
    contract = plan(bp, accounts[account], question)
    assert contract["status"] == "planned"
    field, value = pinned
    assert pins_of(contract)[field] == value
    assert dims_of(contract) == dims
    assert field not in [d["field_name"] for d in contract["execution_ref"]["dimensions"]]
    assert ordered(contract) == ([order], limit)
    disclosures = contract["answer_contract"]["required_disclosures_zh"]
    assert not any(UNAPPLIED in text for text in disclosures)


def test_a_label_after_one_member_groups_nothing_with_no_other_dimension(bp, accounts):
    contract = plan(bp, accounts["wider"], "本月澜岸品牌销量")
    assert contract["status"] == "planned"
    assert pins_of(contract)["brand_name"] == "澜岸"
    assert dims_of(contract) == []
    assert "品牌" not in contract["model_view"]["dimensions"]
    assert ordered(contract) == ([], None)


# Keep: two or more members, a count, 分别 or a word that groups by the field still group by it; a value of
# another field before a label (一部店铺) groups by the label's field.
@pytest.mark.parametrize("account, question, grouped", [
    *((a, q, "platform_name") for a, q in both("上月Temu和Walmart平台销量最少的2个部门",
                                               "上月Temu和Walmart平台分别销量最少的2个部门",
                                               "上月按平台看Temu平台销量")),
    ("wider", "上月美国和英国站点各部门销量最高的3个", "country_name"),
    ("wider", "本月两个品牌各部门的毛利最低的3个", "brand_name"),
    ("wider", "上月澜岸品牌和栖禾品牌各部门销量最高的3个", "brand_name"),
    ("wider", "上月各品牌中澜岸品牌的销量", "brand_name"),
    *((a, "上月一部店铺销量最高的3个", "store_name") for a in ("sample", "wider")),
])
def test_a_label_after_several_members_or_a_grouping_word_still_groups(bp, accounts, account, question, grouped):
    contract = plan(bp, accounts[account], question)
    assert contract["status"] == "planned"
    assert grouped in dims_of(contract)


def test_a_field_the_caller_asks_for_stays_a_dimension(bp, accounts):
    contract = plan(bp, accounts["sample"], "上月Temu平台销量最少的2个部门", requested_fields=["平台", "部门", "销量"])
    assert contract["status"] == "planned"
    assert "platform_name" in dims_of(contract)
