import re

import pytest

UUID = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"

# (question, chart identifiers it names)
EXTRACTED = [
    (f"查询 {UUID} 的数据", []),
    (f"图表{UUID}的数据", [UUID]),
    ("CHART ID: abc_def", ["abc_def"]),
    ("Chart UUID=AbC-123", ["AbC-123"]),
    ("图表编号为abcdef", ["abcdef"]),
    ("图表 abcde", []),
    (f"图表 abcde，{UUID}", [UUID]),
    ("chart history", ["history"]),
    ("图表＝abcdef", ["abcdef"]),
    ("图表：abcdef", ["abcdef"]),
    ("图表#a1b2c3 和图表 a1b2c3 以及 chart x9y8z7", ["a1b2c3", "x9y8z7"]),
    ("ｃｈａｒｔ ａｂｃｄｅｆ", ["abcdef"]),
    ("图表 " + "a" * 130, ["a" * 128]),
    ("图表", []),
    ("", []),
]


@pytest.mark.parametrize("query, expected", EXTRACTED)
def test_chart_identifiers(bp, query, expected):
    assert bp._extract_chart_uuids(query) == expected


# (question, chart action)
ACTIONS = [
    ("只看结构，不执行", "structure"),
    ("不要执行，只生成SQL", "dry_run"),
    ("dry run 一下", "dry_run"),
    ("导出图表结果", "run"),
    ("看看数据", "run"),
    ("API文档", "document"),
    ("chart-doc 结果", "document"),
    ("图表", "structure"),
    ("", "structure"),
]


@pytest.mark.parametrize("query, expected", ACTIONS)
def test_chart_action(bp, query, expected):
    assert bp._chart_action(query) == expected


COMMON_DISCLOSURES = ["图表包含多条查询时必须遍历全部查询，并按 _query_index 区分来源。", "查询范围受当前认证账号权限约束。"]
SINGLE_FORBIDDEN = [
    "不得把图表 UUID 查询改写为普通数据集查询。",
    "不得只读取第一条查询后把局部结果表述为完整图表结果。",
    "不得在本地累加明细行替代服务端返回的小计或总计。",
]


def model_view(**changes):
    view = {
        "dataset_name_zh": "图表保存查询",
        "dimensions": [],
        "metrics": [],
        "platform_semantic_members": [],
        "platform_filter_state": "not_requested",
        "clarification_reason_codes": [],
        "clarification_messages_zh": [],
        "next_action": "run_chart_query",
    }
    view.update(changes)
    return view


def chart_contract(bp, status, view, disclosures, forbidden, execution):
    return {
        "contract": bp.MODEL_CONTRACT,
        "query_mode": "chart_uuid",
        "data_state": "not_required",
        "metadata_source": "",
        "metadata_version": "",
        "status": status,
        "model_view": view,
        "answer_contract": {
            "required_disclosures_zh": disclosures,
            "forbidden_outputs_zh": forbidden,
            "technical_identifiers_user_visible": False,
            "user_visible_language": "zh-CN",
        },
        "execution_ref": execution,
    }


# (question, action, command, first disclosure)
SINGLE = [
    (f"图表 {UUID} 的数据", "run", f"vexlor query chart --uuid {UUID} --run --pretty",
     "本次执行图表保存的全部查询，并合并返回结果。"),
    ("图表 abc123 生成SQL", "dry_run", "vexlor query chart --uuid abc123 --dry-run --pretty",
     "本次只生成图表查询 SQL，不执行数据查询。"),
    ("图表 abc123 的调用文档", "document", "vexlor query chart-doc --uuid abc123 --pretty",
     "本次生成图表查询 API 调用文档，不执行数据查询。"),
    ("图表 abc123", "structure", "vexlor query chart --uuid abc123 --pretty",
     "本次只获取图表保存的查询结构，不执行数据查询。"),
]


@pytest.mark.parametrize("query, action, command, disclosure", SINGLE)
def test_contract_for_one_chart(bp, query, action, command, disclosure):
    uuids = bp._extract_chart_uuids(query)
    assert bp._build_chart_query_contract(query, uuids) == chart_contract(
        bp,
        "planned",
        model_view(),
        [disclosure, *COMMON_DISCLOSURES],
        SINGLE_FORBIDDEN,
        {
            "user_visible": False,
            "chart_uuid": uuids[0],
            "chart_action": action,
            "query_command": command,
            "run": action == "run",
            "dry_run": action == "dry_run",
        },
    )


