import collections.abc
import importlib
import json
import re

import pytest

schema = importlib.import_module("vexlor.query.services.planner.typed_schema_linking")

CONSTANTS = {
    "EXPLICIT_ALIAS_SCORE": 100,
    "EXPLICIT_NAME_SCORE": 90,
    "EXPLICIT_DESCRIPTION_SCORE": 80,
    "INTENT_PATTERN_SCORE": 40,
    "DATASET_TEXT_SCORE": 15,
    "FIELD_TEXT_SCORE": 8,
    "DEFAULT_AD_REPORT_SCORE": 15,
    "CLARIFY_SCORE_GAP": 8,
    "CONTRACT": "planner_contract_v2",
    "MAX_CANDIDATES": 3,
    "MAX_QUERY_CHARS": 4096,
    "MAX_OUTPUT_BYTES": 6000,
    "DEFAULT_DATASET_DISPLAY_NAME": "即时综合数据集",
}

# Module globals in the order the load creates them.
LOAD_ORDER = [
    "json", "re", "Sequence",
    "term_lexicon", "scoped_metadata_index", "schema", "MetadataAdapter",
    "EXPLICIT_ALIAS_SCORE", "EXPLICIT_NAME_SCORE", "EXPLICIT_DESCRIPTION_SCORE",
    "INTENT_PATTERN_SCORE", "DATASET_TEXT_SCORE", "FIELD_TEXT_SCORE",
    "DEFAULT_AD_REPORT_SCORE", "CLARIFY_SCORE_GAP", "CONTRACT", "MAX_CANDIDATES",
    "MAX_QUERY_CHARS", "MAX_OUTPUT_BYTES",
    "MAX_TEXT_LENGTH", "FIELD_TERM_KEYS", "ALIAS_REFERENCE_RE",
    "DEFAULT_DATASET_DISPLAY_NAME", "TECHNICAL_DATASET_NAME_RE", "DATASET_BUSINESS_HINTS",
    "_normalize", "_term_matches", "_validate_rules", "extract_query_semantics", "_profile_card",
    "TOKEN_RE", "IDENTIFIER_BOUNDARY", "QUERY_PREFIXES", "QUERY_SUFFIXES", "STOP_TOKENS",
    "PERMISSION_ENUM_TERMS", "DEFAULT_DATASET_REJECTION_TERMS",
]

OPERATIONS = [
    "_identifier_in_query", "_validate_string_list", "_validate_cards", "_explicit_candidates",
    "_permission_enum_requested", "_description_candidates", "_description_candidate_profiles",
    "_semantic_query_without_candidate_identity", "_domains_are_covered",
    "_description_candidates_cover_constraints", "_has_chinese_metric_evidence",
    "_default_ad_report", "_query_tokens", "_expanded_values", "_slot_is_covered",
    "_extra_slot_terms", "_attach_slot_coverage", "_raw_slot_reading", "_covers",
    "_is_default_dataset_profile", "_default_dataset_candidate",
    "_with_default_dataset_recommendation", "_slot_extra_count", "_unrequested_specificity",
    "_unrequested_business_specificity", "_business_hint_targets", "_dataset_business_hint",
    "_covers_requested_metrics", "_semantic_rank", "_semantics_are_compatible",
    "_matching_fragments", "_score_profile", "_result", "plan_query", "load_authorized_cards",
]

HINTS = [
    ("账单销售趋势|长周期账单|财务口径|账单销售", ("sale_trend_set",)),
    ("即时销售|短期销售|实时销售监控|今日销售|当天销售", ("order_sale_trend_set",)),
    ("广告类型|分平台分广告类型|广告结构|类型ACOS|类型CPC", ("custom_type_advertising_list",)),
    ("退款产地|产地退款", ("custom_refund_place_set",)),
    ("ASIN流量与转化|流量转化率|ASIN转化", ("custom_asin_sales_traffic_set",)),
    ("亚马逊SC设备|SC设备流量|设备流量|设备转化率", ("custom_type_asin_sales_traffic",)),
    ("Listing最新快照|最新Listing|Listing价格库存评分排名", ("custom_crawler_listing_snapshot",)),
    ("Listing趋势|价格趋势|库存趋势|评分趋势|排名趋势", ("custom_crawler_listing_trend_set",)),
    ("Listing变动事件|变动类型|变动状态|变更事件", ("custom_listing_change_event_set",)),
    ("Listing字段变更|Listing变化记录|变更前值|变更后值", ("custom_listing_change_log_set",)),
    ("运营建议|运营提醒|问题严重程度|恢复进度", ("custom_operation_suggest_suggestions_set",)),
    ("物控期初期末|月初库存|月末库存|期初期末库存", ("custom_inventory_turnover_wk_cw_set",)),
    ("物控库存|库龄|补货|库存周转", ("custom_inventory_turnover_wk_set", "custom_inventory_turnover_set")),
    ("SP关键词|SP搜索词|直接间接转化|直接订单|间接订单", ("custom_sp_keyword_set",)),
    ("Amazon ASIN价格|ASIN价格|ASIN明细|跟卖", ("custom_crawler_amazon_details",)),
    ("VC Manufacturing|Net PPM|VC售罄率|供应商确认率", ("custom_vc_ppm_set",)),
]


