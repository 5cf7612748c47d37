"""Whole questions through the planning entry: the sample account, the stand-in host and its enumeration."""

import json
import subprocess
import sys
from datetime import datetime
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest

from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

CHART_ID = "123e4567-e89b-12d3-a456-426614174000"
MODEL_KEYS = ["contract", "query_mode", "data_state", "metadata_source", "metadata_version", "status",
              "model_view", "answer_contract", "execution_ref"]


class Recorder:
    """The sample account's enumeration, with the fields it was asked for."""

    def __init__(self, payload):
        self.answer = ComponentEnumerator(payload)
        self.fields = []

    def __call__(self, table_id, field_name, *, limit):
        self.fields.append(field_name)
        return self.answer(table_id, field_name, limit=limit)


@pytest.fixture
def enum_fn(sample_payload):
    return Recorder(sample_payload)


def filters_apart_from_dates(contract):
    template = contract["execution_ref"].get("query_template")
    if template is None:
        return None
    return [(f["field"], f["operator"], f["value"]) for f in template["filters"] if not f["field"].endswith("date")]


@pytest.mark.parametrize(
    "question, filters, platform_enumerated",
    [
        # A bare Amazon reads as SC + VC, both confirmed by the account's platform enumeration.
        ("看上月亚马逊各店铺的销售额", [("platform_name", "in", ["Amazon SC", "Amazon VC"])], True),
        ("近7天沃尔玛的销售额", [("platform_name", "=", "Walmart")], True),
        # A store account named without its label is found among the authorized channel values.
        ("上月栖禾-美国的销售额", [("channel_name", "=", "栖禾-美国")], False),
        ("上月澜岸-德国和栖禾-英国的销量", [("channel_name", "in", ["栖禾-英国", "澜岸-德国"])], False),
        # 3部 and 三部 are one department.
        ("部门为3部的本月销量", [("dept_name", "=", "三部")], False),
        ("本月日本站销售额", [("country_name", "=", "日本")], False),
        ("上月退款产地的退款金额", [], False),
    ],
)
def test_questions_that_plan(bp, adapter, enum_fn, question, filters, platform_enumerated):
    contract = bp.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    assert list(contract) == MODEL_KEYS
    assert (contract["status"], contract["model_view"]["next_action"]) == ("planned", "construct_query")
    assert filters_apart_from_dates(contract) == filters
    execution = contract["execution_ref"]
    assert ("platform_name" in enum_fn.fields) is platform_enumerated
    assert (execution.get("platform_enum_source") == "auto_enum_service") is platform_enumerated
    assert execution["integrity"]["dataset_alias"] == execution["dataset_alias"]
    assert "fallback_catalog" not in execution
    json.dumps(contract, ensure_ascii=False)  # JSON-ready


def test_two_currencies_get_one_template_each(bp, adapter, enum_fn):
    contract = bp.build_model_blueprint(adapter, "上月销售额，分别按美元和英镑", enum_fn=enum_fn)
    execution = contract["execution_ref"]
    assert contract["status"] == "planned"
    assert execution["requested_global_currencies"] == ["USD", "GBP"]
    assert [t["globalCurrency"] for t in execution["query_templates"]] == ["USD", "GBP"]
    assert "integrity" in execution


@pytest.mark.parametrize(
    "question, status, next_action, codes",
    [
        # A department the account cannot see: the template is withdrawn and the user asked.
        ("部门为八部的本月销量", "clarify_required", "ask_user_for_component_filter",
         ["component_filter_value_unmatched"]),
        ("沃尔玛SB广告花费", "clarify_required", "ask_user_for_clarification", ["incompatible_scope"]),
    ],
)
def test_questions_that_ask_the_user(bp, adapter, enum_fn, question, status, next_action, codes):
    contract = bp.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    view, execution = contract["model_view"], contract["execution_ref"]
    assert (contract["status"], view["next_action"], view["clarification_reason_codes"]) == (status, next_action, codes)
    assert "query_template" not in execution and "integrity" not in execution
    assert execution["fallback_catalog"]["source"] in ("planner_contract", "unavailable")
    assert view["no_guess_policy_zh"]


def test_a_platform_the_account_cannot_see_is_blocked(bp, adapter, sample_payload):
    contract = bp.build_model_blueprint(adapter, "看上月亚马逊各店铺的销售额",
                                        enum_fn=lambda table_id, field, *, limit: ["Walmart"])
    assert (contract["status"], contract["model_view"]["next_action"]) == ("blocked", "block_platform_scope_not_authorized")
    assert contract["execution_ref"]["platform_enum_source"] == "auto_enum_service"
    assert contract["execution_ref"]["fallback_catalog"]["source"] == "planner_contract"


