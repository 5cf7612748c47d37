import pytest

from vexlor.auth.exceptions import NotAuthenticatedError, TokenFetchError
from vexlor.query.services.planner import blueprint

CHANNEL_VALUES = ["栖禾-美国", "栖禾-加拿大", "岚川-英国"]


SPEC = {spec["field_name"]: spec for spec in blueprint._ENUM_COMPONENT_SPECS}


class Enum:
    """Spy enumeration callback: values (or an error) per field name; every call recorded."""

    def __init__(self, **answers):
        self.answers = answers
        self.calls = []

    def __call__(self, table_id, field_name, *, limit):
        self.calls.append((table_id, field_name))
        answer = self.answers.get(field_name, [])
        if isinstance(answer, BaseException):
            raise answer
        return answer

    def fields(self):
        return [field for _, field in self.calls]


def component(field, label):
    return {"field_name": field, "label_zh": label, "component_dataset_alias": f"{field}_component",
            "component_table_id": f"t_{field}"}


def planned(*fields):
    return {
        "contract": "blueprint_model_contract_v2",
        "status": "planned",
        "model_view": {"status": "planned", "next_action": "construct_query", "clarification_reason_codes": [],
                       "clarification_messages_zh": []},
        "answer_contract": {"required_disclosures_zh": []},
        "execution_ref": {
            "user_visible": False,
            "dataset_alias": "sales",
            "filter_components": [component(f, SPEC[f]["label_zh"]) for f in fields],
            "query_template": {"tableId": "t_1", "dimensions": [], "metrics": [], "filters": []},
            "query_template_fill_rules_zh": "规则",
        },
    }


def resolve(bp, contract, query, field, enum_fn, *, auto_enum=True, labeled_only=False, cache=None, consumed=None):
    return bp._resolve_enum_component_filter(
        contract, query, SPEC[field], enum_fn, auto_enum=auto_enum, adapter=None,
        enum_cache={} if cache is None else cache, labeled_only=labeled_only, consumed=consumed,
    )


def filters_of(contract):
    return contract["execution_ref"]["query_template"]["filters"]


def assert_withdrawn(contract, status, state, next_action):
    assert contract["status"] == status
    assert contract["model_view"]["component_filter_state"] == state
    assert contract["model_view"]["next_action"] == next_action
    assert "query_template" not in contract["execution_ref"]
    assert "query_template_fill_rules_zh" not in contract["execution_ref"]


def test_labelled_value_is_pinned_and_claimed(bp):
    contract, enum, consumed = planned("channel_name"), Enum(channel_name=CHANNEL_VALUES), set()
    result = resolve(bp, contract, "渠道是栖禾-美国的销售额", "channel_name", enum, labeled_only=True, consumed=consumed)
    assert result is contract
    assert filters_of(contract) == [{"field": "channel_name", "operator": "=", "value": "栖禾-美国"}]
    record = contract["execution_ref"]["resolved_component_filters"][0]
    assert (record["requested_value"], record["resolved_value"]) == ("栖禾-美国", "栖禾-美国")
    assert consumed == {"栖禾-美国"}
    assert enum.calls == [("t_channel_name", "channel_name")]  # no cross-field check for a labelled value


