import copy

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter


class Enum:
    def __init__(self, **answers):
        self.answers = answers
        self.calls = []

    def __call__(self, table_id, field_name, *, limit):
        self.calls.append(field_name)
        answer = self.answers.get(field_name, [])
        if isinstance(answer, BaseException):
            raise answer
        return answer


LABELS = {"dept_name": "部门", "channel_name": "渠道", "country_name": "国家", "brand_name": "品牌",
          "sell_sku": "渠道SKU", "model": "产品型号"}


def planned(*fields, template=True, time_scope=None):
    execution = {
        "user_visible": False,
        "dataset_alias": "sales",
        "table_id": "t_1",
        "filter_components": [
            {"field_name": f, "label_zh": LABELS[f], "component_dataset_alias": f"{f}_c", "component_table_id": f"t_{f}"}
            for f in fields
        ],
    }
    if time_scope is not None:
        execution["time_scope"] = time_scope
    if template:
        execution["query_template"] = {"tableId": "t_1", "dimensions": [], "metrics": [], "filters": [],
                                       "orderBy": None, "limit": None}
        execution["query_template_fill_rules_zh"] = "规则"
    return {
        "contract": "blueprint_model_contract_v2",
        "status": "planned",
        "model_view": {"status": "planned", "next_action": "construct_query"},
        "answer_contract": {"required_disclosures_zh": []},
        "execution_ref": execution,
    }


def asin_adapter(has_asin=True):
    fields = [{"dataset_alias": "sales", "field_name": "asin" if has_asin else "sku"},
              {"dataset_alias": "other", "field_name": "asin"}]
    return MetadataAdapter({"datasets": [{"dataset_alias": "sales", "table_id": "t_1"}], "fields": fields})


class Untouchable:
    def __getattr__(self, name):
        raise AssertionError(f"adapter read: {name}")


@pytest.mark.parametrize("status", ["clarify_required", "blocked", None])
def test_unplanned_contract_is_returned_untouched(bp, status):
    contract = planned("channel_name")
    if status is None:
        del contract["status"]
    else:
        contract["status"] = status
    enum = Enum(channel_name=["栖禾-美国"])
    assert bp._resolve_component_filters(contract, "渠道是栖禾-美国 B0ABCDE123", enum, auto_enum=True,
                                         adapter=Untouchable()) is contract
    assert enum.calls == []
    assert contract["execution_ref"]["query_template"]["filters"] == []
    assert "resolved_component_filters" not in contract["execution_ref"]


def test_one_identifier_is_an_equals_filter(bp):
    contract = bp._resolve_component_filters(planned(), "看B0ABCDE123的流量", None, auto_enum=True,
                                             adapter=asin_adapter())
    execution = contract["execution_ref"]
    assert execution["query_template"]["filters"] == [{"field": "asin", "operator": "=", "value": "B0ABCDE123"}]
    assert execution["resolved_component_filters"] == [
        {"field_name": "asin", "label_zh": "ASIN", "requested_value": "B0ABCDE123", "resolved_value": "B0ABCDE123",
         "match_strategy": "asin_literal_format"}
    ]
    assert contract["model_view"]["component_filter_disclosures_zh"] == ["商品 ID 按原文字面锁定为 B0ABCDE123。"]
    assert contract["status"] == "planned"
    assert "component_filter_state" not in contract["model_view"]


def test_several_identifiers_are_an_in_filter(bp):
    contract = bp._resolve_asin_filter(planned(), "对比B0ABCDE123和b0abcde124", asin_adapter())
    execution = contract["execution_ref"]
    assert execution["query_template"]["filters"] == [
        {"field": "asin", "operator": "in", "value": ["B0ABCDE123", "B0ABCDE124"]}
    ]
    record = execution["resolved_component_filters"][0]
    assert record["requested_value"] == "B0ABCDE123、B0ABCDE124"
    assert record["resolved_value"] == ["B0ABCDE123", "B0ABCDE124"]
    assert contract["model_view"]["component_filter_disclosures_zh"] == [
        "商品 ID 按原文字面锁定为 B0ABCDE123、B0ABCDE124。"
    ]


@pytest.mark.parametrize(
    "contract, adapter",
    [
        (planned(), asin_adapter(has_asin=False)),
        (planned(), None),
        (planned(template=False), asin_adapter()),
        ({"status": "planned", "execution_ref": "x", "model_view": {}}, asin_adapter()),
    ],
    ids=["no asin field", "no adapter", "no template", "no execution_ref"],
)
def test_no_identifier_filter(bp, contract, adapter):
    result = bp._resolve_asin_filter(contract, "看B0ABCDE123的流量", adapter)
    assert result is contract
    assert "component_filter_disclosures_zh" not in contract["model_view"]
    assert "resolved_component_filters" not in str(contract)


