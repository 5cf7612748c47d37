"""What loading the planning module leaves behind: bindings, constants, tables and entry defaults."""

import copy
import datetime
import importlib.resources
import inspect
import json
import os
import re
import subprocess
import sys
import textwrap
import types
import typing
import unicodedata
from pathlib import Path

import pytest

from vexlor.query.services.planner import (
    dataset_guidance,
    metadata_adapter,
    plan_integrity,
    time_scope,
    typed_schema_linking,
)

SRC = Path(__file__).resolve().parents[2] / "src"
BLUEPRINT = "vexlor.query.services.planner.blueprint"
TABLE_SCOUT = "vexlor.query.services.planner.table_scout"


def run_python(code):
    """Runs `code` in a fresh interpreter that sees the source tree, as a host process would."""
    env = dict(os.environ, PYTHONPATH=str(SRC))
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env, timeout=120
    )


def test_bindings_in_load_order(bp):
    import vexlor.query.services.planner.table_scout as table_scout

    expected = [
        ("json", json),
        ("re", re),
        ("date_type", datetime.date),
        ("timedelta", datetime.timedelta),
        ("unicodedata", unicodedata),
        ("deepcopy", copy.deepcopy),
        ("files", importlib.resources.files),
        ("Any", typing.Any),
        ("Iterable", typing.Iterable),
        ("Sequence", typing.Sequence),
        ("planner", table_scout),
        ("dataset_guidance", dataset_guidance),
        ("plan_integrity", plan_integrity),
        ("time_scope", time_scope),
        ("schema", typed_schema_linking),
        ("MetadataAdapter", metadata_adapter.MetadataAdapter),
    ]
    names = [name for name in vars(bp) if not name.startswith("__")]
    assert names[: len(expected)] == [name for name, _ in expected]
    for name, value in expected:
        assert getattr(bp, name) is value, name


def test_refresh_recovery_is_defined_after_the_command_it_holds(bp):
    names = list(vars(bp))
    assert names.index("METADATA_UPGRADE_COMMAND") < names.index("_REFRESH_RECOVERY")
    hint, command = bp._REFRESH_RECOVERY["refresh_failed"]
    assert command is bp.METADATA_UPGRADE_COMMAND == "vexlor skills upgrade vex-dataset-query"
    assert "recovery_command" in hint


def test_loading_binds_the_selection_planner_and_the_lexicon():
    result = run_python(
        f"""
        import sys
        assert "{TABLE_SCOUT}" not in sys.modules
        import {BLUEPRINT} as bp
        assert bp.planner is sys.modules["{TABLE_SCOUT}"]
        assert "vexlor.query.services.planner.term_lexicon" in sys.modules
        """
    )
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("entry", ["build_blueprint", "build_model_blueprint"])
def test_entries_report_their_defaults(bp, entry):
    function = getattr(bp, entry)
    assert function.__defaults__ == ((), None)
    params = inspect.signature(function).parameters
    assert list(params)[:4] == ["adapter", "query", "requested_fields", "authorized_platform_values"]
    assert all(params[name].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for name in list(params)[:4])
    kw_only = [name for name, p in params.items() if p.kind is inspect.Parameter.KEYWORD_ONLY]
    assert list(function.__kwdefaults__) == kw_only
    assert function.__kwdefaults__["top_n"] == 3


def test_entry_keyword_defaults_in_order(bp):
    assert list(bp.build_blueprint.__kwdefaults__.items()) == [("rules", None), ("top_n", 3), ("refresh_fn", None)]
    assert list(bp.build_model_blueprint.__kwdefaults__.items()) == [
        ("refresh_fn", None),
        ("enum_fn", None),
        ("auto_enum", True),
        ("rules", None),
        ("top_n", 3),
    ]