def test_chart_question(bp, adapter, enum_fn):
    contract = bp.build_model_blueprint(adapter, f"看图表 {CHART_ID} 的数据", enum_fn=enum_fn)
    assert (contract["query_mode"], contract["status"]) == ("chart_uuid", "planned")
    assert contract["model_view"]["next_action"] == "run_chart_query"
    assert enum_fn.fields == []


def test_missing_metadata_is_refreshed_once_and_planned(bp, sample_payload, enum_fn):
    refreshes = []
    contract = bp.build_model_blueprint(MetadataAdapter({}), "上月栖禾-美国的销售额", enum_fn=enum_fn,
                                        refresh_fn=lambda: refreshes.append(1) or sample_payload)
    assert refreshes == [1]
    assert contract["status"] == "planned"
    assert filters_apart_from_dates(contract) == [("channel_name", "=", "栖禾-美国")]


def test_missing_metadata_without_refresh_is_blocked_with_the_recovery(bp):
    contract = bp.build_model_blueprint(MetadataAdapter({}), "上月销售额")
    view, execution = contract["model_view"], contract["execution_ref"]
    assert (contract["data_state"], contract["status"]) == ("missing", "blocked")
    assert view["next_action"] == "refresh_authorized_metadata"
    assert view["recovery_command"] == bp.METADATA_UPGRADE_COMMAND
    assert view["fallback_level"] == "L3_metadata_refresh"
    assert execution["fallback_catalog"]["source"] == "unavailable"


