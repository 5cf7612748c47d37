"""Synthetic accounts for the benchmarks: any number of datasets with any number of fields each.

Datasets come in three kinds by their remarks (a daily sales and ads table, a sales and orders table
without a grain, a weekly Amazon SP ads table), each with a date field followed by alternating
dimensions and metrics whose labels repeat across datasets, as a real account's do. With components,
the account also has the permission-enumeration datasets of the platform, channel (store account),
department and country filters, every dataset can filter by them, and the payload carries their
authorized values (the ``component_values`` section the stand-in's enumeration answers from).
"""

from __future__ import annotations

METRICS = ("销售额", "销量", "毛利", "广告花费", "点击量", "曝光量", "退款金额", "可售库存", "会话数", "转化率")
DIMENSIONS = ("平台", "店铺", "国家", "部门", "ASIN", "公司SKU", "渠道SKU", "广告类型", "品牌", "站点")
REMARKS = ("按平台、店铺统计的销售与广告指标，日粒度。", "按店铺统计的销售与订单指标。", "亚马逊SP广告投放指标，周报。")

BRANDS = ("栖禾", "澜岸", "铂川", "映溪", "森野", "雾屿", "朗坤", "北汀")
COUNTRIES = ("美国", "英国", "德国", "日本", "加拿大")
# (component dataset, filter field, Chinese label, authorized values)
COMPONENTS = (
    ("platform_enum_component", "platform_name", "平台", ["Amazon SC", "Amazon VC", "Walmart", "TikTok Shop", "Temu"]),
    ("channel_enum_component", "channel_name", "渠道", [f"{b}-{c}" for b in BRANDS for c in COUNTRIES]),
    ("dept_enum_component", "dept_name", "部门", ["一部", "二部", "三部", "四部", "五部", "九部", "项目九部"]),
    ("country_enum_component", "country_name", "国家", list(COUNTRIES)),
)


def synthetic_account(datasets: int, fields_per_dataset: int = 24, *, components: bool = False) -> dict:
    rows, fields, columns = [], [], []
    for i in range(datasets):
        alias = f"custom_synthetic_{i}_set"
        rows.append(
            {
                "dataset_alias": alias,
                "dataset_name": alias,
                "dataset_category": "normal",
                "description": f"合成业务数据集{i}号",
                "remarks": REMARKS[i % len(REMARKS)],
                "table_id": f"t_{i}",
            }
        )
        fields.append({"dataset_alias": alias, "field_name": "stat_date", "field_type": "dimension",
                       "verbose_name": "日期", "data_type": "date"})
        for j in range(fields_per_dataset - 1):
            pool, kind = (METRICS, "metric") if j % 2 else (DIMENSIONS, "dimension")
            label = pool[(i + j) % len(pool)] + ("" if j < len(pool) else str(j))
            fields.append({"dataset_alias": alias, "field_name": f"f_{j}", "field_type": kind,
                           "verbose_name": label, "data_type": "number" if kind == "metric" else "string"})
        if components:
            columns += [{"current_dataset_alias": alias, "column_name": field, "component_dataset_alias": component,
                         "verbose_name": label, "explicit_filter_allowed": True}
                        for component, field, label, _ in COMPONENTS]
    payload = {"datasets": rows, "fields": fields, "select_columns": columns}
    if components:
        for k, (component, field, label, values) in enumerate(COMPONENTS):
            rows.append({"dataset_alias": component, "dataset_name": component, "dataset_category": "query_component",
                         "description": f"{label}权限枚举组件", "remarks": f"当前账号可见的{label}取值。",
                         "table_id": f"t_c{k}"})
            fields.append({"dataset_alias": component, "field_name": field, "field_type": "dimension",
                           "verbose_name": label, "data_type": "string"})
        payload["component_values"] = {component: {field: values} for component, field, _, values in COMPONENTS}
    return payload
