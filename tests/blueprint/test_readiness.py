"""Metadata readiness with at most one refresh, the refresh contract and the packaged intent rules."""

import importlib.resources
import json

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter


class Rows:
    """An adapter that counts how often its rows are asked for."""

    def __init__(self, datasets=(), fields=()):
        self.datasets, self.fields = list(datasets), list(fields)
        self.asked = []

    def datasets_rows(self):
        self.asked.append("datasets")
        return self.datasets

    def fields_rows(self):
        self.asked.append("fields")
        return self.fields


class Refresh:
    def __init__(self, payload):
        self.payload, self.calls = payload, 0

    def __call__(self, *args, **kwargs):
        assert not args and not kwargs
        self.calls += 1
        return self.payload


@pytest.mark.parametrize(
    "datasets, fields, ready, asked",
    [
        ([{"dataset_alias": "a"}], [{"field_name": "x"}], True, ["datasets", "fields"]),
        ([{"dataset_alias": "a"}], [], False, ["datasets", "fields"]),
        ([], [{"field_name": "x"}], False, ["datasets"]),  # field rows are not asked for without dataset rows
        (None, None, False, ["datasets"]),
    ],
)
def test_readiness_without_refresh(bp, datasets, fields, ready, asked):
    adapter = Rows()
    adapter.datasets, adapter.fields = datasets, fields
    refresh = Refresh({"datasets": [1]})
    result = bp._ensure_ready_adapter(adapter, refresh if ready else None)
    assert type(result) is tuple
    assert result[0] is adapter and result[1:] == (ready, False)
    assert adapter.asked == asked and refresh.calls == 0


def test_refresh_with_rows_replaces_the_adapter(bp, sample_payload):
    refresh = Refresh(sample_payload)
    adapter, ready, refreshed = bp._ensure_ready_adapter(Rows(), refresh)
    assert isinstance(adapter, MetadataAdapter) and (ready, refreshed) == (True, True)
    assert adapter.fingerprint() == MetadataAdapter(sample_payload).fingerprint()
    assert refresh.calls == 1


def test_refresh_builds_through_the_bound_adapter_class(bp, monkeypatch):
    built = []

    def make(payload):
        built.append(payload)
        return Rows([1], [1])

    monkeypatch.setattr(bp, "MetadataAdapter", make)
    payload = {"datasets": []}
    adapter, ready, refreshed = bp._ensure_ready_adapter(Rows(), Refresh(payload))
    assert built == [payload] and adapter.datasets == [1] and (ready, refreshed) == (True, True)


def test_null_refresh_payload_keeps_the_old_adapter_and_asks_it_again(bp):
    adapter = Rows()
    refresh = Refresh(None)
    assert bp._ensure_ready_adapter(adapter, refresh) == (adapter, False, True)
    assert adapter.asked == ["datasets", "datasets"] and refresh.calls == 1


def test_refresh_that_stays_empty_is_reported_as_attempted(bp):
    adapter, ready, refreshed = bp._ensure_ready_adapter(Rows(), Refresh({"datasets": []}))
    assert isinstance(adapter, MetadataAdapter) and (ready, refreshed) == (False, True)


def test_readiness_failures_reach_the_caller(bp):
    error = ConnectionError("metadata service down")

    class Broken(Rows):
        def datasets_rows(self):
            raise error

    def failing_refresh():
        raise error

    with pytest.raises(ConnectionError) as info:
        bp._ensure_ready_adapter(Broken(), None)
    assert info.value is error
    with pytest.raises(ConnectionError) as info:
        bp._ensure_ready_adapter(Rows(), failing_refresh)
    assert info.value is error
    with pytest.raises(TypeError, match="metadata payload must be an object"):
        bp._ensure_ready_adapter(Rows(), Refresh(["not", "a", "payload"]))


REFRESH_KEYS = [
    "contract",
    "query_execution_allowed",
    "data_state",
    "metadata_version",
    "selection",
    "selected_dataset_guidance",
    "requested_platform_scope",
    "next_action",
    "recovery_state",
    "recovery_command",
    "recovery_hint_zh",
]


def test_refresh_contract(bp):
    contract = bp._refresh_contract()
    assert list(contract) == REFRESH_KEYS
    hint, command = bp._REFRESH_RECOVERY["refresh_failed"]
    assert contract == {
        "contract": "blueprint_contract_v1",
        "query_execution_allowed": False,
        "data_state": "missing",
        "metadata_version": "",
        "selection": None,
        "selected_dataset_guidance": None,
        "requested_platform_scope": None,
        "next_action": "refresh_authorized_metadata",
        "recovery_state": "refresh_failed",
        "recovery_command": "vexlor skills upgrade vex-dataset-query",
        "recovery_hint_zh": hint,
    }
    assert bp._refresh_contract("refresh_failed") == contract
    assert bp._refresh_contract() is not contract  # a fresh object per call


@pytest.mark.parametrize("state", ["timeout", "", "Refresh_Failed"])
def test_unknown_recovery_state_is_kept_with_the_failed_refresh_row(bp, state):
    contract = bp._refresh_contract(state)
    assert contract["recovery_state"] == state
    assert (contract["recovery_hint_zh"], contract["recovery_command"]) == bp._REFRESH_RECOVERY["refresh_failed"]


@pytest.mark.parametrize("state", [None, 1, b"refresh_failed"], ids=repr)
def test_recovery_state_must_be_text(bp, wrong_kind, state):
    with pytest.raises(TypeError) as info:
        bp._refresh_contract(state)
    assert str(info.value) == wrong_kind("recovery_state", "str", state)


RULES_PACKAGE = "vexlor.query.services.planner.resources"


def test_rules_resource_is_the_packaged_file(bp):
    packaged = importlib.resources.files(RULES_PACKAGE).joinpath("intent_rules.json").read_text(encoding="utf-8")
    rules = bp._load_rules_resource()
    assert rules == json.loads(packaged)
    assert rules is not bp._load_rules_resource()


@pytest.fixture
def located(bp, monkeypatch, tmp_path):
    """Points the module's resource accessor at a folder of the test's own; lists the packages asked for."""
    packages = []

    def files(package):
        packages.append(package)
        return tmp_path

    monkeypatch.setattr(bp, "files", files)
    return packages


@pytest.fixture
def resource_dir(located, tmp_path):
    return tmp_path


def test_rules_resource_is_read_afresh_at_every_call(bp, located, resource_dir):
    rules_file = resource_dir / "intent_rules.json"
    rules_file.write_text('{"domains": {"销售": 1}}', encoding="utf-8")
    assert bp._load_rules_resource() == {"domains": {"销售": 1}}
    rules_file.write_text('{"domains": {}}', encoding="utf-8")
    assert bp._load_rules_resource() == {"domains": {}}
    assert located == [RULES_PACKAGE, RULES_PACKAGE]


@pytest.mark.parametrize(
    "content, outcome",
    [
        (b"null", None),
        (b"[]", TypeError),
        (b'"rules"', TypeError),
        (b"{", json.JSONDecodeError),
        ("{}".encode("utf-16"), UnicodeDecodeError),
    ],
)
def test_rules_resource_top_level_and_unreadable_text(bp, resource_dir, content, outcome):
    (resource_dir / "intent_rules.json").write_bytes(content)
    if outcome is None:
        assert bp._load_rules_resource() is None
    else:
        with pytest.raises(outcome):
            bp._load_rules_resource()


def test_missing_rules_resource_reaches_the_caller(bp, resource_dir):
    with pytest.raises(FileNotFoundError):
        bp._load_rules_resource()
