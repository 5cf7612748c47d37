"""The accounts whole-question tests plan over, built in one place: the sample account, a wider one whose instant
dataset filters on every component the questions name, with values that hold one another (运营一部 holds 一部,
NovaHome holds Nova, 澜岸-德国-FBM holds 澜岸-德国), the wider one with 美国 among its channels but not among
its countries, the sample one with departments named like requests (请购部, 查验部), and the sample one with
departments that end in a numbered department (华东二部, 运营1部)."""

import copy

import pytest

from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

COUNTRIES = ["美国", "英国", "德国", "日本", "加拿大"]
CHANNELS = ["栖禾-美国", "栖禾-英国", "澜岸-美国", "澜岸-德国"]
DEPARTMENTS = ["一部", "二部", "三部", "九部", "项目九部"]
LABELS = {"dept_name": "部门", "channel_name": "渠道", "country_name": "国家", "brand_name": "品牌",
          "team_username": "销售", "store_name": "店铺", "platform_name": "平台"}
WIDER_VALUES = {
    "dept_name": ["一部", "二部", "三部", "九部", "项目九部", "十一部", "运营一部", "市场部"],
    "channel_name": ["栖禾-美国", "栖禾-英国", "澜岸-美国", "澜岸-德国", "澜岸-德国-FBM", "鲸选-日本"],
    "country_name": COUNTRIES,
    "brand_name": ["栖禾", "澜岸", "NovaHome", "Nova"],
    "team_username": ["张伟", "李娜"],
}
COUNTRIES_WITHOUT_US = [c for c in COUNTRIES if c != "美国"]


def build_accounts(sample_payload):
    wider = copy.deepcopy(sample_payload)
    values = wider["component_values"]
    values["dept_enum_component"]["dept_name"] = WIDER_VALUES["dept_name"]
    values["channel_enum_component"]["channel_name"] = WIDER_VALUES["channel_name"]
    for number, field in enumerate(("brand_name", "team_username"), start=1):
        alias, label = f"{field}_enum_component", LABELS[field]
        values[alias] = {field: WIDER_VALUES[field]}
        wider["datasets"].append({"dataset_alias": alias, "dataset_name": alias, "dataset_category": "query_component",
                                  "description": f"{label}权限枚举组件", "remarks": f"当前账号可见的{label}取值。",
                                  "table_id": f"t_2990{number}"})
        row = {"field_name": field, "field_type": "dimension", "verbose_name": label, "data_type": "string",
               "is_formula": False, "is_snapshot": False, "aggregation_policy": None}
        wider["fields"].append({"dataset_alias": alias, **row})
        if field == "brand_name":
            wider["fields"].append({"dataset_alias": "instant_comprehensive_set", **row})
        wider["select_columns"].append({"current_dataset_alias": "instant_comprehensive_set", "column_name": field,
                                        "component_dataset_alias": alias, "verbose_name": label,
                                        "explicit_filter_allowed": True})
    without_us = copy.deepcopy(wider)
    without_us["component_values"]["country_enum_component"]["country_name"] = COUNTRIES_WITHOUT_US
    # departments whose names begin with a request word (请) or a query verb (查)
    request_words = copy.deepcopy(sample_payload)
    request_words["component_values"]["dept_enum_component"]["dept_name"] += ["请购部", "查验部"]
    # departments that end in a numbered department, one written with each numeral form
    numbered_heads = copy.deepcopy(sample_payload)
    numbered_heads["component_values"]["dept_enum_component"]["dept_name"] += ["华东二部", "运营1部"]
    return {"sample": sample_payload, "wider": wider, "wider without 美国": without_us,
            "sample with 请购部": request_words, "sample with 华东二部": numbered_heads}


def plan(bp, payload, question, **kwargs):
    """The question planned over `payload`, its components enumerated from the account's values."""
    kwargs.setdefault("enum_fn", ComponentEnumerator(payload))
    return bp.build_model_blueprint(MetadataAdapter(payload), question, **kwargs)


def pins_of(contract):
    """(field, value) of every filter of the template but the dates, in order."""
    template = contract["execution_ref"].get("query_template") or {}
    return [(f["field"], f["value"]) for f in template.get("filters", []) if not f["field"].endswith("date")]


def said(contract):
    """Every message and disclosure of the contract, one a line."""
    view = contract["model_view"]
    texts = view.get("clarification_messages_zh", []) + view.get("component_filter_disclosures_zh", [])
    return "\n".join(texts + contract.get("answer_contract", {}).get("required_disclosures_zh", []))


def expanded(rows):
    """Each row once per account it names ("both": the sample account and the wider one), as test parameters."""
    for row in rows:
        for account in (("sample", "wider") if row.account == "both" else (row.account,)):
            yield pytest.param(row._replace(account=account), id=f"{account}-{row.question}")


def check_row(bp, accounts, row, any_reason_when_blocked=False):
    """The row's question planned over its account: status, reasons, pins, words said and not, dimensions and order
    as the row gives them (question_table.Q)."""
    contract = plan(bp, accounts[row.account], row.question)
    view, text = contract["model_view"], said(contract)
    assert contract["status"] == row.status, text
    if not (any_reason_when_blocked and row.status == "blocked"):
        assert view.get("clarification_reason_codes", []) == ([row.reason] if row.reason else []), text
    assert pins_of(contract) == [(field, value) for field, value in row.pins], text
    for word in row.must:
        assert word in text
    for word in row.must_not:
        assert word not in text
    template = contract["execution_ref"].get("query_template") or {}
    if row.dims is not None:
        assert [d["field"] for d in template.get("dimensions", [])] == row.dims
    if row.order is not None:
        order = [(o["field"], o["desc"]) for o in template.get("orderBy") or []]
        assert (order, template.get("limit")) == (([], None) if row.order == ("none",) else
                                                  ([row.order[:2]], row.order[2]))
