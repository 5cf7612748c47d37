import copy

import pytest


def field(label, name=None, source=None):
    record = {"field_name": f"f_{label}" if name is None else name, "verbose_name": label}
    if source is not None:
        record["selection_source"] = source
    return record


def guidance(dimensions=(), metrics=()):
    return {"field_guidance": {"dimensions": list(dimensions), "metrics": list(metrics)}}


def authorized(dimensions=(), metrics=()):
    return {"dimensions": list(dimensions), "metrics": list(metrics)}


def labels(records):
    return [r["verbose_name"] for r in records]


def select(bp, g, question, auth=None):
    result = bp._selected_fields(g, question, authorized() if auth is None else auth)
    assert isinstance(result, tuple) and len(result) == 4
    return result


def test_authorized_label_fallback_recovers_a_metric_the_guidance_cut(bp):
    shop = field("店铺")
    refund = {"field_name": "refund_amount", "selection_source": "x", "verbose_name": "退款金额", "is_formula": False}
    auth = authorized(metrics=[field("销量"), refund])
    before = copy.deepcopy(auth)
    dims, mets, rec_dims, rec_mets = select(bp, guidance([shop], [field("毛利")]), "按店铺看退款金额", auth)
    assert dims == [shop] and dims[0] is shop
    assert mets == [{**refund, "selection_source": "authorized_query_label"}]
    assert list(mets[0]) == list(refund)  # the key keeps its place
    assert mets[0] is not refund and auth == before
    assert rec_dims == [] and rec_mets == []


def test_fallback_copies_append_the_source_when_absent(bp):
    dims, *_ = select(bp, guidance(), "按店铺看", authorized([field("店铺")]))
    assert list(dims[0]) == ["field_name", "verbose_name", "selection_source"]
    assert dims[0]["selection_source"] == "authorized_query_label"


@pytest.mark.parametrize(
    "guided, question, auth_dims, auth_mets, expected_dims, expected_mets",
    [
        # an explicit metric the question lacks blocks the fallback and comes first
        ([], "看退款金额和销量", [], [field("销量")], [], None),
        # only inside a negated stretch: no hit
        ([], "不加日期筛选 看销量", [field("日期")], [], [], ["销量"]),
        # broad sales wording is not the sales-person dimension
        ([], "上周销售情况怎么样 销量", [field("销售")], [], [], ["销量"]),
        # two authorized records of one label: the first stays
        ([], "按店铺看销量", [field("店铺", "a"), field("店铺", "b")], [], ["店铺"], ["销量"]),
        # the fallback list follows the question
        ([], "按渠道和店铺看销量", [field("店铺"), field("渠道")], [], ["渠道", "店铺"], ["销量"]),
    ],
)
def test_fallback_cases(bp, guided, question, auth_dims, auth_mets, expected_dims, expected_mets):
    metrics = [field("毛利", source="explicit"), field("退款金额")] if expected_mets is None else [field("销量")]
    dims, mets, _, _ = select(bp, guidance(guided, metrics), question, authorized(auth_dims, auth_mets))
    assert labels(dims) == expected_dims
    assert labels(mets) == (["毛利", "退款金额"] if expected_mets is None else expected_mets)


def test_fallback_dimensions_keep_only_their_first_record(bp):
    dims, *_ = select(bp, guidance(metrics=[field("销量")]), "按店铺看销量",
                      authorized([field("店铺", "a"), field("店铺", "b")]))
    assert [d["field_name"] for d in dims] == ["a"]


def test_recommendations_when_nothing_is_named(bp):
    g = guidance([field("店铺"), field("渠道"), field("国家"), field("品牌")], [field("销量"), field("毛利")])
    before = copy.deepcopy(g)
    dims, mets, rec_dims, rec_mets = select(bp, g, "看看数据")
    assert dims == [] and mets == []
    assert labels(rec_dims) == ["店铺", "渠道", "国家"] and labels(rec_mets) == ["销量", "毛利"]
    assert all(r["selection_source"] == "recommended" for r in rec_dims + rec_mets)
    assert g == before


def test_recommendations_take_three_entries_before_dropping_non_records(bp):
    g = guidance(["x", field("店铺"), None, field("渠道")])
    assert labels(select(bp, g, "看看数据")[2]) == ["店铺"]


