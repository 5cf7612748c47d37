import pytest

POLICY_START = "本次未下发可执行模板。"


def dataset_contract(status, execution=None, view=None, **top):
    contract = {
        "contract": "blueprint_model_contract_v2",
        "query_mode": "dataset_query",
        "data_state": "ready",
        "metadata_source": "backend_query_metadata",
        "metadata_version": "v7",
        "status": status,
        "model_view": {"next_action": "ask_user_for_clarification"} if view is None else view,
        "answer_contract": {"required_disclosures_zh": []},
        "execution_ref": {
            "user_visible": False,
            "dataset_alias": "shop_sales",
            "table_id": "t_shop",
            "dimensions": [{"field_name": "shop_name", "label_zh": "店铺"}, {"field_name": "dt", "label_zh": "日期"}],
            "metrics": [{"field_name": "sales_amount", "label_zh": "销售额", "is_formula": False}],
        }
        if execution is None
        else execution,
    }
    contract.update(top)
    return contract


def test_clarification_gets_the_contract_catalog(bp):
    contract = dataset_contract("clarify_required")
    assert bp._attach_fallback_guidance(contract) is contract
    catalog = contract["execution_ref"]["fallback_catalog"]
    assert catalog == {
        "source": "planner_contract",
        "metadata_version": "v7",
        "table_id": "t_shop",
        "dataset_alias": "shop_sales",
        "dimensions": [{"field_name": "shop_name", "label_zh": "店铺"}, {"field_name": "dt", "label_zh": "日期"}],
        "metrics": [{"field_name": "sales_amount", "label_zh": "销售额"}],
        "date_fields": [],
    }
    assert list(catalog) == ["source", "metadata_version", "table_id", "dataset_alias", "dimensions", "metrics",
                             "date_fields"]
    assert list(contract["execution_ref"])[-1] == "fallback_catalog"
    view = contract["model_view"]
    assert list(view) == ["next_action", "fallback_level", "no_guess_policy_zh"]
    assert view["fallback_level"] == "L1_contract_catalog"
    assert view["no_guess_policy_zh"].startswith(POLICY_START)


@pytest.mark.parametrize(
    "execution, source",
    [
        ({"user_visible": False, "dataset_alias": None, "table_id": None, "dimensions": [], "metrics": []}, "unavailable"),
        ({"dimensions": None, "date_fields": [{"field_name": "dt", "label_zh": "日期"}]}, "unavailable"),
        ({"metrics": [{"field_name": "m"}]}, "planner_contract"),
    ],
    ids=["empty lists", "date fields alone", "one metric"],
)
def test_catalog_is_available_only_with_a_dimension_or_metric(bp, execution, source):
    contract = dataset_contract("blocked", execution=execution, metadata_version=None)
    bp._attach_fallback_guidance(contract)
    catalog = contract["execution_ref"]["fallback_catalog"]
    assert catalog["source"] == source
    assert catalog["metadata_version"] == ""
    assert contract["model_view"]["fallback_level"] == (
        "L1_contract_catalog" if source == "planner_contract" else "L3_metadata_refresh"
    )
    assert catalog["table_id"] is execution.get("table_id")
    assert catalog["date_fields"] == [dict(f) for f in execution.get("date_fields", [])]


def test_fields_without_a_name_or_not_objects_are_left_out(bp):
    execution = {
        "table_id": 42,
        "dimensions": [
            {"field_name": "", "label_zh": "空"},
            "shop_name",
            {"label_zh": "无名"},
            {"field_name": "shop_name", "label_zh": None},
            {"field_name": "shop_name"},
            {"field_name": 7, "label_zh": 8, "extra": 1},
        ],
        "metrics": [],
    }
    contract = dataset_contract("blocked", execution=execution)
    bp._attach_fallback_guidance(contract)
    catalog = contract["execution_ref"]["fallback_catalog"]
    assert catalog["table_id"] == 42
    assert catalog["dimensions"] == [
        {"field_name": "shop_name", "label_zh": ""},
        {"field_name": "shop_name", "label_zh": ""},
        {"field_name": "7", "label_zh": "8"},
    ]


@pytest.mark.parametrize(
    "contract",
    [
        dataset_contract("planned"),
        dataset_contract("blocked", query_mode="chart_uuid"),
        dataset_contract("planned", query_mode="chart_uuid"),
        dataset_contract("clarify_required", query_mode=None),
        dataset_contract("clarify_required", execution=[]),
        dataset_contract("clarify_required", view=None, model_view="text"),
        {"status": "blocked"},
    ],
    ids=["planned", "chart blocked", "chart planned", "no mode", "execution not object", "view not object",
         "bare"],
)
def test_other_contracts_come_back_unchanged(bp, contract):
    before = repr(contract)
    assert bp._attach_fallback_guidance(contract) is contract
    assert repr(contract) == before


def test_applying_twice_keeps_keys_values_and_positions(bp):
    contract = dataset_contract("blocked")
    bp._attach_fallback_guidance(contract)
    first = repr(contract)
    bp._attach_fallback_guidance(contract)
    assert repr(contract) == first


def test_existing_keys_keep_their_place(bp):
    view = {"fallback_level": "old", "next_action": "x", "no_guess_policy_zh": "old"}
    execution = {"fallback_catalog": None, "dimensions": [{"field_name": "a"}], "table_id": "t"}
    contract = dataset_contract("blocked", execution=execution, view=view)
    bp._attach_fallback_guidance(contract)
    assert list(view) == ["fallback_level", "next_action", "no_guess_policy_zh"]
    assert list(execution) == ["fallback_catalog", "dimensions", "table_id"]
    assert view["fallback_level"] == "L1_contract_catalog"


@pytest.mark.parametrize("value", [None, [], "contract", ()])
def test_contract_must_be_a_dict(bp, wrong_kind, value):
    with pytest.raises(TypeError) as error:
        bp._attach_fallback_guidance(value)
    assert str(error.value) == wrong_kind("contract", "dict", value)
