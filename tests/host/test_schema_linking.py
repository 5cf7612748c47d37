import pytest

from vexlor.query.services.planner import typed_schema_linking as schema


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, ""),
        ("  ＡＳＩＮ\u3000", "asin"),
        ("Straße", "strasse"),
        ("销售额（分摊）", "销售额(分摊)"),
        (12, "12"),
    ],
)
def test_normalize(value, expected):
    assert schema.normalize(value) == expected


@pytest.mark.parametrize(
    "term, text, expected",
    [
        ("SP", "sp广告花费", True),
        ("sp", "display广告", False),
        ("sp", "spend", False),
        ("vc", "VC售罄率", True),
        ("amazon sc", "Amazon SC 销量", True),
        ("销售额", "近7天销售额", True),
        ("", "任何文本", False),
        ("库存", "", False),
    ],
)
def test_term_matches_keeps_ascii_terms_whole(term, text, expected):
    assert schema.term_matches(term, text) is expected


@pytest.mark.parametrize(
    "question, domains, slots, metrics",
    [
        ("亚马逊SC 近7天销售额", ["sales"], {"platform": ["amazon_sc"]}, ["销售额"]),
        # The group term 亚马逊 inside 亚马逊SC names only SC; SC and VC together name both.
        ("Amazon SC和VC的SP广告花费和ACOS", ["advertising"], {"platform": ["amazon_sc", "amazon_vc"], "ad_type": ["sp"]}, ["广告花费", "acos"]),
        ("亚马逊的退款金额", ["refunds"], {"platform": ["amazon"]}, ["退款金额"]),
        ("沃尔玛 关键词粒度的点击率", [], {"platform": ["walmart"], "grain": ["keyword"]}, ["点击率"]),
        ("看看情况", [], {}, []),
        ("", [], {}, []),
    ],
)
def test_extract_query_semantics(rules, question, domains, slots, metrics):
    assert schema.extract_query_semantics(question, rules) == {"domains": domains, "slots": slots, "metrics": metrics}


@pytest.mark.parametrize(
    "question, domains, metrics",
    [
        # 排名 asks for an order where a dimension is ranked by a sales, order or profit metric.
        ("上月各部门销售额排名前三", ["sales"], ["销售额"]),
        ("近30天各店铺的销量排名", ["sales"], ["销量"]),
        ("上月部门销售额排名前三", ["sales"], ["销售额"]),
        ("上月各店铺订单量排名", ["orders"], ["订单量"]),
        ("上月各店铺毛利额排名前10", [], ["毛利额"]),
        ("近30天各店铺销售额趋势和排名", ["sales"], ["销售额"]),
        # ... or two or more members joined by 、, 和, 与 or 及 before the metric, or the sales people
        ("上月一部、二部、三部的销售额排名", ["sales"], ["销售额"]),
        ("上个月一部、三部销售额排名", ["sales"], ["销售额"]),
        ("上月一部和二部的销量排名", ["sales"], ["销量"]),
        ("上月美国和英国的销量排名", ["sales"], ["销量"]),
        ("上月1部与2部的订单量排名", ["orders"], ["订单量"]),
        ("上月一部以及二部的销量排名", ["sales"], ["销量"]),
        ("上月销售额排名前三的销售人员", ["sales"], ["销售额"]),
        ("上月销售额排名前两名的销售员", ["sales"], ["销售额"]),
        ("上月销售人员销售额排名", ["sales"], ["销售额"]),
        ("上月业务员销量排名前五", ["sales"], ["销量"]),
        # Otherwise it stays the listing's rank: a listing, ASIN, BSR or category is named, a change
        # or trend follows it, no dimension or members are ranked, or the metric is no sales, order or
        # profit.
        ("上月listing排名趋势", ["listings"], ["排名"]),
        ("近7天ASIN的BSR排名", ["listings"], ["排名"]),
        ("近7天ASIN小类销量排名", ["sales", "listings"], ["销量", "排名"]),
        ("上月ASIN的销量排名变化", ["sales", "listings"], ["销量", "排名"]),
        ("各类目销售额排名", ["sales", "listings"], ["销售额", "排名"]),
        ("近30天各店铺销量排名变化", ["sales", "listings"], ["销量", "排名"]),
        ("上月销量排名", ["sales", "listings"], ["销量", "排名"]),
        ("各店铺评分排名", ["listings"], ["评分", "排名"]),
        # ... and joined times or metrics are no members
        ("上月和本月的销量排名", ["sales", "listings"], ["销量", "排名"]),
        ("上月销量和销售额排名", ["sales", "listings"], ["销售额", "销量", "排名"]),
        ("近7天ASIN和SKU的销量排名", ["sales", "listings"], ["销量", "排名"]),
        ("上月一部和二部的销量排名变化", ["sales", "listings"], ["销量", "排名"]),
    ],
)
def test_rank_reads_as_an_order_or_as_the_listing_rank(rules, question, domains, metrics):
    semantics = schema.extract_query_semantics(question, rules)
    assert (semantics["domains"], semantics["metrics"]) == (domains, metrics)


