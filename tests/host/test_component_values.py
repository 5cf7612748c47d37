import pytest

from vexlor.query.services.planner.component_values import ComponentEnumerator

PAYLOAD = {
    "datasets": [
        {"dataset_alias": "platform_c", "table_id": "t_1"},
        {"dataset_alias": "dept_c", "table_id": 2},
        {"dataset_alias": "no_table_c"},
    ],
    "component_values": {
        "platform_c": {"platform_name": ["Amazon SC", "Walmart", "Temu"]},
        "dept_c": {"dept_name": ["一部"]},
        "no_table_c": {"x": ["unreachable"]},
    },
}


@pytest.mark.parametrize(
    "table_id, field, limit, expected",
    [
        ("t_1", "platform_name", 100, ["Amazon SC", "Walmart", "Temu"]),
        ("t_1", "platform_name", 2, ["Amazon SC", "Walmart"]),
        ("t_1", "platform_name", 0, []),
        (2, "dept_name", 500, ["一部"]),  # table ids compare as text
        ("2", "dept_name", 500, ["一部"]),
        ("t_1", "dept_name", 500, []),  # a field the component does not list
        ("t_9", "platform_name", 500, []),  # a table no dataset has
        (None, "x", 500, []),
    ],
)
def test_answers_from_the_component_section(table_id, field, limit, expected):
    assert ComponentEnumerator(PAYLOAD)(table_id, field, limit=limit) == expected


def test_answers_are_copies():
    enumerate_values = ComponentEnumerator(PAYLOAD)
    enumerate_values("t_1", "platform_name", limit=100).clear()
    assert enumerate_values("t_1", "platform_name", limit=100) == ["Amazon SC", "Walmart", "Temu"]


def test_a_payload_without_the_section_has_no_values():
    assert ComponentEnumerator({"datasets": PAYLOAD["datasets"]})("t_1", "platform_name", limit=100) == []


def test_the_sample_account_enumerates_its_platforms(sample_payload):
    values = ComponentEnumerator(sample_payload)("t_20001", "platform_name", limit=100)
    assert "Amazon SC" in values and "Walmart" in values


@pytest.mark.parametrize(
    "section",
    [[], {"platform_c": ["Amazon SC"]}, {"platform_c": {"platform_name": "Amazon SC"}}],
)
def test_malformed_sections_are_refused(section):
    with pytest.raises(TypeError):
        ComponentEnumerator({**PAYLOAD, "component_values": section})