@pytest.mark.parametrize(
    "max_candidates, expected",
    [("2.9", 2), ("-1.5", -1), ("None", None), ("5", 5), ("True", True), ("__import__('fractions').Fraction(7, 2)", 3)],
)
def test_top_n_default_is_read_once_at_load(max_candidates, expected):
    result = run_python(
        f"""
        import {TABLE_SCOUT} as table_scout
        table_scout.MAX_CANDIDATES = {max_candidates}
        import {BLUEPRINT} as bp
        table_scout.MAX_CANDIDATES = 1  # too late: the defaults are fixed
        for entry in (bp.build_blueprint, bp.build_model_blueprint):
            value = entry.__kwdefaults__["top_n"]
            print(repr(value), type(value).__name__)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == [f"{expected!r} {type(expected).__name__}"] * 2


@pytest.mark.parametrize(
    "change, error",
    [("table_scout.MAX_CANDIDATES = '3'", "TypeError"), ("del table_scout.MAX_CANDIDATES", "AttributeError")],
)
def test_a_bad_max_candidates_fails_the_load(change, error):
    result = run_python(
        f"""
        import {TABLE_SCOUT} as table_scout
        {change}
        import {BLUEPRINT}
        """
    )
    assert result.returncode != 0
    assert f"{error}:" in result.stderr


def test_contract_identifiers_and_caps(bp):
    assert bp.INTERNAL_CONTRACT == "blueprint_contract_v1"
    assert bp.MODEL_CONTRACT == "blueprint_model_contract_v2"
    caps = [bp.MAX_OUTPUT_BYTES, bp.MAX_RECOMMENDED_FIELDS, bp.MAX_CANDIDATE_CARDS, bp.MAX_FILTER_COMPONENTS]
    assert caps + [bp.MAX_COMPONENT_CANDIDATES] == [24000, 3, 3, 6, 30]
    assert all(type(cap) is int for cap in caps)


CODE_TABLES = {
    "CLARIFICATION_MESSAGES": 24,
    "BUSINESS_DATASET_MESSAGES": 2,
    "BLOCK_REASON_MESSAGES": 4,
    "DISCLOSURE_MESSAGES": 4,
    "PLATFORM_MEMBER_LABELS": 9,
}


@pytest.mark.parametrize("name, size", CODE_TABLES.items())
def test_code_tables_are_read_only_views(bp, name, size):
    table = getattr(bp, name)
    assert type(table) is types.MappingProxyType
    assert len(table) == size
    assert all(type(code) is str and type(text) is str and text for code, text in table.items())
    with pytest.raises(TypeError):
        table["new_code"] = "x"


@pytest.mark.parametrize("name", ["CLARIFICATION_MESSAGES", "BUSINESS_DATASET_MESSAGES", "BLOCK_REASON_MESSAGES", "DISCLOSURE_MESSAGES"])
def test_messages_are_chinese(bp, name):
    for text in getattr(bp, name).values():
        assert re.search(r"[\u4e00-\u9fff]", text), text
        assert text.endswith("。")


def test_clarification_codes_keep_their_order(bp):
    codes = list(bp.CLARIFICATION_MESSAGES)
    assert codes[0] == "dataset_constraints" and codes[-1] == "snapshot_metric_window_conflict"
    assert codes.index("business_dataset") < codes.index("dataset_identity") < codes.index("unsupported_currency")


def test_unsupported_currency_text_names_the_supported_codes_in_order(bp):
    assert bp.SUPPORTED_GLOBAL_CURRENCIES == ("USD", "GBP", "CAD", "EUR", "JPY", "CNY")
    assert "/".join(bp.SUPPORTED_GLOBAL_CURRENCIES) in bp.CLARIFICATION_MESSAGES["unsupported_currency"]


def test_block_reasons_are_keyed_by_the_blocking_next_actions(bp):
    assert all(code.startswith("block_platform_") for code in bp.BLOCK_REASON_MESSAGES)


def test_list_constants_are_tuples(bp):
    assert type(bp.FORBIDDEN_OUTPUT_MESSAGES) is tuple and len(bp.FORBIDDEN_OUTPUT_MESSAGES) == 5
    assert type(bp.SUPPORTED_GLOBAL_CURRENCIES) is tuple
    assert type(bp._REFRESH_RECOVERY) is types.MappingProxyType
    assert list(bp._REFRESH_RECOVERY) == ["refresh_failed"]


def test_filter_value_match_policy_shape(bp):
    policy = bp.FILTER_VALUE_MATCH_POLICY
    assert type(policy) is types.MappingProxyType
    assert list(policy) == [
        "strategy",
        "normalizations",
        "exact_match_is_exclusive",
        "exact_match_confirmation_required",
        "substring_match_allowed",
        "no_exact_match_action",
        "rule_zh",
    ]
    assert type(policy["normalizations"]) is list and policy["normalizations"][0] == "NFKC"
    assert (policy["exact_match_is_exclusive"], policy["substring_match_allowed"]) == (True, False)
    published = json.loads(json.dumps(dict(policy), ensure_ascii=False))
    assert published == dict(policy)  # a copy in a contract compares equal to the constant


@pytest.mark.parametrize(
    "text, found",
    [
        ("查一下B0ABCDEF12的销量", ["B0ABCDEF12"]),  # Chinese characters are no letters for the look-around
        ("ASIN:123456789。", ["123456789"]),
        ("x" * 20, ["x" * 20]),
        ("a" * 21, []),
        ("12345678", []),
        ("B0ABCDEF12_", ["B0ABCDEF12"]),
    ],
)
def test_asin_token_pattern(bp, text, found):
    assert bp._ASIN_TOKEN_RE.findall(text) == found


@pytest.mark.parametrize("separator", ["、", ",", "，", "/", "或", " 、 ", "\u3000或\t", " , "])
def test_value_separator_pattern(bp, separator):
    assert bp._VALUE_SEPARATOR.fullmatch(separator)
    assert not bp._VALUE_SEPARATOR.fullmatch(separator.strip() + "和")


def test_token_patterns_are_case_sensitive(bp):
    assert not bp._ASIN_TOKEN_RE.flags & re.IGNORECASE
    assert not bp._VALUE_SEPARATOR.flags & re.IGNORECASE