def test_only_a_rank_with_a_change_after_it_stays_the_listing_rank():
    text = schema.normalize("各店铺销量排名变化和本月销量排名")
    assert schema.read_rank_as_order(text) == "各店铺销量排名变化和本月销量排行"


def test_semantics_keep_only_the_longest_metric_word(rules):
    # 广告花费 contains 花费; only the word the user wrote whole counts.
    assert schema.extract_query_semantics("广告花费占比", rules)["metrics"] == ["广告花费"]


def test_extraction_reads_unvalidated_partial_rules():
    rules = {"slots": {"platform": {"walmart": {"label_zh": "沃尔玛", "terms": ["沃尔玛"]}}}}
    assert schema.extract_query_semantics("不要沃尔玛", rules)["slots"] == {"platform": ["walmart"]}


@pytest.mark.parametrize(
    "mutate, code",
    [
        (lambda r: r.pop("domains"), "invalid_rules:domains"),
        (lambda r: r["domains"]["sales"].pop("description_patterns"), "invalid_rules:domains.sales.description_patterns"),
        (lambda r: r["slots"]["ad_type"]["sp"].update(terms="sp"), "invalid_rules:slots.ad_type.sp.terms"),
        (lambda r: r["slots"]["grain"]["day"].pop("label_zh"), "invalid_rules:slots.grain.day.label_zh"),
        (lambda r: r["platform_scope"]["members"].update(amazon=None), "invalid_rules:platform_scope.members.amazon"),
        (lambda r: r["compatibility"].update(ad_type_platform=[]), "invalid_rules:compatibility.ad_type_platform"),
        (lambda r: r.update(metric_terms=["销量", 3]), "invalid_rules:metric_terms"),
    ],
)
def test_validate_rules_names_the_broken_entry(rules, mutate, code):
    mutate(rules)
    with pytest.raises(ValueError) as error:
        schema.validate_rules(rules)
    assert str(error.value) == code


def test_validate_rules_accepts_optional_sections_missing_and_refuses_non_objects():
    minimal = {"domains": {}, "slots": {}}
    assert schema.validate_rules(minimal) is minimal
    with pytest.raises(TypeError):
        schema.validate_rules([])


@pytest.mark.parametrize(
    "alias, slot, mode, values",
    [
        ("instant_comprehensive_set", "platform", "filterable", None),
        ("instant_comprehensive_set", "ad_type", "unknown", set()),
        ("instant_comprehensive_set", "grain", "unknown", set()),
        ("custom_vc_ppm_set", "platform", "fixed", {"amazon_vc"}),
        ("custom_vc_ppm_set", "grain", "fixed", {"month"}),
        ("custom_type_advertising_list", "ad_type", "filterable", {"sp", "sb", "sd"}),
        ("custom_sp_keyword_set", "ad_type", "fixed", {"sp"}),
        ("custom_sp_keyword_set", "grain", "fixed", {"keyword", "search_term"}),
        ("custom_refund_place_set", "ad_type", "unsupported", set()),
    ],
)
def test_profile_slot_modes(rules, card_by_alias, alias, slot, mode, values):
    profile = schema.profile_card(card_by_alias[alias], rules)
    assert profile["slot_modes"][slot] == mode
    if values is None:  # filterable without stated values: every value of the slot
        values = set(rules["slots"][slot])
    assert profile["slots"][slot] == values


def test_profile_shape_covers_every_rule_slot(rules, cards):
    for card in cards:
        profile = schema.profile_card(card, rules)
        assert list(profile) == ["card", "domains", "slots", "slot_modes", "text"]
        assert profile["card"] is card
        assert set(profile["slots"]) == set(profile["slot_modes"]) == set(rules["slots"])
        assert all(isinstance(v, set) for v in profile["slots"].values())
        assert set(profile["slot_modes"].values()) <= {"fixed", "filterable", "unsupported", "unknown"}


def test_profile_domains_come_from_description_and_remarks(rules, card_by_alias):
    profile = schema.profile_card(card_by_alias["instant_comprehensive_set"], rules)
    assert profile["domains"] == {"sales", "orders", "advertising", "inventory", "refunds"}
    assert "即时综合数据集" in profile["text"]


def test_labels(rules):
    assert schema.slot_label("grain") == "数据粒度"
    assert schema.slot_value_label(rules, "platform", "amazon_vc") == "亚马逊VC"
    assert schema.slot_value_label(rules, "ad_type", "sd") == "展示型推广（SD）"


def test_alias_reference_pattern_finds_technical_aliases_in_normal_form():
    text = schema.normalize("对比 Sale_Trend_Set 和order_sale_trend_set2、custom_vc_ppm_set")
    assert schema.ALIAS_REFERENCE_RE.findall(text) == ["sale_trend_set", "custom_vc_ppm_set"]
    assert {"metric_terms", "select_column_terms"} <= set(schema.FIELD_TERM_KEYS)