class TestLoad:
    def test_globals_are_created_in_load_order(self, scout):
        names = [name for name in vars(scout) if name in LOAD_ORDER]
        assert names == LOAD_ORDER
        # Everything the load sets up comes before the first operation.
        keys = list(vars(scout))
        first_operation = min(keys.index(op) for op in OPERATIONS if op in keys)
        assert keys.index(LOAD_ORDER[-1]) < first_operation

    def test_operations_exist_in_table_order(self, scout):
        missing = [op for op in OPERATIONS if not callable(getattr(scout, op, None))]
        assert not missing, f"operations not defined yet: {missing}"
        assert [name for name in vars(scout) if name in OPERATIONS] == OPERATIONS

    @pytest.mark.parametrize("name, value", CONSTANTS.items())
    def test_constants(self, scout, name, value):
        assert type(getattr(scout, name)) is type(value)
        assert getattr(scout, name) == value

    def test_bindings(self, scout):
        assert scout.json is json
        assert scout.re is re
        assert scout.Sequence is collections.abc.Sequence
        assert scout.schema is schema
        assert scout.term_lexicon is importlib.import_module("vexlor.query.services.planner.term_lexicon")
        assert scout.scoped_metadata_index is importlib.import_module(
            "vexlor.query.services.planner.scoped_metadata_index"
        )
        assert scout.MetadataAdapter is importlib.import_module(
            "vexlor.query.services.planner.metadata_adapter"
        ).MetadataAdapter
        for name in ("MAX_TEXT_LENGTH", "FIELD_TERM_KEYS", "ALIAS_REFERENCE_RE"):
            assert getattr(scout, name) is getattr(schema, name)
        for local, host in [
            ("_normalize", "normalize"),
            ("_term_matches", "term_matches"),
            ("_validate_rules", "validate_rules"),
            ("extract_query_semantics", "extract_query_semantics"),
            ("_profile_card", "profile_card"),
        ]:
            assert getattr(scout, local) is getattr(schema, host)

    def test_host_operations_are_fixed_at_load(self, scout, monkeypatch):
        bound = scout._normalize
        monkeypatch.setattr(schema, "normalize", lambda value: "changed")
        assert scout._normalize is bound


class TestPatterns:
    @pytest.mark.parametrize(
        "question, found",
        [
            ("查 custom_vc_ppm_set 数据", ["custom_vc_ppm_set"]),
            ("用sale_trend_set看", ["sale_trend_set"]),
            ("看order_sale_trend_set的", ["order_sale_trend_set"]),
            ("用 Custom_VC_PPM_SET 看", ["Custom_VC_PPM_SET"]),
            ("a_set,custom_b", ["a_set", "custom_b"]),
            ("xcustom_ab", []),
            ("sale_trend_settings", []),
            ("order_sale_trend_set2", []),
            ("custom_", []),
            ("_set", []),
        ],
    )
    def test_technical_dataset_names(self, scout, question, found):
        assert scout.TECHNICAL_DATASET_NAME_RE.findall(question) == found

    def test_technical_dataset_name_pattern_text(self, scout):
        pattern = scout.TECHNICAL_DATASET_NAME_RE
        assert pattern.pattern == (
            "(?<![a-z0-9_])(?:custom_[a-z0-9_]+|[a-z0-9][a-z0-9_]*_set)(?![a-z0-9_])"
        )
        assert pattern.flags & re.IGNORECASE
        assert pattern.groups == 0

    def test_token_pattern_keeps_its_escapes_in_the_text(self, scout):
        assert scout.TOKEN_RE.pattern == r"[a-z0-9]+|[\u3400-\u9fff]+"
        assert scout.TOKEN_RE.flags & re.IGNORECASE

    @pytest.mark.parametrize(
        "question, tokens",
        [
            # The comma, the space and the kana separate tokens and are lost.
            ("请帮我看asin流量,sp关键词2024 の", ["请帮我看", "asin", "流量", "sp", "关键词", "2024"]),
            ("ASIN_流量", ["ASIN", "流量"]),
            ("\u33ff\u3400\u9fff\ua000", ["\u3400\u9fff"]),
        ],
    )
    def test_tokens(self, scout, question, tokens):
        assert scout.TOKEN_RE.findall(question) == tokens

    @pytest.mark.parametrize(
        "question, found",
        [
            ("看sale_trend_set的", True),
            ("看 SALE_TREND_SET 的", True),
            ("order_sale_trend_set", False),
            ("sale_trend_set2", False),
        ],
    )
    def test_identifier_boundary(self, scout, question, found):
        boundary = scout.IDENTIFIER_BOUNDARY
        assert boundary == "[a-z0-9_]"
        pattern = f"(?<!{boundary}){re.escape('sale_trend_set')}(?!{boundary})"
        assert bool(re.search(pattern, question, re.IGNORECASE)) is found


