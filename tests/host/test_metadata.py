import copy
import re

import pytest

from vexlor.query.services.planner import scoped_metadata_index, typed_schema_linking
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

BUSINESS_HINT_ALIASES = [
    "sale_trend_set", "order_sale_trend_set", "custom_type_advertising_list", "custom_refund_place_set",
    "custom_asin_sales_traffic_set", "custom_type_asin_sales_traffic", "custom_crawler_listing_snapshot",
    "custom_crawler_listing_trend_set", "custom_listing_change_event_set", "custom_listing_change_log_set",
    "custom_operation_suggest_suggestions_set", "custom_inventory_turnover_wk_cw_set",
    "custom_inventory_turnover_wk_set", "custom_inventory_turnover_set", "custom_sp_keyword_set",
    "custom_crawler_amazon_details", "custom_vc_ppm_set",
]


def test_rows_are_copies(adapter, sample_payload):
    rows = adapter.datasets_rows()
    rows[0]["description"] = "改掉"
    rows.append({})
    assert adapter.datasets_rows()[0]["description"] == sample_payload["datasets"][0]["description"]
    assert len(adapter.datasets_rows()) == len(sample_payload["datasets"])
    sample_payload_copy = copy.deepcopy(sample_payload)
    built = MetadataAdapter(sample_payload_copy)
    sample_payload_copy["fields"].clear()
    assert built.fields_rows()


def test_empty_and_missing_payloads_are_not_ready():
    for payload in (None, {}, {"datasets": None}):
        adapter = MetadataAdapter(payload)
        assert adapter.datasets_rows() == adapter.fields_rows() == adapter.select_columns_rows() == []


@pytest.mark.parametrize("payload", [[], "{}", {"datasets": {}}, {"fields": ["row"]}])
def test_malformed_payload_is_refused(payload):
    with pytest.raises(TypeError):
        MetadataAdapter(payload)


def test_fingerprint_identifies_the_rows(sample_payload):
    first, second = MetadataAdapter(sample_payload), MetadataAdapter(copy.deepcopy(sample_payload))
    assert first.fingerprint() == second.fingerprint()
    assert re.fullmatch(r"sha256:[0-9a-f]{32}", first.fingerprint())
    changed = copy.deepcopy(sample_payload)
    changed["fields"][0]["verbose_name"] = "统计日期"
    assert MetadataAdapter(changed).fingerprint() != first.fingerprint()


def test_sample_account_content(adapter):
    datasets = adapter.datasets_rows()
    aliases = [row["dataset_alias"] for row in datasets]
    normal = [row for row in datasets if row["dataset_category"] == "normal"]
    assert len(normal) >= 10 and len(set(aliases)) == len(aliases)
    assert set(BUSINESS_HINT_ALIASES) <= set(aliases)
    assert [row["dataset_alias"] for row in normal if row["description"] == "即时综合数据集"] == ["instant_comprehensive_set"]
    components = {row["dataset_alias"] for row in datasets if row["dataset_category"] == "query_component"}
    assert any(
        f["dataset_alias"] in components and f["field_name"] == "platform_name" for f in adapter.fields_rows()
    )
    # Every select column that names a component points at a component dataset with a table.
    tables = {row["dataset_alias"]: row["table_id"] for row in datasets}
    linked = [c for c in adapter.select_columns_rows() if c["component_dataset_alias"]]
    assert linked and all(c["component_dataset_alias"] in components and tables[c["component_dataset_alias"]] for c in linked)
    fields = adapter.fields_rows()
    assert any(f["data_type"] == "date" for f in fields) and any(f["is_snapshot"] for f in fields)
    assert any(row.get("default_filters") for row in datasets)
    # Each field belongs to a listed dataset; names of one dataset are unique.
    assert {f["dataset_alias"] for f in fields} <= set(aliases)
    pairs = [(f["dataset_alias"], f["field_name"]) for f in fields]
    assert len(set(pairs)) == len(pairs)


def test_cards_shape(cards, adapter):
    assert [card["dataset_alias"] for card in cards] == [row["dataset_alias"] for row in adapter.datasets_rows()]
    for card in cards:
        assert card["dataset_category"] in ("normal", "query_component")
        assert 0 < len(card["dataset_alias"]) <= typed_schema_linking.MAX_TEXT_LENGTH
        assert isinstance(card["description"], str) and isinstance(card["remarks"], str)
        for key in typed_schema_linking.FIELD_TERM_KEYS:
            assert isinstance(card[key], list) and all(isinstance(t, str) and t for t in card[key])


def test_card_terms_hold_labels_and_technical_names(card_by_alias):
    card = card_by_alias["instant_comprehensive_set"]
    assert {"销量", "order_qty", "销售额", "price", "可售库存"} <= set(card["metric_terms"])
    assert {"日期", "stat_date"} == set(card["date_terms"])
    assert "日期" not in card["dimension_terms"] and "店铺" in card["dimension_terms"]
    assert {"platform_name", "平台"} <= set(card["select_column_terms"])
    assert card["filter_terms"] == ["测试店铺", "is_test_store"]


def test_cards_pass_the_planners_validation(adapter, cards):
    table_scout = pytest.importorskip("vexlor.query.services.planner.table_scout")
    validated = table_scout.load_authorized_cards(adapter)
    assert [c["dataset_alias"] for c in validated] == [c["dataset_alias"] for c in cards]
    assert not any(c.get("name_conflict") for c in validated)


def test_build_cards_of_an_empty_account():
    assert scoped_metadata_index.build_cards(MetadataAdapter({})) == []