@pytest.mark.parametrize("uuids", [["abc123", "def456"], []])
def test_contract_asks_which_chart_unless_exactly_one(bp, uuids):
    contract = bp._build_chart_query_contract("图表 abc123 和 def456 的数据", uuids)
    assert contract == chart_contract(
        bp,
        "clarify_required",
        model_view(
            clarification_reason_codes=["chart_uuid_identity"],
            clarification_messages_zh=["检测到多个图表 UUID，需要确认本次只查询其中一个。"],
            next_action="clarify_chart_uuid",
        ),
        ["需要说明检测到多个图表 UUID。"],
        ["不得静默选择其中一个图表 UUID 执行。"],
        {"user_visible": False, "chart_uuid_candidates": uuids},
    )
    assert contract["execution_ref"]["chart_uuid_candidates"] is not uuids


def test_contract_key_order(bp):
    contract = bp._build_chart_query_contract("图表 abc123 的数据", ["abc123"])
    assert list(contract) == [
        "contract", "query_mode", "data_state", "metadata_source", "metadata_version", "status",
        "model_view", "answer_contract", "execution_ref",
    ]
    assert list(contract["execution_ref"]) == ["user_visible", "chart_uuid", "chart_action", "query_command", "run",
                                               "dry_run"]
    assert list(contract["model_view"]) == list(model_view())


def test_contract_lists_are_new_each_call(bp):
    first = bp._build_chart_query_contract("图表 abc123", ["abc123"])
    first["answer_contract"]["forbidden_outputs_zh"].clear()
    first["model_view"]["dimensions"].append("x")
    second = bp._build_chart_query_contract("图表 abc123", ["abc123"])
    assert second["answer_contract"]["forbidden_outputs_zh"] == SINGLE_FORBIDDEN
    assert second["model_view"]["dimensions"] == []


def test_contract_reads_the_module_contract_name_and_action(bp, monkeypatch):
    monkeypatch.setattr(bp, "MODEL_CONTRACT", "renamed_contract")
    monkeypatch.setattr(bp, "_chart_action", lambda query: "dry_run")
    contract = bp._build_chart_query_contract("图表 abc123 的数据", ["abc123"])
    assert contract["contract"] == "renamed_contract"
    assert contract["execution_ref"]["query_command"] == "vexlor query chart --uuid abc123 --dry-run --pretty"


def test_unusual_identifier_cannot_change_the_command(bp):
    identifier = "abc; rm -rf ~ 'x'"
    ref = bp._build_chart_query_contract("图表", [identifier])["execution_ref"]
    assert ref["chart_uuid"] == identifier
    assert ref["query_command"] == "vexlor query chart --uuid 'abc; rm -rf ~ '\"'\"'x'\"'\"'' --pretty"


def test_chart_patterns(bp):
    assert bp.CHART_REFERENCE_PATTERN.flags & re.IGNORECASE
    assert not bp.STANDARD_UUID_PATTERN.flags & re.IGNORECASE
    assert bp.STANDARD_UUID_PATTERN.search("x" + UUID.upper() + "y")
    assert not bp.STANDARD_UUID_PATTERN.search("a" + UUID)


# Questions full of chart words, blanks and identifiers, with what they name.
LONG_QUESTIONS = [
    ("chart" + " " * 4091, []),
    ("图表 " + " " * 2000 + "编号" + " " * 2000, []),
    ("图表 " + " " * 2000 + "编号" + " " * 2000 + "为 abcdef", ["abcdef"]),
    ("图表 abcdef-123456 " * 200, ["abcdef-123456"]),
    (f"chart {UUID} " * 90, [UUID]),
    ("chart" * 819, ["chart" * 25 + "cha", "chart" * 8]),
    ("图表" + "-" * 4000, []),
]


@pytest.mark.parametrize("query, expected", LONG_QUESTIONS, ids=lambda v: v[:10] if isinstance(v, str) else None)
def test_long_questions(bp, query, expected):
    assert bp._extract_chart_uuids(query) == expected


TRICKY = [
    "chart   id   ：  abcdef", "chart id abc", "chart idabcd", "chart uuid123456", "图表 编号 为 为abcdef",
    "CHART  #  ab-cd-ef", "chart\t\n id\u3000abcdef", "chart  :  :abcdef",
]


@pytest.mark.parametrize("query", TRICKY)
def test_same_answer_as_the_pattern_compiled_by_the_host(bp, monkeypatch, query):
    expected = bp._extract_chart_uuids(query)
    pattern = bp.CHART_REFERENCE_PATTERN
    monkeypatch.setattr(bp, "CHART_REFERENCE_PATTERN", re.compile(pattern.pattern, pattern.flags))
    assert bp._extract_chart_uuids(query) == expected
