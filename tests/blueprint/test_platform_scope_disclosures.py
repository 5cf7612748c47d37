import pytest

DEFAULT = "用户未指定亚马逊SC或亚马逊VC，本次默认按亚马逊SC + 亚马逊VC处理。"
BLOCKED = "「亚马逊」按亚马逊SC + 亚马逊VC解释，但本次查询被阻断，未按该范围执行任何取数。"


def partial(resolved, missing):
    return (
        f"当前账号实际可用范围为{resolved}，未枚举到{missing}"
        "；本次直接查询可用部分，不把结果表述为完整亚马逊范围。"
    )


def partial_request(resolved, missing):
    return (
        f"当前账号实际可用范围为{resolved}，未枚举到{missing}"
        "；本次直接查询可用部分，不把结果表述为完整请求范围。"
    )


def resolution(status, resolved=(), missing=()):
    return {"status": status, "resolved_semantic_members": list(resolved), "missing_semantic_members": list(missing)}


@pytest.mark.parametrize(
    "platform, blocked, expected",
    [
        ({"excluded_semantic_members": ["amazon_vc"]}, False,
         ["已按用户要求排除亚马逊VC，未将排除项重新扩入查询范围。"]),
        # exclusions win over a bare Amazon request, blocked or not
        ({"requested_slots": ["amazon"], "excluded_semantic_members": ["amazon_vc"]}, True,
         ["已按用户要求排除亚马逊VC，未将排除项重新扩入查询范围。"]),
        ({"excluded_semantic_members": ["amazon_sc", "amazon_vc"]}, False,
         ["已按用户要求排除亚马逊SC、亚马逊VC，未将排除项重新扩入查询范围。"]),
        ({"excluded_semantic_members": ["amazon_sc", "mercado"]}, False,  # no label: the code itself
         ["已按用户要求排除亚马逊SC、mercado，未将排除项重新扩入查询范围。"]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("resolved", ["amazon_sc"], ["amazon_vc"])},
         False, [DEFAULT, partial("亚马逊SC", "亚马逊VC")]),
        ({"requested_slots": ["amazon"],
          "enum_resolution": resolution("resolved", ["amazon_sc", "amazon_vc"], ["walmart_x"])},
         False, [DEFAULT, partial("亚马逊SC + 亚马逊VC", "walmart_x")]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("resolved", ["amazon_sc"], ["amazon_vc"])},
         True, [BLOCKED]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("required")}, False, [DEFAULT]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("required")}, "yes", [BLOCKED]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("resolved", ["amazon_sc", "amazon_vc"])},
         False, [DEFAULT]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("resolved", [], ["amazon_vc"])}, False,
         [DEFAULT]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("ambiguous", ["amazon_sc"], ["amazon_vc"])},
         False, [DEFAULT]),
        ({"requested_slots": ["amazon"], "enum_resolution": resolution("no_authorized_overlap")}, False, [DEFAULT]),
        ({"requested_slots": ["amazon"], "enum_resolution": None}, False, [DEFAULT]),
        ({"requested_slots": ("amazon_sc", "amazon_vc")}, False, []),  # Amazon members, but not bare Amazon
        # Named platforms of which the account enumerates only some are disclosed, not dropped in silence.
        ({"requested_slots": ["shopify", "temu"], "enum_resolution": resolution("resolved", ["temu"], ["shopify"])},
         False, [partial_request("Temu", "Shopify")]),
        ({"requested_slots": ["walmart", "temu", "shopify"],
          "enum_resolution": resolution("resolved", ["walmart", "temu"], ["shopify"])},
         False, [partial_request("Walmart + Temu", "Shopify")]),
        ({"requested_slots": ["temu", "mercado"], "enum_resolution": resolution("resolved", ["temu"], ["mercado"])},
         False, [partial_request("Temu", "mercado")]),
        ({"requested_slots": ["shopify", "temu"], "enum_resolution": resolution("resolved", ["temu"], ["shopify"])},
         True, []),
        ({"requested_slots": ["walmart", "temu"], "enum_resolution": resolution("resolved", ["walmart", "temu"])},
         False, []),
        ({"requested_slots": ["shopify", "temu"], "enum_resolution": resolution("ambiguous", ["temu"], ["shopify"])},
         False, []),
        ({"requested_slots": ["shopify"], "enum_resolution": resolution("no_authorized_overlap", [], ["shopify"])},
         False, []),
        ({"requested_slots": "amazon_sc"}, False, []),
        ({"requested_slots": None, "excluded_semantic_members": None}, False, []),
        ({}, False, []),
        ({}, True, []),
    ],
)
def test_platform_scope_disclosures(bp, platform, blocked, expected):
    assert bp._platform_scope_disclosures(platform, blocked=blocked) == expected


EXCLUDED_TEMU = "已按用户要求排除Temu，未将排除项重新扩入查询范围。"


@pytest.mark.parametrize(
    "requested, resolved, missing, blocked, expected",
    [
        # The exclusion comes first; a requested member the account lacks is still told after it.
        (["walmart", "shopify"], ["walmart"], ["shopify"], False,
         [EXCLUDED_TEMU, partial_request("Walmart", "Shopify")]),
        (["amazon"], ["amazon_sc"], ["amazon_vc"], False, [EXCLUDED_TEMU, partial("亚马逊SC", "亚马逊VC")]),
        (["amazon", "walmart"], ["amazon_sc", "walmart"], ["amazon_vc", "mercado"], False,
         [EXCLUDED_TEMU, partial("亚马逊SC + Walmart", "亚马逊VC + mercado")]),
        # Blocked, or nothing missing: the exclusion alone, never the bare Amazon default.
        (["walmart", "shopify"], ["walmart"], ["shopify"], True, [EXCLUDED_TEMU]),
        (["amazon"], ["amazon_sc"], ["amazon_vc"], True, [EXCLUDED_TEMU]),
        (["amazon"], ["amazon_sc", "amazon_vc"], [], False, [EXCLUDED_TEMU]),
        (["walmart", "shopify"], ["walmart", "shopify"], [], False, [EXCLUDED_TEMU]),
        (["amazon"], [], ["amazon_sc", "amazon_vc"], False, [EXCLUDED_TEMU]),
    ],
)
def test_an_exclusion_keeps_the_partial_authorization(bp, requested, resolved, missing, blocked, expected):
    platform = {"requested_slots": requested, "excluded_semantic_members": ["temu"],
                "enum_resolution": resolution("resolved", resolved, missing)}
    assert bp._platform_scope_disclosures(platform, blocked=blocked) == expected


@pytest.mark.parametrize("status", ["required", "ambiguous", "no_authorized_overlap"])
def test_an_exclusion_without_a_resolved_enumeration_stands_alone(bp, status):
    platform = {"requested_slots": ["amazon"], "excluded_semantic_members": ["temu"],
                "enum_resolution": resolution(status, ["amazon_sc"], ["amazon_vc"])}
    assert bp._platform_scope_disclosures(platform) == [EXCLUDED_TEMU]


def test_disclosures_are_a_new_list_and_blocked_is_keyword_only(bp):
    first = bp._platform_scope_disclosures({"requested_slots": ["amazon"]})
    first.append("changed")
    assert bp._platform_scope_disclosures({"requested_slots": ["amazon"]}) == [DEFAULT]
    with pytest.raises(TypeError):
        bp._platform_scope_disclosures({"requested_slots": ["amazon"]}, True)