@pytest.mark.parametrize(
    "scope, expected",
    [
        ({"start": "2026-07-01", "end": "2026-07-30", "comparison_start": None, "comparison_end": ""},
         {"2026-07-01", "2026-07-30"}),
        ({"start": "2026-07-01", "end": "2026-07-30", "comparison_start": "2025-07-01", "comparison_end": "2025-07-30"},
         {"2026-07-01", "2026-07-30", "2025-07-01", "2025-07-30"}),
        ({}, set()),
        (None, set()),
    ],
)
def test_time_literals(bp, scope, expected):
    contract = planned(time_scope=scope)
    assert bp._time_literals_consumed(contract) == expected
    assert bp._time_literals_consumed({"execution_ref": None}) == set()


def test_window_dates_are_not_read_as_codes(bp):
    scope = {"start": "2026-07-01", "end": "2026-07-30"}
    contract = planned("sell_sku", time_scope=scope)
    enum = Enum(sell_sku=["2026-07-01"])
    bp._resolve_component_filters(contract, "查2026-07-01 至 2026-07-30 的销量", enum, auto_enum=True)
    assert enum.calls == [] and contract["execution_ref"]["query_template"]["filters"] == []


def test_currency_words_are_claimed(bp):
    assert bp._currency_literals_consumed("分别用人民币和加拿大元") == {"人民币", "加拿大元"}
    assert bp._currency_literals_consumed("查销量") == set()


def test_currency_words_are_looked_up_in_both_tables(bp, monkeypatch):
    seen = []

    def spans(query, patterns):
        seen.append(patterns)
        return [(0, 2, "HKD", "港币")]

    monkeypatch.setattr(bp, "_currency_keyword_spans", spans)
    assert bp._currency_literals_consumed("港币") == {"港币"}
    assert seen == [list(bp._CURRENCY_INTENT_PATTERNS) + list(bp._UNSUPPORTED_CURRENCY_PATTERNS)]


def test_a_country_is_not_read_out_of_a_currency_word(bp):
    contract = planned("country_name")
    enum = Enum(country_name=["美国", "日本"])
    bp._resolve_component_filters(contract, "分别用人民币和加拿大元看销量", enum, auto_enum=True)
    assert contract["status"] == "planned"
    assert contract["execution_ref"]["query_template"]["filters"] == []
    assert enum.calls == ["country_name"]


def test_first_block_ends_the_run(bp):
    contract = planned("dept_name", "channel_name", "country_name")
    enum = Enum(dept_name=RuntimeError("broken"), channel_name=["栖禾-美国"], country_name=["美国"])
    bp._resolve_component_filters(contract, "查九部在栖禾-美国和美国的销售额", enum, auto_enum=True)
    assert contract["status"] == "blocked"
    assert enum.calls == ["dept_name"]
    assert "query_template" not in contract["execution_ref"]


def test_labelled_value_is_claimed_before_bare_lookups(bp):
    contract = planned("channel_name", "brand_name")
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"], brand_name=["栖禾", "岚川"])
    bp._resolve_component_filters(contract, "品牌是栖禾的销售额", enum, auto_enum=True)
    assert contract["status"] == "planned"
    assert contract["execution_ref"]["query_template"]["filters"] == [
        {"field": "brand_name", "operator": "=", "value": "栖禾"}
    ]
    assert sorted(enum.calls) == ["brand_name", "channel_name"]


def test_bare_value_is_found_in_the_second_pass(bp):
    contract = planned("channel_name")
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"])
    bp._resolve_component_filters(contract, "查岚川的所有ASIN", enum, auto_enum=True)
    assert contract["execution_ref"]["query_template"]["filters"] == [
        {"field": "channel_name", "operator": "=", "value": "岚川-英国"}
    ]
    assert contract["model_view"]["component_filter_state"] == "resolved"


def test_every_field_is_resolved_in_order_with_one_cache_and_one_consumed_set(bp, monkeypatch):
    calls = []

    def spy(contract, query, spec, enum_fn, *, auto_enum, adapter, enum_cache, labeled_only, consumed):
        calls.append((spec["field_name"], labeled_only, auto_enum, id(enum_cache), id(consumed)))
        return contract

    monkeypatch.setattr(bp, "_resolve_enum_component_filter", spy)
    bp._resolve_component_filters(planned(), "查销量", None, auto_enum="yes")
    fields = [spec["field_name"] for spec in bp._ENUM_COMPONENT_SPECS]
    assert [(c[0], c[1]) for c in calls] == [(f, True) for f in fields] + [(f, False) for f in fields]
    assert {c[2] for c in calls} == {True}
    assert len({c[3] for c in calls}) == 1 and len({c[4] for c in calls}) == 1


