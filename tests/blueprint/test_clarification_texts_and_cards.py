import pytest


def candidate(alias, *, category="normal", reasons=None):
    record = {"dataset_alias": alias, "dataset_name": alias, "dataset_category": category, "score": 1.0}
    if reasons is not None:
        record["reasons"] = reasons
    return record


def selection(*candidates):
    return {"planner_status": "clarify_required", "dataset_candidates": list(candidates)}


def test_candidate_reason_labels_is_an_ordered_read_only_table(bp):
    labels = bp.CANDIDATE_REASON_LABELS
    assert isinstance(labels, tuple) and len(labels) == 6
    assert all(isinstance(row, tuple) and len(row) == 2 for row in labels)
    assert [prefix for prefix, _ in labels][:2] == ["default_instant_comprehensive", "explicit_alias"]


@pytest.mark.parametrize(
    "reasons, expected",
    [
        ([], "语义相关"),
        (["explicit_chinese_description"], "中文名称命中"),
        (["explicit_alias"], "技术标识精确命中"),
        (["explicit_name_exact"], "数据集英文名精确命中"),  # a prefix, not the whole code
        (["default_instant_comprehensive"], "未指定数据集时的兼容优先推荐"),
        (["filter:platform"], "筛选条件相关"),
        # the first translatable code decides
        (["text:销售", "domain:ads", "explicit_alias"], "业务域相关"),
        (["component_penalty", "business_hint:x", "field:y", "platform:amazon"], "语义相关"),
        (iter(["domain:sales"]), "业务域相关"),  # any iterable
        ([42, "filter:x"], "筛选条件相关"),  # codes are read in their text form
    ],
)
def test_reason_zh(bp, reasons, expected):
    assert bp._reason_zh(reasons) == expected


def test_clarification_message_of_plain_codes(bp):
    assert bp._clarification_message("time_scope_confirmation", {}, {}) == bp.CLARIFICATION_MESSAGES[
        "time_scope_confirmation"]
    assert bp._clarification_message("no_such_code", {}, {}) == "需要补充查询条件。"
    # the business-dataset split only applies to that code
    assert bp._clarification_message("dataset_selection", selection(candidate("c", category="query_component")),
                                     {}) == bp.CLARIFICATION_MESSAGES["dataset_selection"]


@pytest.mark.parametrize(
    "candidates, names, cause",
    [
        # a component candidate wins over a name conflict
        ([candidate("a"), candidate("b"), candidate("c", category="query_component")],
         {"a": "店铺销售明细", "b": "店铺销售明细"}, "query_component"),
        ([candidate("a"), candidate("b")], {"a": "店铺销售明细", "b": "店铺销售明细 "}, "name_conflict"),
        ([candidate("a"), candidate("b")], {"a": "Ｓales 明细", "b": "sales 明细"}, "name_conflict"),
        ([candidate("a"), candidate("b")], {"a": "店铺销售明细", "b": "广告报表"}, None),
        ([candidate("a"), candidate("b")], {}, None),
        ([candidate("a"), candidate("b")], {"a": "", "b": " "}, None),  # empty names are left out
        ([], {}, None),
    ],
)
def test_business_dataset_is_told_apart_by_cause(bp, candidates, names, cause):
    expected = (bp.BUSINESS_DATASET_MESSAGES[cause] if cause
                else bp.CLARIFICATION_MESSAGES["business_dataset"])
    assert bp._clarification_message("business_dataset", selection(*candidates), names) == expected


def test_business_dataset_with_missing_or_null_candidates(bp):
    general = bp.CLARIFICATION_MESSAGES["business_dataset"]
    assert bp._clarification_message("business_dataset", {}, {}) == general
    assert bp._clarification_message("business_dataset", {"dataset_candidates": None}, {}) == general


def test_candidate_cards_number_same_names_within_the_first_three(bp):
    names = {"a": "店铺销售明细", "b": "广告报表", "c": "店铺销售明细", "d": "店铺销售明细"}
    cards = bp._candidate_cards_zh(
        selection(candidate("a"), candidate("b"), candidate("c"), candidate("d")), names, {}
    )
    assert [card["name_zh"] for card in cards] == [
        "店铺销售明细（同名第 1/2 个）",
        "广告报表",
        "店铺销售明细（同名第 2/2 个）",
    ]


def test_candidate_cards_compare_names_in_normal_form_but_show_them_as_given(bp):
    names = {"a": "Sales 明细", "b": " ＳＡＬＥＳ 明细", "c": "sales 明细"}
    cards = bp._candidate_cards_zh(selection(candidate("a"), candidate("b"), candidate("c")), names, {})
    assert [card["name_zh"] for card in cards] == [
        "Sales 明细（同名第 1/3 个）",
        " ＳＡＬＥＳ 明细（同名第 2/3 个）",
        "sales 明细（同名第 3/3 个）",
    ]


def test_candidate_cards_reason_and_summary(bp):
    cards = bp._candidate_cards_zh(
        selection(
            candidate("a", reasons=["explicit_chinese_description"]),
            candidate("b", reasons=None),
            candidate("n"),  # no Chinese name: no card, not counted
            candidate("c", reasons=[]),
        ),
        {"a": "订单明细", "b": "广告报表", "c": "库存快照", "n": ""},
        {"a": "按订单查看销售", "b": ""},
    )
    assert cards == [
        {"name_zh": "订单明细", "reason_zh": "中文名称命中", "summary_zh": "按订单查看销售"},
        {"name_zh": "广告报表", "reason_zh": "语义相关"},
    ]
    assert list(cards[0]) == ["name_zh", "reason_zh", "summary_zh"]


def test_candidate_cards_alias_is_read_as_text(bp):
    cards = bp._candidate_cards_zh({"dataset_candidates": [{"dataset_alias": 7}, {}]}, {"7": "七号表"}, {})
    assert cards == [{"name_zh": "七号表", "reason_zh": "语义相关"}]


@pytest.mark.parametrize("candidates", [None, [], ()])
def test_candidate_cards_without_candidates(bp, candidates):
    assert bp._candidate_cards_zh({"dataset_candidates": candidates}, {"a": "x"}, {}) == []
    assert bp._candidate_cards_zh({}, {}, {}) == []


def test_candidate_cards_failures_reach_the_caller(bp):
    with pytest.raises(TypeError):
        bp._candidate_cards_zh({"dataset_candidates": 5}, {}, {})  # cannot be sliced
    with pytest.raises(AttributeError):
        bp._candidate_cards_zh({"dataset_candidates": ["a"]}, {}, {})  # not a mapping


def test_candidate_cards_read_the_cap_at_call_time(bp, monkeypatch):
    monkeypatch.setattr(bp, "MAX_CANDIDATE_CARDS", 1)
    names = {"a": "同名表", "b": "同名表"}
    assert bp._candidate_cards_zh(selection(candidate("a"), candidate("b")), names, {}) == [
        {"name_zh": "同名表", "reason_zh": "语义相关"}
    ]