class TestBusinessHints:
    def test_rows(self, scout):
        hints = scout.DATASET_BUSINESS_HINTS
        assert type(hints) is tuple and len(hints) == 16
        for (pattern, aliases), (text, expected) in zip(hints, HINTS):
            assert isinstance(pattern, re.Pattern)
            assert pattern.pattern == text
            assert not pattern.flags & re.IGNORECASE
            assert type(aliases) is tuple and aliases == expected

    @pytest.mark.parametrize(
        "question, rows",
        [
            ("listing趋势", [8]),
            ("vc manufacturing", [16]),
            ("vcmanufacturing", []),
            ("物控库存和月末库存", [12, 13]),
            ("amazon asin价格", [15]),
        ],
    )
    def test_found_case_insensitively_through_the_text(self, scout, question, rows):
        found = [
            row
            for row, (pattern, _) in enumerate(scout.DATASET_BUSINESS_HINTS, start=1)
            if re.search(pattern.pattern, question, re.IGNORECASE)
        ]
        assert found == rows


class TestWordTables:
    @pytest.mark.parametrize(
        "name, entries",
        [
            ("QUERY_PREFIXES", ("请帮我", "帮我", "请", "查询", "查看", "分析", "统计", "查", "看", "按", "用")),
            (
                "QUERY_SUFFIXES",
                ("是否合理", "数据集", "看数据", "怎么样", "数据", "表现", "情况", "明细", "详细",
                 "详情", "效果", "排行", "趋势", "复盘", "一下"),
            ),
            (
                "PERMISSION_ENUM_TERMS",
                ("可用枚举值", "枚举值", "可选值", "合法值", "允许值", "权限值", "enumerate", "enum"),
            ),
            (
                "DEFAULT_DATASET_REJECTION_TERMS",
                ("不使用即时综合数据集", "不要使用即时综合数据集", "不要用即时综合数据集",
                 "不用即时综合数据集", "排除即时综合数据集"),
            ),
        ],
    )
    def test_ordered_tables(self, scout, name, entries):
        table = getattr(scout, name)
        assert type(table) is tuple
        assert table == entries

    def test_stop_tokens(self, scout):
        assert type(scout.STOP_TOKENS) is frozenset
        assert scout.STOP_TOKENS == frozenset(
            {"and", "by", "data", "dataset", "for", "from", "please", "show", "the", "use", "using", "with"}
        )
        assert "datasets" not in scout.STOP_TOKENS

    def test_longer_openers_and_endings_come_first(self, scout):
        # The first entry that applies must be the longest one that applies.
        prefixes, suffixes = scout.QUERY_PREFIXES, scout.QUERY_SUFFIXES
        for i, a in enumerate(prefixes):
            for b in prefixes[i + 1:]:
                assert not b.startswith(a), (a, b)
        for i, a in enumerate(suffixes):
            for b in suffixes[i + 1:]:
                assert not b.endswith(a), (a, b)

    @pytest.mark.parametrize(
        "question, refused",
        [("请不要用即时综合数据集", True), ("排除即时综合数据集再看", True), ("别用即时综合数据集", False)],
    )
    def test_rejection_terms(self, scout, question, refused):
        assert any(term in question for term in scout.DEFAULT_DATASET_REJECTION_TERMS) is refused

    def test_rejection_terms_hold_the_display_name(self, scout):
        for term in scout.DEFAULT_DATASET_REJECTION_TERMS:
            assert term.endswith(scout.DEFAULT_DATASET_DISPLAY_NAME)