def test_a_step_must_hand_back_an_object(bp, monkeypatch):
    monkeypatch.setattr(bp, "_resolve_asin_filter", lambda contract, query, adapter: None)
    with pytest.raises(TypeError):
        bp._resolve_component_filters(planned(), "查销量", None, auto_enum=True)


def test_thousands_of_authorized_values(bp):
    stores = [f"栖禾{i:05d}-美国" for i in range(5000)]
    enum = Enum(channel_name=stores)

    contract = planned("channel_name")
    query = "查栖禾04999-美国、栖禾00007-美国或栖禾02500-美国的销量"
    bp._resolve_component_filters(contract, query, enum, auto_enum=True)
    assert contract["execution_ref"]["query_template"]["filters"] == [
        {"field": "channel_name", "operator": "in", "value": ["栖禾00007-美国", "栖禾02500-美国", "栖禾04999-美国"]}
    ]

    contract = planned("channel_name")
    bp._resolve_component_filters(contract, "渠道是栖禾01234-美国的销量", enum, auto_enum=True)
    assert contract["execution_ref"]["query_template"]["filters"][0]["value"] == "栖禾01234-美国"

    contract = planned("channel_name")
    bp._resolve_component_filters(contract, "渠道是栖禾0123的销量", enum, auto_enum=True)
    block = contract["model_view"]["component_candidates_zh"][0]
    assert block["total"] == 5000
    assert block["values_zh"] == [f"栖禾{i:05d}-美国" for i in range(1230, 1240)] + stores[:20]
    assert enum.calls == ["channel_name"] * 3  # once per run


class NegatedSpans:
    """A time_scope whose negated stretches are given."""

    def __init__(self, spans):
        self.spans = spans

    def negated_spans(self, text):
        return self.spans


@pytest.mark.parametrize(
    "spans, written",
    [
        ([], ("in", ["B0ABCDE123", "B0ABCDE124"])),
        ([(None, 10)], ("=", "B0ABCDE124")),
        ([(-10, None)], ("=", "B0ABCDE123")),
        ([(3, 10), (0, 5)], ("=", "B0ABCDE124")),
        ([(5, 2)], ("in", ["B0ABCDE123", "B0ABCDE124"])),
        ([(0, 100)], None),
    ],
)
def test_negated_stretches_are_read_as_slices_and_hidden(bp, monkeypatch, spans, written):
    monkeypatch.setattr(bp, "time_scope", NegatedSpans(spans))
    contract = bp._resolve_component_filters(planned(), "B0ABCDE123 B0ABCDE124", None, auto_enum=True,
                                             adapter=asin_adapter())
    if written is not None:
        assert contract["status"] == "planned"
        assert contract["execution_ref"]["query_template"]["filters"] == [
            {"field": "asin", "operator": written[0], "value": written[1]}
        ]
        return
    view = contract["model_view"]
    assert (contract["status"], view["clarification_reason_codes"]) == (
        "clarify_required", ["component_filter_exclusion_unsupported"])
    assert view["clarification_messages_zh"] == [
        "问题要求排除ASIN“B0ABCDE123、B0ABCDE124”；当前只能按授权取值等值筛选、无法按排除条件查询，"
        "已阻止扩大为全范围查询；请改为指定要查询的ASIN取值。"
    ]
    assert "component_candidates_zh" not in view
    assert "resolved_component_filters" not in contract["execution_ref"]


def test_an_exclusion_of_a_field_without_component_or_already_pinned_asks_nothing(bp):
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"], country_name=["美国", "英国"])
    contract = planned("country_name")
    bp._resolve_component_filters(contract, "除了栖禾-美国以外，只看英国的销量", enum, auto_enum=True)
    assert contract["status"] == "planned"
    assert contract["execution_ref"]["query_template"]["filters"] == [
        {"field": "country_name", "operator": "=", "value": "英国"}
    ]


