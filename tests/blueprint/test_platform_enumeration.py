import json
import shlex

import pytest

PAYLOAD_TAIL = '"dimensions":[{"field":"platform_name","alias":"platform_name"}],"metrics":[],"limit":100}'


@pytest.mark.parametrize(
    "table_id, expected",
    [
        ("t_42", "vexlor query simple --table-id t_42 --json '{\"tableId\":\"t_42\"," + PAYLOAD_TAIL
         + "' --run --pretty"),
        (42, "vexlor query simple --table-id 42 --json '{\"tableId\":42," + PAYLOAD_TAIL + "' --run --pretty"),
        ("t_1", "vexlor query simple --table-id t_1 --json '{\"tableId\":\"t_1\"," + PAYLOAD_TAIL
         + "' --run --pretty"),
        # non-ASCII written as it is, inside the quotes
        ("平台表", "vexlor query simple --table-id '平台表' --json '{\"tableId\":\"平台表\"," + PAYLOAD_TAIL
         + "' --run --pretty"),
    ],
)
def test_command_prints_ordinary_ids_as_they_are(bp, table_id, expected):
    assert bp._platform_enum_command(table_id) == expected


@pytest.mark.parametrize("table_id", [None, ""])
def test_no_command_without_an_id(bp, table_id):
    assert bp._platform_enum_command(table_id) is None


@pytest.mark.parametrize(
    "table_id",
    [
        "t 1",
        "t_1; rm -rf ~",
        "t'1",
        "x' --run --pretty; echo 'pwned",
        '$(touch /tmp/x) `id` "q"',
        "a\nb",
        "-- --help",
    ],
)
def test_command_keeps_an_unusual_id_one_word(bp, table_id):
    command = bp._platform_enum_command(table_id)
    words = shlex.split(command)
    assert words[:4] == ["vexlor", "query", "simple", "--table-id"]
    assert words[4] == table_id
    assert words[5] == "--json"
    assert json.loads(words[6]) == {
        "tableId": table_id,
        "dimensions": [{"field": "platform_name", "alias": "platform_name"}],
        "metrics": [],
        "limit": 100,
    }
    assert words[7:] == ["--run", "--pretty"]
    assert command.startswith("vexlor query simple --table-id ")
    assert command.endswith("' --run --pretty")


def test_command_of_a_float_id_uses_its_text_form(bp):
    words = shlex.split(bp._platform_enum_command(4.5))
    assert words[4] == "4.5" and json.loads(words[6])["tableId"] == 4.5


def filter_field(name, *, status="component_available", alias="comp", table="t_c", **extra):
    entry = {"field_name": name, "verbose_name": f"{name}名", "component_status": status,
             "component_dataset_alias": alias, "component_table_id": table}
    entry.update(extra)
    return entry


def test_filter_components_keep_available_ones_up_to_the_cap(bp):
    fields = [
        filter_field("skipped_missing", status="component_missing"),
        filter_field("skipped_no_alias", alias=""),
        filter_field("skipped_null_alias", alias=None),
    ] + [filter_field(f"f{i}") for i in range(8)]
    components = bp._filter_components({"permission_scope": {"filter_fields": fields}})
    assert [c["field_name"] for c in components] == [f"f{i}" for i in range(6)]
    assert components[0] == {"field_name": "f0", "label_zh": "f0名", "component_dataset_alias": "comp",
                             "component_table_id": "t_c"}
    assert list(components[0]) == ["field_name", "label_zh", "component_dataset_alias", "component_table_id"]


def test_filter_components_fill_absent_keys_with_empty_text(bp):
    entry = {"component_status": "component_available", "component_dataset_alias": "comp_dept"}
    assert bp._filter_components({"permission_scope": {"filter_fields": [entry]}}) == [
        {"field_name": "", "label_zh": "", "component_dataset_alias": "comp_dept", "component_table_id": ""}
    ]


@pytest.mark.parametrize(
    "guidance",
    [{}, {"permission_scope": None}, {"permission_scope": {}}, {"permission_scope": {"filter_fields": None}}],
)
def test_no_filter_components_without_permission_scope(bp, guidance):
    assert bp._filter_components(guidance) == []


def test_filter_components_read_the_cap_at_call_time(bp, monkeypatch):
    monkeypatch.setattr(bp, "MAX_FILTER_COMPONENTS", 2)
    fields = [filter_field(f"f{i}") for i in range(4)]
    assert len(bp._filter_components({"permission_scope": {"filter_fields": fields}})) == 2


@pytest.mark.parametrize(
    "guidance",
    [{"permission_scope": ["not", "an", "object"]}, {"permission_scope": {"filter_fields": ["entry"]}}],
)
def test_filter_components_fail_on_records_that_are_not_objects(bp, guidance):
    with pytest.raises(AttributeError):
        bp._filter_components(guidance)