def test_recommendations_read_the_cap_at_call_time(bp, monkeypatch):
    monkeypatch.setattr(bp, "MAX_RECOMMENDED_FIELDS", 1)
    g = guidance([field("店铺"), field("渠道")], [field("销量"), field("毛利")])
    assert [labels(x) for x in select(bp, g, "看看数据")[2:]] == [["店铺"], ["销量"]]


def test_no_recommendations_once_a_metric_is_named(bp):
    g = guidance([field("店铺")], [field("销量")])
    assert select(bp, g, "看销量")[2:] == ([], [])


@pytest.mark.parametrize(
    "dims, mets, question, expected_dims, expected_mets",
    [
        ([], [field("广告费"), field("销量")], "销量和广告费", [], ["销量", "广告费"]),
        # one phrase is never both kinds: equal labels leave the metric
        ([field("广告费", "ad_dim")], [field("广告费")], "看广告费", [], ["广告费"]),
        ([field("广告费", "ad_dim", "explicit")], [field("广告费")], "看广告费", ["广告费"], ["广告费"]),
        ([field("广告费", "ad_dim")], [field("广告费", source="explicit")], "看广告费", ["广告费"], ["广告费"]),
        # 销售 of 销售额 is metric wording unless the question asks for the sales person
        ([field("销售")], [field("销售额")], "看销售额", [], ["销售额"]),
        ([field("销售")], [field("销售额")], "按销售看销售额", ["销售"], ["销售额"]),
        # a strictly longer dimension label swallows a metric; an equal one does not
        ([field("花费类型")], [field("花费")], "按花费类型看花费", ["花费类型"], []),
        ([field("花费", "cost_dim")], [field("花费")], "看花费", [], ["花费"]),
        # explicit and alias records the question lacks sort first
        ([field("渠道"), field("品牌", source="semantic_alias")], [field("销量")], "按渠道看销量", ["品牌", "渠道"], ["销量"]),
    ],
)
def test_selection_order_and_swallowing(bp, dims, mets, question, expected_dims, expected_mets):
    result = select(bp, guidance(dims, mets), question)
    assert (labels(result[0]), labels(result[1])) == (expected_dims, expected_mets)


def test_a_dimension_dropped_for_a_metric_swallows_nothing(bp):
    # 广告费 goes for the equal metric label, so it cannot swallow the metric 广告
    g = guidance([field("广告费", "ad_dim")], [field("广告费"), field("广告")])
    assert select(bp, g, "看广告费和广告")[:2] == ([], [field("广告费"), field("广告")])


@pytest.mark.parametrize("auth", [{}, authorized()])
@pytest.mark.parametrize("g", [{}, {"field_guidance": None}])
def test_empty_inputs_give_four_empty_lists(bp, g, auth):
    assert bp._selected_fields(g, "按店铺看销量", auth) == ([], [], [], [])


@pytest.mark.parametrize("entry, error", [("店铺", TypeError), (["店铺"], TypeError), (None, AttributeError)])
def test_authorized_entries_must_be_records_when_searched(bp, entry, error):
    auth = authorized([entry], [entry])
    with pytest.raises(error):
        bp._selected_fields(guidance(), "按店铺看", auth)
    # not searched: the guidance already named fields of both kinds
    g = guidance([field("店铺")], [field("销量")])
    assert labels(bp._selected_fields(g, "按店铺看销量", auth)[0]) == ["店铺"]


def test_selection_on_the_sample_account(bp, adapter):
    question = "按店铺看上周销售额和广告花费，不要部门"
    g = bp.dataset_guidance.build_guidance(adapter, "instant_comprehensive_set", query=question, requested_fields=())
    dims, mets, rec_dims, rec_mets = select(bp, g, question)
    # 销售 occurs only as part of the metric 销售额; 部门 only inside a negation
    assert labels(dims) == ["店铺"] and labels(mets) == ["销售额", "广告花费"]
    assert rec_dims == rec_mets == []
    assert [f["field_name"] for f in bp._execution_fields(dims + mets)] == ["store_name", "price", "advertising_fee"]