@pytest.mark.parametrize(
    "query, label, value",
    [
        ("除了栖禾-美国仓以外的销量", "渠道", "栖禾-美国仓"),
        ("不要栖禾-美国和岚川-英国的销量", "渠道", "栖禾-美国、岚川-英国"),
        # a country inside a currency word is no country
        ("不要加拿大元计价的销量", None, None),
        ("不要加拿大的销量", "国家", "加拿大"),
    ],
)
def test_the_first_excluded_value_is_quoted(bp, query, label, value):
    enum = Enum(channel_name=["栖禾-美国", "栖禾-美国仓", "岚川-英国"], country_name=["美国", "加拿大"])
    contract = bp._resolve_component_filters(planned("channel_name", "country_name"), query, enum, auto_enum=True)
    if label is None:
        assert contract["status"] == "planned"
        return
    assert contract["model_view"]["clarification_messages_zh"] == [
        f"问题要求排除{label}“{value}”；当前只能按授权取值等值筛选、无法按排除条件查询，已阻止扩大为全范围查询；"
        f"请改为指定要查询的{label}取值。"
    ]


def test_every_field_an_exclusion_names_is_quoted_in_one_message(bp):
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"], country_name=["美国", "加拿大"])
    contract = bp._resolve_component_filters(planned("channel_name", "country_name"), "不要岚川-英国和加拿大的销量",
                                             enum, auto_enum=True)
    view = contract["model_view"]
    assert view["clarification_reason_codes"] == ["component_filter_exclusion_unsupported"]
    assert view["clarification_messages_zh"] == [
        "问题要求排除渠道“岚川-英国”、国家“加拿大”；当前只能按授权取值等值筛选、无法按排除条件查询，"
        "已阻止扩大为全范围查询；请改为指定要查询的渠道、国家取值。"
    ]
    assert [block["field_zh"] for block in view["component_candidates_zh"]] == ["渠道", "国家"]


def account_adapter():
    """The chosen dataset (sales) filters on countries only; another one names the account's channel component."""
    rows = [("sales", "country_name", "country_name_c"), ("other", "channel_name", "channel_name_c")]
    return MetadataAdapter({
        "datasets": [{"dataset_alias": alias, "table_id": f"t_{alias}"}
                     for alias in ("sales", "other", "country_name_c", "channel_name_c")],
        "select_columns": [{"current_dataset_alias": dataset, "column_name": field, "component_dataset_alias": component}
                           for dataset, field, component in rows],
    })


@pytest.mark.parametrize("query, named", [
    ("查栖禾-美国的销量", "渠道“栖禾-美国”"),
    ("查栖禾-美国和美国的销量", "渠道“栖禾-美国”"),
    ("查部门是九部、栖禾-美国的销量", "部门“九部”、渠道“栖禾-美国”"),
])
def test_values_of_fields_the_dataset_cannot_filter_are_asked_about(bp, query, named):
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"], country_name=["美国", "英国"])
    contract = bp._resolve_component_filters(planned("country_name"), query, enum, auto_enum=True,
                                             adapter=account_adapter())
    view = contract["model_view"]
    assert view["clarification_reason_codes"] == ["component_filter_field_not_in_dataset"]
    assert view["clarification_messages_zh"][0].startswith(f"问题指定了{named}，但当前数据集")
    assert enum.calls.count("channel_name") <= 1


def test_a_dataset_lacking_a_field_asks_nothing_when_none_of_its_values_is_written(bp):
    enum = Enum(channel_name=["栖禾-美国", "岚川-英国"], country_name=["美国", "英国"])
    contract = bp._resolve_component_filters(planned("country_name"), "查英国的销量", enum, auto_enum=True,
                                             adapter=account_adapter())
    assert contract["status"] == "planned"
    assert contract["execution_ref"]["query_template"]["filters"] == [
        {"field": "country_name", "operator": "=", "value": "英国"}]


def test_a_value_a_step_left_unplaced_is_asked_about_after_both_passes(bp, monkeypatch):
    own = bp._resolve_enum_component_filter

    def forgetful(contract, query, spec, enum_fn, **options):
        # reads and enumerates as the step does, and places nothing
        own(copy.deepcopy(contract), query, spec, enum_fn, **{**options, "consumed": set(options["consumed"])})
        return contract

    monkeypatch.setattr(bp, "_resolve_enum_component_filter", forgetful)
    contract = bp._resolve_component_filters(planned("country_name"), "查英国的销量", Enum(country_name=["美国", "英国"]),
                                             auto_enum=True)
    view = contract["model_view"]
    assert (contract["status"], view["clarification_reason_codes"]) == (
        "clarify_required", ["component_filter_value_unplaced"])
    assert view["clarification_messages_zh"][0].startswith("问题中写了国家“英国”")
    assert view["component_candidates_zh"][0]["values_zh"] == ["美国", "英国"]
    assert "query_template" not in contract["execution_ref"]


