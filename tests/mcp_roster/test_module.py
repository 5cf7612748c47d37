"""What the module binds at load, in which order, and that the names it binds
and the operations it defines are read from its namespace at call time."""

import json
import logging
import threading

import pytest

import vexlor.config as host_config
import vexlor.mcp.mcp_roster as mcp_roster

MODULE_DUNDERS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_bindings_in_load_order():
    assert mcp_roster.logging is logging
    assert mcp_roster.threading is threading
    assert mcp_roster.__version__ == host_config.__version__
    assert mcp_roster._logger is logging.getLogger("vexlor.mcp.mcp_roster")
    assert [name for name in vars(mcp_roster) if name not in MODULE_DUNDERS] == [
        "logging", "threading", "__version__", "_logger", "_CATALOG", "_build_catalog_item", "McpRoster",
        "record_tool", "get_catalog", "extract_description", "_SYNC_TIMEOUT_SECONDS", "_MAX_REPLY_BYTES",
        "_do_sync", "sync_catalog_async",
    ]
    assert type(mcp_roster._SYNC_TIMEOUT_SECONDS) is int
    assert mcp_roster._MAX_REPLY_BYTES == 1024 * 1024


def test_a_replaced_item_builder_is_used_by_both_rosters(catalog):
    built = []

    def build(name, module, description):
        built.append(name)
        return {"tool": name}

    roster = mcp_roster.McpRoster()
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(mcp_roster, "_build_catalog_item", build)
        roster.record(name="a", module="m", description=None)
        mcp_roster.record_tool(name="b", module="m", description=None)
    assert built == ["a", "b"]
    assert roster.get_catalog() == [{"tool": "a"}] and catalog == [{"tool": "b"}]

    # Put back, the module's own builder runs again.
    roster.record(name="c", module="m", description=" d ")
    assert roster.get_catalog()[-1] == {"name": "c", "module": "m", "description": "d"}


def test_the_sync_thread_runs_the_current_do_sync(monkeypatch, threads, catalog):
    reported = []
    monkeypatch.setattr(mcp_roster, "_do_sync", lambda url, tools: reported.append((url, tools)))
    catalog.append({"name": "t"})
    mcp_roster.sync_catalog_async("http://127.0.0.1:1/v1/mcp/verify-key")
    threads.join_all()
    assert reported == [("http://127.0.0.1:1/v1/mcp/sync-tools", [{"name": "t"}])]


def test_the_sync_reads_the_current_version_and_logger(backend, monkeypatch, catalog, caplog):
    other = logging.getLogger("tests.mcp_roster.other")
    monkeypatch.setattr(mcp_roster, "__version__", "9.9.9")
    monkeypatch.setattr(mcp_roster, "_logger", other)
    caplog.set_level(logging.INFO, logger=other.name)
    catalog.append({"name": "t"})
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    (req,) = backend.requests
    assert req["headers"]["X-Vexlor-Version"] == "9.9.9"
    assert json.loads(req["body"])["vexlor_version"] == "9.9.9"
    assert [r.name for r in caplog.records] == [other.name]
