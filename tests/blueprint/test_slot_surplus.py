import pytest

GRAIN = "所选数据集的{label}比请求更细，额外覆盖：{surplus}；结论中必须说明这一口径差异，不得把更细粒度的明细当成请求粒度的汇总。"
SCOPE = ("所选数据集无法按{label}筛选，返回数据已包含 {surplus}，是把这些一起算进来的合计；"
         "结论中必须说明这一范围差异，不得当作纯 {requested} 的数据汇报。")


@pytest.mark.parametrize(
    "slot, detail, expected",
    [
        ("grain", {"slot_label_zh": "粒度", "requested_zh": ["搜索词"], "surplus_zh": ["关键词"]},
         GRAIN.format(label="粒度", surplus="关键词")),
        ("ad_type", {"slot_label_zh": "广告类型", "requested_zh": ["SP"], "surplus_zh": ["SB", "SD"]},
         SCOPE.format(label="广告类型", surplus="SB、SD", requested="SP")),
        ("platform", {"slot_label_zh": "平台", "requested_zh": ["亚马逊SC"], "surplus_zh": ["亚马逊VC"]},
         SCOPE.format(label="平台", surplus="亚马逊VC", requested="亚马逊SC")),
        ("Grain", {"slot_label_zh": "粒度", "requested_zh": ["a"], "surplus_zh": ["b"]},
         SCOPE.format(label="粒度", surplus="b", requested="a")),  # the grain wording needs "grain" exactly
        ("ad_type", {"requested_zh": ["SP"], "surplus_zh": ["SB"]},
         SCOPE.format(label="ad_type", surplus="SB", requested="SP")),  # the slot name stands in for the label
        ("ad_type", {"slot_label_zh": "", "surplus_zh": None},
         SCOPE.format(label="ad_type", surplus="", requested="")),
        ("grain", {}, GRAIN.format(label="grain", surplus="")),
        ("ad_type", {"slot_label_zh": 7, "requested_zh": [1, None], "surplus_zh": ("x",)},
         SCOPE.format(label="7", surplus="x", requested="1、None")),  # text forms
    ],
)
def test_slot_surplus_disclosure(bp, slot, detail, expected):
    assert bp._slot_surplus_disclosure_zh(slot, detail) == expected