def test_value_is_pinned_as_the_enumeration_spells_it(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾-us 的数据", "channel_name", Enum(channel_name=[" 栖禾-US "]))
    assert filters_of(contract)[0]["value"] == "栖禾-US"
    assert contract["execution_ref"]["resolved_component_filters"][0]["requested_value"] == "栖禾-us"


@pytest.mark.parametrize(
    "contract",
    [{"status": "planned", "execution_ref": None}, {"status": "planned", "execution_ref": []}, {"status": "planned"}],
)
def test_contract_without_execution_ref_is_unchanged(bp, contract):
    enum = Enum(channel_name=CHANNEL_VALUES)
    before = dict(contract)
    assert resolve(bp, contract, "渠道是栖禾-美国", "channel_name", enum) is contract
    assert contract == before and enum.calls == []


def test_field_written_in_the_first_pass_is_left_alone(bp):
    contract, enum, cache = planned("channel_name"), Enum(channel_name=CHANNEL_VALUES), {}
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", enum, labeled_only=True, cache=cache)
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", enum, cache=cache)
    assert len(filters_of(contract)) == 1
    assert len(enum.calls) == 1


def test_bare_value_waits_for_the_second_pass(bp):
    contract, enum = planned("channel_name"), Enum(channel_name=CHANNEL_VALUES)
    resolve(bp, contract, "查岚川-英国的销售额", "channel_name", enum, labeled_only=True)
    assert enum.calls == [] and filters_of(contract) == []
    resolve(bp, contract, "查岚川-英国的销售额", "channel_name", enum)
    assert filters_of(contract) == [{"field": "channel_name", "operator": "=", "value": "岚川-英国"}]


def test_code_field_without_a_value_enumerates_nothing(bp):
    contract, enum = planned("model"), Enum(model=["QX-88"])
    assert resolve(bp, contract, "查全部型号的销量", "model", enum) is contract
    assert enum.calls == [] and "component_filter_state" not in contract["model_view"]


def test_field_without_component_asks_about_its_labelled_value_without_enumerating(bp):
    contract, enum = planned(), Enum(channel_name=CHANNEL_VALUES)
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", enum)
    assert enum.calls == [] and contract["status"] == "clarify_required"
    assert contract["model_view"]["clarification_reason_codes"] == ["component_filter_field_not_in_dataset"]
    assert "渠道“栖禾-美国”" in contract["model_view"]["clarification_messages_zh"][0]


def test_field_without_component_and_no_account_component_leaves_a_bare_value(bp):
    # without the metadata there is no enumeration of the field to read a bare value by
    contract, enum = planned(), Enum(channel_name=CHANNEL_VALUES)
    resolve(bp, contract, "栖禾-美国的销售额", "channel_name", enum)
    assert enum.calls == [] and contract["status"] == "planned"


def test_switched_off_enumeration_blocks_a_named_value(bp):
    contract, enum = planned("channel_name"), Enum(channel_name=CHANNEL_VALUES)
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", enum, auto_enum=False)
    assert_withdrawn(contract, "blocked", "enum_unavailable", "retry_component_permission_enum")
    assert contract["model_view"]["clarification_messages_zh"] == [
        "当前未能枚举渠道“栖禾-美国”的授权原值，已阻止扩大为全范围查询；请原样重试一次。"
    ]
    assert "component_candidates_zh" not in contract["model_view"]
    assert contract["model_view"]["clarification_reason_codes"] == []

    unnamed = planned("channel_name")
    assert resolve(bp, unnamed, "查销售额", "channel_name", enum, auto_enum=False) is unnamed
    assert unnamed["status"] == "planned" and enum.calls == []


def test_empty_enumeration_blocks_a_named_value_only(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", Enum(channel_name=[]))
    assert_withdrawn(contract, "blocked", "enum_unavailable", "retry_component_permission_enum")
    unnamed = planned("channel_name")
    resolve(bp, unnamed, "查销售额", "channel_name", Enum(channel_name=[]))
    assert unnamed["status"] == "planned"


@pytest.mark.parametrize("error", [TokenFetchError("token: expired"), NotAuthenticatedError("no login")])
def test_expired_login_blocks_for_reauthentication(bp, error):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", Enum(channel_name=error))
    assert_withdrawn(contract, "blocked", "auth_required", "reauthenticate")
    summary = f"{type(error).__name__}: {error}"
    assert contract["model_view"]["clarification_messages_zh"] == [
        f"渠道“栖禾-美国”的授权枚举因登录态失效未能完成（{summary}）；"
        "这不是数据集或数据权限问题，重新登录后重试即可恢复。已阻止扩大为全范围查询。"
    ]


def test_failed_enumeration_blocks_even_without_a_named_value(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "查销售额", "channel_name", Enum(channel_name=RuntimeError("bad component")))
    assert_withdrawn(contract, "blocked", "enum_failed", "report_component_enum_defect")
    assert contract["model_view"]["clarification_messages_zh"] == [
        "渠道的授权枚举调用失败（RuntimeError: bad component），重试无效——通常是该筛选组件的元数据配置异常，"
        "请提交反馈由平台侧核查；已阻止扩大为全范围查询。"
    ]


def test_failed_department_enumeration_is_only_disclosed_when_none_is_named(bp):
    contract = planned("dept_name")
    enum = Enum(dept_name=TimeoutError("timed out"))
    assert resolve(bp, contract, "查销售额", "dept_name", enum, labeled_only=True) is contract
    assert enum.calls == []  # the first pass asks nothing when no department is named
    resolve(bp, contract, "查销售额", "dept_name", enum)
    assert contract["status"] == "planned" and "query_template" in contract["execution_ref"]
    assert "component_filter_state" not in contract["model_view"]
    assert contract["answer_contract"]["required_disclosures_zh"] == [
        "部门筛选组件本次不可用（TimeoutError: timed out），原文未识别到部门值，因此本次查询未施加部门筛选。"
    ]

    named = planned("dept_name")
    resolve(bp, named, "查九部的销售额", "dept_name", enum, labeled_only=True)
    assert_withdrawn(named, "blocked", "enum_failed", "report_component_enum_defect")


def test_department_compares_in_its_own_normal_form(bp):
    contract, consumed = planned("dept_name"), set()
    resolve(bp, contract, "查九部的销售额", "dept_name", Enum(dept_name=["8部", "9部"]), labeled_only=True,
            consumed=consumed)
    assert filters_of(contract) == [{"field": "dept_name", "operator": "=", "value": "9部"}]
    assert consumed == {"九部", "9部"}  # claimed in the component normal form


def test_named_value_inside_ten_authorized_values(bp):
    near = [f"栖禾-{i}店" for i in range(10)]
    values = ["岚川-英国"] + near[:5] + ["岚川-德国"] + near[5:]
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾的数据", "channel_name", Enum(channel_name=values))
    assert_withdrawn(contract, "clarify_required", "clarify_required", "ask_user_for_component_filter")
    hint = "、".join(f"“{v}”" for v in near[:8])
    assert contract["model_view"]["clarification_messages_zh"] == [
        f"渠道“栖禾”没有唯一完整等值的授权成员，当前账号可见的近似成员：{hint}；请指定当前账号可见的准确渠道名称。"
    ]
    assert contract["model_view"]["clarification_reason_codes"] == ["component_filter_value_unmatched"]
    assert contract["model_view"]["component_candidates_zh"] == [
        {"field_zh": "渠道", "values_zh": near + ["岚川-英国", "岚川-德国"], "total": 12}
    ]


def test_named_value_near_nothing(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是长风-日本的数据", "channel_name", Enum(channel_name=CHANNEL_VALUES))
    assert contract["model_view"]["clarification_messages_zh"] == [
        "渠道“长风-日本”没有唯一完整等值的授权成员，请指定当前账号可见的准确渠道名称。"
    ]
    assert contract["model_view"]["component_candidates_zh"][0]["values_zh"] == CHANNEL_VALUES


def test_two_authorized_values_of_one_normal_form_are_ambiguous(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾-US", "channel_name", Enum(channel_name=["栖禾-US", "栖禾-us", "岚川-英国"]))
    assert contract["model_view"]["clarification_messages_zh"] == [
        "渠道“栖禾-US”没有唯一完整等值的授权成员，当前账号可见的近似成员：“栖禾-US”、“栖禾-us”；"
        "请指定当前账号可见的准确渠道名称。"
    ]


def test_labelled_list_of_authorized_values(bp):
    contract, consumed = planned("channel_name"), set()
    resolve(bp, contract, "渠道为栖禾-美国、栖禾-加拿大中任意一个", "channel_name", Enum(channel_name=CHANNEL_VALUES),
            labeled_only=True, consumed=consumed)
    assert filters_of(contract) == [
        {"field": "channel_name", "operator": "in", "value": ["栖禾-美国", "栖禾-加拿大"]}
    ]
    assert contract["execution_ref"]["resolved_component_filters"][0]["requested_value"] == "栖禾-美国、栖禾-加拿大"
    assert consumed == {"栖禾-美国、栖禾-加拿大", "栖禾-美国", "栖禾-加拿大"}


def test_labelled_list_of_unauthorized_values(bp):
    contract = planned("channel_name")
    values = ["岚川-英国", "岚川-德国"]
    resolve(bp, contract, "渠道为栖禾-美国、栖禾-加拿大中任意一个", "channel_name", Enum(channel_name=values))
    assert_withdrawn(contract, "clarify_required", "clarify_required", "ask_user_for_component_filter")
    assert contract["model_view"]["clarification_messages_zh"] == [
        "识别到渠道“栖禾-美国”等表述，但均不在当前账号授权范围内，已阻止扩大为全范围查询；"
        "请改用当前账号可见的渠道取值，或确认是否需要该筛选。"
    ]
    assert contract["model_view"]["clarification_reason_codes"] == ["component_filter_unauthorized"]
    assert contract["model_view"]["component_candidates_zh"] == [{"field_zh": "渠道", "values_zh": values, "total": 2}]


def test_bare_head_with_one_authorized_value_is_pinned_as_a_head_match(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "查栖禾的销售额", "channel_name", Enum(channel_name=["栖禾-美国", "岚川-英国"]))
    record = contract["execution_ref"]["resolved_component_filters"][0]
    assert (record["requested_value"], record["resolved_value"]) == ("栖禾-美国", "栖禾-美国")
    assert record["match_strategy"] == "unique_head"
    assert contract["model_view"]["component_filter_disclosures_zh"] == [
        "渠道按问题中的“栖禾”在当前账号授权枚举中唯一前缀匹配为“栖禾-美国”（非完整等值匹配）。"
    ]


def test_bare_head_of_several_values_asks(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "查栖禾的销售额", "channel_name", Enum(channel_name=["岚川-英国"] + CHANNEL_VALUES[:2]))
    assert contract["model_view"]["clarification_messages_zh"] == [
        "渠道“栖禾”没有唯一完整等值的授权成员，当前账号可见的近似成员：“栖禾-美国”、“栖禾-加拿大”；"
        "请指定当前账号可见的准确渠道名称。"
    ]
    assert contract["model_view"]["component_candidates_zh"][0]["values_zh"] == ["栖禾-美国", "栖禾-加拿大", "岚川-英国"]


def test_several_whole_values_are_written_in_authorized_order(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "查栖禾-加拿大和栖禾-美国的销售额", "channel_name", Enum(channel_name=CHANNEL_VALUES))
    assert filters_of(contract)[0] == {"field": "channel_name", "operator": "in", "value": ["栖禾-美国", "栖禾-加拿大"]}
    assert contract["execution_ref"]["resolved_component_filters"][0]["requested_value"] == "栖禾-美国、栖禾-加拿大"


@pytest.mark.parametrize(
    "query, written",
    [
        # 栖禾-美国 is written only inside 栖禾-美国仓
        ("渠道是栖禾-美国仓和岚川-英国", ["栖禾-美国仓", "岚川-英国"]),
        ("渠道是栖禾-美国和栖禾-美国仓", ["栖禾-美国", "栖禾-美国仓"]),
        ("渠道是栖禾-美国仓", "栖禾-美国仓"),
        # bare values too: none is taken out of a longer one
        ("查栖禾-美国仓、岚川-英国仓", ["栖禾-美国仓", "岚川-英国仓"]),
        ("查栖禾-美国仓", "栖禾-美国仓"),
    ],
)
def test_values_written_whole_beside_a_named_one(bp, query, written):
    values = ["栖禾-美国", "栖禾-美国仓", "岚川-英国", "岚川-英国仓"]
    contract, consumed = planned("channel_name"), set()
    resolve(bp, contract, query, "channel_name", Enum(channel_name=values), consumed=consumed)
    operator = "in" if isinstance(written, list) else "="
    assert filters_of(contract) == [{"field": "channel_name", "operator": operator, "value": written}]
    assert all(v in consumed for v in (written if isinstance(written, list) else [written]))


def test_common_country_outside_the_authorization(bp):
    contract = planned("country_name")
    resolve(bp, contract, "查加拿大的销量", "country_name", Enum(country_name=["美国", "英国"]))
    assert contract["model_view"]["clarification_messages_zh"] == [
        "识别到国家“加拿大”等表述，但均不在当前账号授权范围内，已阻止扩大为全范围查询；"
        "请改用当前账号可见的国家取值，或确认是否需要该筛选。"
    ]
    assert contract["model_view"]["component_candidates_zh"][0]["values_zh"] == ["美国", "英国"]


def test_value_inside_a_claimed_literal_is_not_taken(bp):
    contract, consumed = planned("channel_name", "country_name"), set()
    enum = Enum(channel_name=CHANNEL_VALUES, country_name=["美国", "加拿大"])
    resolve(bp, contract, "渠道是栖禾-美国的销量", "channel_name", enum, labeled_only=True, consumed=consumed)
    resolve(bp, contract, "渠道是栖禾-美国的销量", "country_name", enum, consumed=consumed)
    assert [f["field"] for f in filters_of(contract)] == ["channel_name"]
    assert contract["status"] == "planned"


def test_currency_word_does_not_become_a_country(bp):
    contract = planned("country_name")
    resolve(bp, contract, "用加拿大元看日本的销量", "country_name", Enum(country_name=["美国", "日本"]),
            consumed={"加拿大元"})
    assert filters_of(contract) == [{"field": "country_name", "operator": "=", "value": "日本"}]


def test_bare_code_of_two_fields_asks_which_field(bp):
    contract = planned("model", "spu")
    enum = Enum(model=["QX-88", "QX-99"], spu=["qx-88"])
    resolve(bp, contract, "查QX-88的销量", "model", enum)
    assert_withdrawn(contract, "clarify_required", "clarify_required", "ask_user_for_component_filter")
    assert contract["model_view"]["clarification_messages_zh"] == [
        "“QX-88”同时是“产品型号”、“SPU”的授权值，无法确定你要按哪个字段筛选；请指明字段，例如「产品型号是QX-88」。"
    ]
    assert contract["model_view"]["clarification_reason_codes"] == ["component_filter_field_ambiguous"]
    assert "component_candidates_zh" not in contract["model_view"]


def test_labelled_code_is_not_checked_against_other_fields(bp):
    contract = planned("model", "spu")
    enum = Enum(model=["QX-88"], spu=["QX-88"])
    resolve(bp, contract, "产品型号是QX-88", "model", enum, labeled_only=True)
    assert filters_of(contract) == [{"field": "model", "operator": "=", "value": "QX-88"}]
    assert enum.fields() == ["model"]


def test_each_table_and_field_is_enumerated_once_per_run(bp):
    contract, cache, consumed = planned("model", "spu", "ed_sku"), {}, set()
    enum = Enum(model=["QX-88"], spu=["AB-12"], ed_sku=RuntimeError("component misconfigured"))
    query = "查QX-88和AB12345的销量"
    resolve(bp, contract, query, "model", enum, cache=cache, consumed=consumed)
    assert sorted(enum.fields()) == ["ed_sku", "model", "spu"]
    assert cache[("t_ed_sku", "ed_sku")] == []
    assert cache[("error", "t_ed_sku", "ed_sku")] == ["RuntimeError: component misconfigured"]
    resolve(bp, contract, query, "spu", enum, cache=cache, consumed=consumed)
    assert len(enum.calls) == 3
    # the failure met by the cross-field check is reported by the field's own resolution
    resolve(bp, contract, query, "ed_sku", enum, cache=cache, consumed=consumed)
    assert len(enum.calls) == 3
    assert_withdrawn(contract, "blocked", "enum_failed", "report_component_enum_defect")
    assert contract["model_view"]["clarification_messages_zh"][0].startswith(
        "公司SKU“AB12345”的授权枚举调用失败（RuntimeError: component misconfigured）"
    )


def test_missing_consumed_set_is_private_to_the_call(bp):
    contract = planned("channel_name")
    resolve(bp, contract, "渠道是栖禾-美国", "channel_name", Enum(channel_name=CHANNEL_VALUES), consumed=None)
    assert filters_of(contract)[0]["value"] == "栖禾-美国"


def test_spec_without_field_name_is_an_error(bp):
    with pytest.raises(KeyError):
        bp._resolve_enum_component_filter(planned(), "渠道是栖禾", {"label_zh": "渠道"}, None, auto_enum=True,
                                          adapter=None, enum_cache={})


# Cross-field candidates


def cross(bp, field, value, enum, cache=None, fields=("sell_sku", "ed_sku", "model", "pmc_code", "spu")):
    execution = planned(*fields)["execution_ref"]
    return bp._cross_field_candidates(SPEC[field], value, execution, enum, {} if cache is None else cache, None)


def test_value_of_one_field_has_one_label(bp):
    enum = Enum(model=["QX-88"], spu=["AB-12"])
    assert cross(bp, "model", "QX-88", enum) == ["产品型号"]
    assert "model" not in enum.fields()  # the owner is never enumerated here


@pytest.mark.parametrize(
    "owner, held_by, expected",
    [
        ("model", {"spu": ["qx-88"]}, ["产品型号", "SPU"]),
        ("spu", {"model": ["QX-88"]}, ["SPU", "产品型号"]),
        ("channel_name", {"sell_sku": ["QX-88"], "spu": [" QX-88 "]}, ["渠道", "渠道SKU", "SPU"]),
        ("model", {"spu": ["QX -88"]}, ["产品型号"]),
    ],
)
def test_code_fields_that_hold_the_value(bp, owner, held_by, expected):
    assert cross(bp, owner, "QX-88", Enum(**held_by)) == expected


def test_only_code_fields_are_examined(bp):
    enum = Enum()
    cross(bp, "channel_name", "QX-88", enum, fields=("channel_name", "country_name", "model", "spu"))
    assert sorted(enum.fields()) == ["model", "spu"]


def test_failed_field_is_not_counted_and_is_cached(bp):
    cache = {("t_spu", "spu"): ["QX-88"], ("error", "t_spu", "spu"): []}
    enum = Enum(model=TimeoutError("slow"), sell_sku=[])
    assert cross(bp, "ed_sku", "QX-88", enum, cache=cache, fields=("model", "spu", "sell_sku")) == ["公司SKU", "SPU"]
    assert sorted(enum.fields()) == ["model", "sell_sku"]  # the cached field is not asked again
    assert cache[("t_model", "model")] == [] and cache[("error", "t_model", "model")] == ["TimeoutError: slow"]
    assert cache[("t_sell_sku", "sell_sku")] == [] and cache[("error", "t_sell_sku", "sell_sku")] == []


def test_label_falls_back_to_the_field_name(bp):
    owner = {"field_name": "custom_code", "label_zh": ""}
    execution = planned("spu")["execution_ref"]
    assert bp._cross_field_candidates(owner, "AB-12", execution, Enum(spu=["AB-12"]), {}, None) == ["custom_code", "SPU"]