def test_demo_plans_a_question_over_a_metadata_file(tmp_path, sample_payload):
    root = Path(__file__).resolve().parents[2]
    account = tmp_path / "account.json"
    account.write_text(json.dumps(sample_payload, ensure_ascii=False), encoding="utf-8")
    result = subprocess.run(
        [sys.executable, str(root / "examples" / "demo.py"), "--metadata", str(account), "上月栖禾-美国的销售额"],
        capture_output=True, text=True, encoding="utf-8", env={"PYTHONPATH": str(root / "src")}, check=False,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("== 上月栖禾-美国的销售额\nstatus planned · dataset_query")
    assert '"value": "栖禾-美国"' in result.stdout


NO_DATE_FIELD_TEXT = "该数据集没有日期字段，用户请求的时间范围无法作为查询条件生效：本次为全量口径，结论不得表述为该时间段的数据。"
DAILY_GRAIN_TEXT = "已按趋势/按日诉求加入日期维度（日粒度）：结论须按日期序列表述，不得只报合计。"


def test_without_a_chosen_dataset_the_period_asked_stands(bp, adapter, enum_fn):
    contract = bp.build_model_blueprint(adapter, "本月各平台销售额排名变化", enum_fn=enum_fn)
    view, execution = contract["model_view"], contract["execution_ref"]
    assert (contract["status"], execution["table_id"]) == ("clarify_required", None)
    today = datetime.now(ZoneInfo("Asia/Shanghai")).date()
    first = today.replace(day=1).isoformat()
    assert view["time_scope_zh"] == f"本月：{first} ~ {today.isoformat()}（Asia/Shanghai）"
    assert (execution["time_scope"]["unbounded"], execution["time_scope"]["start"]) == (False, first)
    assert NO_DATE_FIELD_TEXT not in contract["answer_contract"]["required_disclosures_zh"]


@pytest.mark.parametrize(
    "question, dimensions, daily",
    [
        ("用账单销售趋势数据集查上月销售额合计", [], False),
        ("用 sale_trend_set 查上月销售额合计", [], False),
        ("用账单销售趋势数据集查上月销售额趋势", ["账单日期"], True),
    ],
)
def test_the_dataset_name_asks_for_no_daily_series(bp, adapter, enum_fn, question, dimensions, daily):
    contract = bp.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    assert contract["status"] == "planned" and contract["execution_ref"]["dataset_alias"] == "sale_trend_set"
    assert contract["model_view"]["dimensions"] == dimensions
    assert (DAILY_GRAIN_TEXT in contract["answer_contract"]["required_disclosures_zh"]) is daily


def test_the_dataset_name_names_no_field(bp, adapter, enum_fn):
    # 期末库存 is part of the name 物控期初期末库存数据集, not a metric the user asked for.
    contract = bp.build_model_blueprint(adapter, "用物控期初期末库存数据集查上月的期初库存", enum_fn=enum_fn)
    assert contract["model_view"]["metrics"] == ["期初库存"]


@pytest.mark.parametrize(
    "question, kept, missing, values",
    [
        ("本月Shopify和Temu的订单数", "Temu", "Shopify", "Temu"),
        ("本月Walmart、Temu和Shopify的订单数", "Walmart + Temu", "Shopify", ["Walmart", "Temu"]),
    ],
)
def test_a_platform_the_account_lacks_is_disclosed(bp, adapter, enum_fn, question, kept, missing, values):
    text = f"当前账号实际可用范围为{kept}，未枚举到{missing}；本次直接查询可用部分，不把结果表述为完整请求范围。"
    contract = bp.build_model_blueprint(adapter, question, enum_fn=enum_fn)
    assert contract["status"] == "planned"
    assert contract["model_view"]["platform_scope_disclosures_zh"] == [text]
    assert contract["answer_contract"]["required_disclosures_zh"][0] == text
    platform = [f["value"] for f in contract["execution_ref"]["query_template"]["filters"]
                if f["field"] == "platform_name"]
    assert platform == [values]


def without_amazon_vc(sample_payload):
    """The sample account's enumeration, on an account that holds no Amazon VC."""
    real = ComponentEnumerator(sample_payload)

    def enum_fn(table_id, field_name, *, limit):
        values = real(table_id, field_name, limit=limit)
        return [v for v in values if v != "Amazon VC"] if field_name == "platform_name" else values

    return enum_fn


@pytest.mark.parametrize(
    "question, partial, value",
    [
        ("上月Walmart和Shopify的销售额，不要Temu",
         "当前账号实际可用范围为Walmart，未枚举到Shopify；本次直接查询可用部分，不把结果表述为完整请求范围。",
         "Walmart"),
        ("上月亚马逊销售额，不要Temu",
         "当前账号实际可用范围为亚马逊SC，未枚举到亚马逊VC；本次直接查询可用部分，不把结果表述为完整亚马逊范围。",
         "Amazon SC"),
    ],
)
def test_an_exclusion_does_not_hide_a_platform_the_account_lacks(bp, adapter, sample_payload, question, partial,
                                                                  value):
    texts = ["已按用户要求排除Temu，未将排除项重新扩入查询范围。", partial]
    contract = bp.build_model_blueprint(adapter, question, enum_fn=without_amazon_vc(sample_payload))
    assert contract["status"] == "planned"
    assert contract["model_view"]["platform_scope_disclosures_zh"] == texts
    assert contract["answer_contract"]["required_disclosures_zh"][:2] == texts
    platform = [f["value"] for f in contract["execution_ref"]["query_template"]["filters"]
                if f["field"] == "platform_name"]
    assert platform == [value]


def broken_read():
    yield "栖禾-美国"
    raise RuntimeError("connection reset while reading")


@pytest.mark.parametrize(
    "unreadable, summary",
    [
        # A text read item by item would turn into the two values 栖 and 禾.
        (lambda: "栖禾", "TypeError: enum_fn returned str, not a list of values"),
        (lambda: 5, "TypeError: enum_fn returned int, not a list of values"),
        (broken_read, "RuntimeError: connection reset while reading"),
    ],
)
def test_an_enumeration_that_cannot_be_read_blocks_instead_of_failing(bp, adapter, sample_payload, unreadable,
                                                                        summary):
    real = ComponentEnumerator(sample_payload)

    def enum_fn(table_id, field_name, *, limit):
        return unreadable() if field_name == "channel_name" else real(table_id, field_name, limit=limit)

    contract = bp.build_model_blueprint(adapter, "上月栖禾-美国的销售额", enum_fn=enum_fn)
    view = contract["model_view"]
    assert (contract["status"], view["component_filter_state"]) == ("blocked", "enum_failed")
    assert "query_template" not in contract["execution_ref"]
    assert view["clarification_messages_zh"] == [
        f"渠道的授权枚举调用失败（{summary}），重试无效——通常是该筛选组件的元数据配置异常，"
        "请提交反馈由平台侧核查；已阻止扩大为全范围查询。"
    ]


@pytest.mark.parametrize("unreadable", [lambda: 5, broken_read])
def test_an_unreadable_platform_enumeration_leaves_the_manual_command(bp, adapter, sample_payload, unreadable):
    real = ComponentEnumerator(sample_payload)

    def enum_fn(table_id, field_name, *, limit):
        return unreadable() if field_name == "platform_name" else real(table_id, field_name, limit=limit)

    contract = bp.build_model_blueprint(adapter, "近7天沃尔玛的销售额", enum_fn=enum_fn)
    execution = contract["execution_ref"]
    assert (contract["status"], contract["model_view"]["next_action"]) == ("planned", "query_platform_permission_enum")
    assert "platform_enum_source" not in execution
    assert execution["platform_enum_command"].startswith("vexlor query simple --table-id ")