@pytest.mark.parametrize("query, grouped, told", [
    ("查卖出一部以上的店铺", False, "问题中的“一部”是数量，不是部门“一部”，本次未按它筛选。"),
    ("查销量为1部的ASIN", False, "问题中的“1部”是数量，不是部门“一部”，本次未按它筛选。"),
    ("查销量高于一部的部门", True, "问题中的部门“一部”是比较的基准，本次列出全部部门，未按它筛选。"),
    # the department after 高于 with one before it is the one compared with: both are pinned
    ("查一部销量高于二部吗", False, None),
])
def test_a_held_department_written_as_a_count_or_a_threshold_is_disclosed(bp, query, grouped, told):
    contract = planned("dept_name")
    if grouped:
        contract["execution_ref"]["query_template"]["dimensions"] = [{"field": "dept_name"}]
    bp._resolve_component_filters(contract, query, Enum(dept_name=["一部", "二部"]), auto_enum=True)
    assert contract["status"] == "planned"
    if told is None:
        assert contract["execution_ref"]["query_template"]["filters"] == [
            {"field": "dept_name", "operator": "in", "value": ["一部", "二部"]}]
        assert contract["answer_contract"]["required_disclosures_zh"] == []
        return
    assert contract["answer_contract"]["required_disclosures_zh"] == [told]


@pytest.mark.parametrize("query, fields, pinned", [
    ("查栖禾-美国的销量", ("channel_name", "country_name"), [("channel_name", "栖禾-美国")]),  # 美国 inside the channel
    ("查美国和英国的销量，不要英国", ("country_name",), [("country_name", "美国")]),
    ("查一部分店铺的销量", ("dept_name",), []),
    ("分别用人民币和加拿大元看销量", ("country_name",), []),
])
def test_values_placed_or_held_inside_others_are_left_alone(bp, query, fields, pinned):
    enum = Enum(channel_name=["栖禾-美国"], country_name=["美国", "英国", "加拿大"], dept_name=["一部"])
    contract = bp._resolve_component_filters(planned(*fields), query, enum, auto_enum=True)
    assert contract["status"] == "planned"
    assert [(f["field"], f["value"]) for f in contract["execution_ref"]["query_template"]["filters"]] == pinned
    assert contract["answer_contract"]["required_disclosures_zh"] == []


@pytest.mark.parametrize("query, reason, named", [
    ("查公司SKU ABC12345的销量", "component_filter_field_not_in_dataset", "公司SKU“ABC12345”"),
    ("查渠道SKU：QH-001的销量", "component_filter_field_not_in_dataset", "渠道SKU“QH-001”"),
    ("查物控编码 12.3456的销量", "component_filter_field_not_in_dataset", "物控编码“12.3456”"),
    ("查渠道 QH-01的销量", "component_filter_value_unplaced", "渠道“QH-01”"),
    # a Latin name right after a label word, or right before one that ends a name
    ("查品牌 Acme的销量", "component_filter_field_not_in_dataset", "品牌“Acme”"),
    ("查Acme品牌的销量", "component_filter_field_not_in_dataset", "品牌“Acme”"),
    ("查渠道Acme的销量", "component_filter_value_unplaced", "渠道“Acme”"),
    # none: a rank word, a number alone, a name that goes on, a label word that groups;
    # 销售 before a code or a name sells it
    ("查品牌 TOP3的销量", None, None),
    ("查公司SKU ABCDEF的销量", None, None),  # capitals alone: an abbreviation, not a name
    ("查渠道CPC的环比", None, None),
    ("查Walmart渠道的销量", None, None),
    ("查Acme渠道是栖禾-美国的销量", None, None),
    ("查品牌Acme系列的销量", None, None),
    ("查各品牌Acme的销量", None, None),
    ("查销售 Acme的销量", None, None),
    ("查国家 TOP3的销量", None, None),
    ("查国家 10的销量", None, None),
    ("查销售 A100的销量", None, None),
    ("查ABC12345的销量", None, None),
])
def test_a_code_written_after_a_label_word_is_never_dropped(bp, query, reason, named):
    contract = bp._resolve_component_filters(planned("channel_name"), query, Enum(channel_name=["栖禾-美国"]),
                                             auto_enum=True)
    view = contract["model_view"]
    if reason is None:
        assert contract["status"] == "planned"
        return
    assert view["clarification_reason_codes"] == [reason]
    assert named in view["clarification_messages_zh"][0]
