import pytest


@pytest.fixture
def rules(bp, monkeypatch):
    # The packaged rules, as the module would read them; each call reads anew.
    state = {"rules": {"metric_terms": []}, "reads": 0}

    def load():
        state["reads"] += 1
        return state["rules"]

    monkeypatch.setattr(bp, "_load_rules_resource", load)
    return state


@pytest.mark.parametrize(
    "metric_terms, question, expected",
    [
        ([], "近7天销售额和销量", ["销量", "销售额"]),  # aliases in table order, not question order
        ([], "最近销售情况怎么样", ["销售情况"]),
        ([], "查看销售数据集", []),
        ([], "订单量", ["单量", "订单量"]),
        (["订单量", "销量"], "订单量和销量", ["订单量", "销量", "单量"]),  # alias already contributed
        (["GMV", "ＲＯＡＳ ", " ", None, 7], "看gmv和roas", ["GMV", "ＲＯＡＳ "]),  # as written in the rules
        (["转化率", "转化率"], "转化率", ["转化率"]),
        (["销售情况"], "销售情况怎么样", ["销售情况", "销售情况"]),  # the broad word is appended regardless
    ],
)
def test_requested_metric_terms(bp, rules, metric_terms, question, expected):
    rules["rules"] = {"metric_terms": metric_terms}
    assert bp._requested_metric_terms(question) == expected


def test_metric_terms_read_the_packaged_rules_on_every_call(bp, rules):
    rules["rules"] = {"domains": {}}  # no metric_terms key: only the aliases
    assert bp._requested_metric_terms("看销量") == ["销量"]
    assert bp._requested_metric_terms("看销量") == ["销量"]
    assert rules["reads"] == 2


def test_a_null_rules_resource_names_no_metric_terms(bp, rules):
    rules["rules"] = None
    assert bp._requested_metric_terms("看gmv和销量") == ["销量"]


def test_metric_terms_of_the_packaged_rules(bp):
    terms = bp._requested_metric_terms("近7天ＡＣＯＳ和广告花费 销售表现")
    assert {"acos", "广告花费"} <= set(terms)  # as the resource writes them
    assert terms[-1] == "销售情况" and terms.count("acos") == 1


def test_rules_errors_reach_the_caller(bp, monkeypatch):
    def broken():
        raise FileNotFoundError("intent_rules.json")

    monkeypatch.setattr(bp, "_load_rules_resource", broken)
    with pytest.raises(FileNotFoundError):
        bp._requested_metric_terms("看销量")


def dim(label, source=None):
    record = {"field_name": "f", "verbose_name": label}
    if source:
        record["selection_source"] = source
    return record


@pytest.mark.parametrize(
    "record, metric_terms, question, kept",
    [
        (dim("销售"), ["销售额"], "近7天销售额", False),
        (dim("销售"), ["销售额"], "各销售近7天销售额", True),  # also occurs on its own
        (dim("销售", "explicit"), ["销售额"], "近7天销售额", True),
        (dim("销售额"), ["销售额"], "近7天销售额", True),  # equal to the term: not swallowed
        (dim("销售"), ["销售情况"], "销售表现", True),  # the broad word is absent from the question
        (dim("销售"), ["销售情况"], "看销量", False),  # no occurrence of its own at all
        (dim("销售"), ["ＧＭＶ", "销售额"], "近7天销售额", False),  # terms compared in normal form
        (dim(""), ["销售额"], "销售额", True),
        (dim("店铺"), [], "店铺", True),
    ],
)
def test_drop_dimensions_swallowed_by_metric_terms(bp, record, metric_terms, question, kept):
    normalized = bp._normalize(question)
    result = bp._drop_dimensions_swallowed_by_metric_terms([record], metric_terms, normalized)
    assert result == ([record] if kept else [])
    if kept:
        assert result[0] is record


def test_swallowed_dimensions_keep_order_and_identity(bp):
    records = [dim("店铺"), dim("销售"), dim("渠道")]
    result = bp._drop_dimensions_swallowed_by_metric_terms(records, ("销售额",), "按店铺和渠道看销售额")
    assert result == [records[0], records[2]] and result[0] is records[0] and result is not records


def test_swallowed_dimensions_need_records_with_lookup(bp):
    with pytest.raises(AttributeError):
        bp._drop_dimensions_swallowed_by_metric_terms(["销售"], ["销售额"], "销售额")


@pytest.mark.parametrize(
    "fields, question, expected",
    [
        ([{"field_name": "order_qty", "verbose_name": "销量"}], "本月各部门订单量",
         [{"requested": "订单量", "field_zh": "销量", "field_name": "order_qty"}]),
        ([{"field_name": "order_qty", "verbose_name": "销量"}], "订单量和销量", []),  # its own label occurs
        ([{"field_name": "order_qty", "verbose_name": "件数"}], "销量和单量",
         [{"requested": "销量", "field_zh": "件数", "field_name": "order_qty"}]),  # equal length: the first
        ([{"field_name": "gross_profit", "verbose_name": "利润"}], "毛利额",
         [{"requested": "毛利额", "field_zh": "利润", "field_name": "gross_profit"}]),
        ([{"field_name": "refund", "verbose_name": "退款"}], "销量", []),  # no stable aliases
        ([{"field_name": "", "verbose_name": "件数"}, {"field_name": "order_qty"}], "销量", []),
        ([{"field_name": "price", "verbose_name": "成交额"}, {"field_name": "order_qty", "verbose_name": "件数"}],
         "销量和销售金额", [{"requested": "销售金额", "field_zh": "成交额", "field_name": "price"},
                      {"requested": "销量", "field_zh": "件数", "field_name": "order_qty"}]),
    ],
)
def test_field_alias_mappings(bp, fields, question, expected):
    result = bp._field_alias_mappings(iter(fields), bp._normalize(question))
    assert result == expected
    assert all(list(m) == ["requested", "field_zh", "field_name"] for m in result)
