import pytest

import vexlor.mcp.mcp_roster as mcp_roster

TOOL = {"name": "blueprint", "module": "query"}


@pytest.mark.parametrize(
    "description, stored",
    [
        ("  \n 查询销售额。\r\n\t", "查询销售额。"),
        (None, ""),
        ("", ""),
        ("   ", ""),
        ("\u3000全角空白\u3000", "全角空白"),
        ("销" * 300, "销" * 255),
        (" " + "a" * 254 + " b" + "  ", "a" * 254 + " "),
        ("a" * 255, "a" * 255),
    ],
    ids=["trimmed", "none", "empty", "blank", "ideographic-space", "cut-300-chinese", "cut-keeps-space", "exact-255"],
)
def test_catalog_item_description(description, stored):
    item = mcp_roster._build_catalog_item("blueprint", "query", description)
    assert item == {"name": "blueprint", "module": "query", "description": stored}
    assert list(item) == ["name", "module", "description"]


def test_cut_counts_characters_not_bytes():
    item = mcp_roster._build_catalog_item("t", "m", "销" * 300)
    assert len(item["description"]) == 255
    assert len(item["description"].encode("utf-8")) == 765


def test_roster_refuses_a_second_tool_of_the_same_name():
    roster = mcp_roster.McpRoster()
    roster.record(**TOOL, description="first")
    with pytest.raises(ValueError) as err:
        roster.record(**TOOL, description="second")
    assert str(err.value) == "MCP 工具名重复：blueprint"
    assert roster.get_catalog() == [{**TOOL, "description": "first"}]
    assert roster._names == {"blueprint"}


def test_roster_keeps_recording_order_and_copies():
    roster = mcp_roster.McpRoster()
    for name in ("b", "a", "c"):
        roster.record(name=name, module="m", description=None)
    first = roster.get_catalog()
    first.append({"name": "x"})
    assert [i["name"] for i in roster.get_catalog()] == ["b", "a", "c"]
    assert roster.get_catalog() is not roster.get_catalog()
    # The copies share the items with the roster.
    assert roster.get_catalog()[0] is roster._items[0]


def test_rosters_are_kept_apart(catalog):
    one, two = mcp_roster.McpRoster(), mcp_roster.McpRoster()
    one.record(**TOOL, description=None)
    two.record(**TOOL, description=None)
    assert len(one.get_catalog()) == len(two.get_catalog()) == 1
    assert mcp_roster.get_catalog() == []


def test_record_tool_accepts_duplicates(catalog):
    mcp_roster.record_tool(**TOOL, description="one")
    mcp_roster.record_tool(**TOOL, description="two")
    assert [i["description"] for i in mcp_roster.get_catalog()] == ["one", "two"]


def test_get_catalog_returns_a_copy(catalog):
    mcp_roster.record_tool(**TOOL, description=None)
    mcp_roster.get_catalog().append({"name": "intruder"})
    assert mcp_roster.get_catalog() == [{**TOOL, "description": ""}]


def test_process_wide_roster_starts_empty_and_is_a_list():
    # Nothing in this module's tests records into the real roster.
    assert type(mcp_roster._CATALOG) is list
    assert mcp_roster._CATALOG == []


@pytest.mark.parametrize("record", ["roster", "record_tool"])
def test_record_parameters_are_keyword_only(record, catalog):
    fn = mcp_roster.McpRoster().record if record == "roster" else mcp_roster.record_tool
    with pytest.raises(TypeError):
        fn("n", "m", "d")
