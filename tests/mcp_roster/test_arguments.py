"""Every operation refuses an argument of the wrong kind with the same message,
before it records, starts or logs anything."""

import pytest

import vexlor.mcp.mcp_roster as mcp_roster

ITEM = {"name": "blueprint", "module": "query", "description": "规划数据集查询"}


def documented():
    """Plan a dataset query."""


def _item_rows(param, value):
    """The three ways to build a catalog item, each given `value` for `param`."""
    kwargs = {"name": "n", "module": "m", "description": None, param: value}
    kind = type(value).__name__
    return [
        pytest.param(lambda roster: roster.record(**kwargs), param, "str", value, id=f"record-{param}-{kind}"),
        pytest.param(lambda roster: mcp_roster.record_tool(**kwargs), param, "str", value,
                     id=f"record_tool-{param}-{kind}"),
        pytest.param(lambda roster: mcp_roster._build_catalog_item(*kwargs.values()), param, "str", value,
                     id=f"_build_catalog_item-{param}-{kind}"),
    ]


@pytest.mark.parametrize("call, param, expected, value", [
    *_item_rows("name", 1),
    *_item_rows("name", None),
    *_item_rows("module", b"m"),
    *_item_rows("description", 5),
    pytest.param(lambda roster: mcp_roster.extract_description(documented, [("description", "x")]),
                 "kwargs", "dict", [("description", "x")], id="extract_description-kwargs"),
    pytest.param(lambda roster: mcp_roster.sync_catalog_async(42), "auth_verify_url", "str", 42,
                 id="sync_catalog_async-auth_verify_url"),
    pytest.param(lambda roster: mcp_roster.sync_catalog_async(None, catalog=(ITEM,)), "catalog", "list", (ITEM,),
                 id="sync_catalog_async-catalog"),
    pytest.param(lambda roster: mcp_roster._do_sync(None), "sync_url", "str", None, id="_do_sync-sync_url"),
    pytest.param(lambda roster: mcp_roster._do_sync("http://127.0.0.1:1/x", catalog="tools"), "catalog", "list",
                 "tools", id="_do_sync-catalog"),
])
def test_argument_kinds(catalog, threads, roster_log, wrong_kind, call, param, expected, value):
    catalog.append(ITEM)
    roster = mcp_roster.McpRoster()
    with pytest.raises(TypeError) as err:
        call(roster)
    assert str(err.value) == wrong_kind(param, expected, value)
    assert roster.get_catalog() == [] and roster._names == set()
    assert mcp_roster.get_catalog() == [ITEM]
    assert threads == [] and roster_log() == []
