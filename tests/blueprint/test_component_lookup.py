import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

PAYLOAD = {
    "datasets": [
        {"dataset_alias": "sales", "table_id": "t_1"},
        {"dataset_alias": "channel_component", "table_id": "t_9"},
        {"dataset_alias": "blank_component", "table_id": ""},
        {"dataset_alias": "other", "table_id": "t_2"},
    ],
    "fields": [
        {"dataset_alias": "other", "field_name": "asin"},
        {"dataset_alias": "sales", "field_name": "sales_amount"},
        {"dataset_alias": "sales", "field_name": "asin"},
    ],
    "select_columns": [
        {"current_dataset_alias": "sales", "column_name": "Channel_Name", "component_dataset_alias": "other",
         "verbose_name": "大写"},
        {"current_dataset_alias": "sales", "column_name": "channel_name", "component_dataset_alias": "channel_component",
         "verbose_name": "渠道"},
        {"current_dataset_alias": "sales", "column_name": "brand_name", "component_dataset_alias": "blank_component",
         "verbose_name": "品牌"},
        {"current_dataset_alias": "sales", "column_name": "team_name", "component_dataset_alias": "unlisted",
         "verbose_name": "小组"},
    ],
}


class CountingAdapter(MetadataAdapter):
    def __init__(self, payload):
        super().__init__(payload)
        self.reads = []

    def select_columns_rows(self):
        self.reads.append("select_columns")
        return super().select_columns_rows()

    def datasets_rows(self):
        self.reads.append("datasets")
        return super().datasets_rows()

    def fields_rows(self):
        self.reads.append("fields")
        return super().fields_rows()


@pytest.fixture
def meta():
    return CountingAdapter(PAYLOAD)


def test_listed_component_is_returned_itself(bp):
    listed = {"field_name": "channel_name", "label_zh": "渠道", "component_dataset_alias": "c", "component_table_id": 7}
    execution = {"dataset_alias": "sales", "filter_components": ["junk", None, listed]}
    assert bp._component_of(execution, "channel_name") is listed
    assert bp._lookup_component(execution, "channel_name", None) is listed
    assert bp._component_of(execution, "brand_name") is None
    assert bp._component_of({}, "channel_name") is None


def test_unlisted_component_is_rebuilt_from_the_rows(bp, meta):
    execution = {"dataset_alias": "sales", "filter_components": []}
    component = bp._lookup_component(execution, "channel_name", meta)
    assert component == {
        "field_name": "channel_name",
        "label_zh": "渠道",
        "component_dataset_alias": "channel_component",
        "component_table_id": "t_9",
    }
    assert list(component) == ["field_name", "label_zh", "component_dataset_alias", "component_table_id"]
    assert meta.reads == ["select_columns", "datasets"]


@pytest.mark.parametrize(
    "execution, field",
    [
        ({"dataset_alias": "sales"}, "brand_name"),  # component row has an empty table id
        ({"dataset_alias": "sales"}, "team_name"),  # component dataset not listed
        ({"dataset_alias": "sales"}, "country_name"),  # no select column
        ({"dataset_alias": "sales"}, "CHANNEL_NAME"),  # names compare exactly
        ({"dataset_alias": ""}, "channel_name"),
        ({"dataset_alias": None}, "channel_name"),
        ({}, "channel_name"),
    ],
)
def test_no_component_is_null(bp, meta, execution, field):
    assert bp._lookup_component(execution, field, meta) is None


def test_no_adapter_reads_nothing(bp):
    assert bp._lookup_component({"dataset_alias": "sales"}, "channel_name", None) is None
    assert bp._dataset_has_field({"dataset_alias": "sales"}, "asin", None) is False


def test_dataset_has_field_reads_the_chosen_dataset_only(bp, meta):
    assert bp._dataset_has_field({"dataset_alias": "sales"}, "asin", meta) is True
    assert bp._dataset_has_field({"dataset_alias": "channel_component"}, "asin", meta) is False
    assert bp._dataset_has_field({"dataset_alias": "sales"}, "ASIN", meta) is False
    assert bp._dataset_has_field({}, "asin", meta) is False
    assert meta.reads == ["fields", "fields", "fields"]


def test_row_failures_reach_the_caller(bp):
    class Broken:
        def select_columns_rows(self):
            return [None]

        def fields_rows(self):
            raise RuntimeError("metadata service down")

    with pytest.raises(AttributeError):
        bp._lookup_component({"dataset_alias": "sales"}, "channel_name", Broken())
    with pytest.raises(RuntimeError, match="metadata service down"):
        bp._dataset_has_field({"dataset_alias": "sales"}, "asin", Broken())


@pytest.mark.parametrize(
    "spec, expected",
    [
        ({"field_name": "dept_name", "extract": len}, True),
        ({"field_name": "dept_name", "extract": None}, False),
        ({"field_name": "channel_name", "label_terms": ("渠道",)}, False),
    ],
)
def test_text_level_detector(bp, spec, expected):
    assert bp._has_text_level_detector(spec) is expected
