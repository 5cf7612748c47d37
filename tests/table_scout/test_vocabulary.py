"""What the planner sets up at load: bindings in load order, and its
constants, patterns and word tables, each shown by what it does."""

import collections.abc
import importlib
import json
import re

import pytest

schema = importlib.import_module("vexlor.query.services.planner.typed_schema_linking")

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

# The kind of every constant and table; tables are immutable.
KINDS = {
    int: ["EXPLICIT_ALIAS_SCORE", "EXPLICIT_NAME_SCORE", "EXPLICIT_DESCRIPTION_SCORE", "INTENT_PATTERN_SCORE",
          "DATASET_TEXT_SCORE", "FIELD_TEXT_SCORE", "DEFAULT_AD_REPORT_SCORE", "CLARIFY_SCORE_GAP",
          "MAX_CANDIDATES", "MAX_QUERY_CHARS", "MAX_OUTPUT_BYTES"],
    str: ["CONTRACT", "DEFAULT_DATASET_DISPLAY_NAME", "IDENTIFIER_BOUNDARY"],
    re.Pattern: ["TECHNICAL_DATASET_NAME_RE", "TOKEN_RE"],
    tuple: ["DATASET_BUSINESS_HINTS", "QUERY_PREFIXES", "QUERY_SUFFIXES", "PERMISSION_ENUM_TERMS",
            "DEFAULT_DATASET_REJECTION_TERMS"],
    frozenset: ["STOP_TOKENS"],
}


class TestLoad:
    def test_globals_are_created_in_load_order(self, scout):
        names = [name for name in vars(scout) if name in LOAD_ORDER]
        assert names == LOAD_ORDER
        # Everything the load sets up comes before the first operation.
        keys = list(vars(scout))
        first_operation = min(
            keys.index(name) for name, value in vars(scout).items()
            if callable(value) and getattr(value, "__module__", None) == scout.__name__
        )
        assert keys.index(LOAD_ORDER[-1]) < first_operation

    @pytest.mark.parametrize("kind, name", [(kind, name) for kind, names in KINDS.items() for name in names])
    def test_kinds(self, scout, kind, name):
        assert type(getattr(scout, name)) is kind

    def test_tables_hold_texts(self, scout):
        for name in KINDS[tuple][1:] + KINDS[frozenset]:
            assert all(type(entry) is str for entry in getattr(scout, name)), name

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


def validated(scout, card):
    return scout._validate_cards([card])[0]


def scored(scout, card, **profile):
    """The scored candidate of one validated card with the given profile entries."""
    entries = {"domains": set(), "slots": {}, "slot_modes": {}, "text": "", **profile}
    requested = entries.pop("requested", {})
    domains = entries.pop("requested_domains", set())
    query = entries.pop("query", "")
    candidate = scout._score_profile({"card": validated(scout, card), **entries}, domains, requested, [], {}, query)
    return candidate["score"], candidate["reasons"]


# Each scoring constant and limit, by what it does.
CONSTANTS = [
    ("named by alias",
     lambda s, card: s._explicit_candidates("看 a_set", [{"card": card("a_set", name="A")}])[0]["score"], 100),
    ("named by English name",
     lambda s, card: s._explicit_candidates("看 sales trend", [{"card": card("a_set", name="Sales Trend")}])[0]["score"],
     90),
    ("described",
     lambda s, card: s._description_candidates("看亚马逊销售趋势的", [{"card": card("a_set", description="亚马逊销售趋势")}])[0]
     ["score"], 80),
    ("requested domain served",
     lambda s, card: scored(s, card("a_set"), domains={"sales"}, requested_domains={"sales"}), (40, ["domain:sales"])),
    ("fixed slot value",
     lambda s, card: scored(s, card("a_set"), slots={"grain": {"day"}}, slot_modes={"grain": "fixed"},
                            requested={"grain": {"day"}}), (15, ["grain:day"])),
    ("filterable slot value",
     lambda s, card: scored(s, card("a_set"), slots={"grain": {"day"}}, slot_modes={"grain": "filterable"},
                            requested={"grain": {"day"}}), (8, ["filter:grain:day"])),
    ("default ad report",
     lambda s, card: scored(s, card("a_set", description="SP广告数据集", metric_terms=["花费"]), query="SP花费",
                            slots={"ad_type": {"sp"}}, slot_modes={"ad_type": "filterable"},
                            requested={"ad_type": {"sp"}}), (23, ["filter:ad_type:sp", "default_ad_report"])),
    ("business hint answered",
     lambda s, card: scored(s, card("custom_inventory_turnover_set"), query="库龄"),
     (80, ["business_hint:物控库存|库龄|补货|库存周转"])),
    ("contract", lambda s, card: s._result("candidate_ready", "x", {}, [], None)["contract"], "planner_contract_v2"),
    ("candidates listed",
     lambda s, card: len(s._result("clarify_required", "x", {}, [{"dataset_alias": "a"}] * 5, "dataset_selection")
                         ["dataset_candidates"]), 3),
    ("longest question", lambda s, card: s.plan_query("查" * 4097, [], {}), ValueError("query_too_long")),
    ("largest result",
     lambda s, card: s._result("candidate_ready", "x" * 6000, {}, [], None), ValueError("planner_output_too_large")),
    ("default dataset",
     lambda s, card: s._is_default_dataset_profile({"card": card("a_set", name="即时综合数据集")}), True),
]


@pytest.mark.parametrize("behaviour, call, expected", CONSTANTS, ids=[row[0] for row in CONSTANTS])
def test_constants(scout, card, behaviour, call, expected):
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=f"^{expected}$"):
            call(scout, card)
    else:
        assert call(scout, card) == expected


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
        assert scout._identifier_in_query(question, "sale_trend_set") is found


class TestBusinessHints:
    def test_rows_are_patterns_and_alias_tuples(self, scout):
        for pattern, aliases in scout.DATASET_BUSINESS_HINTS:
            assert isinstance(pattern, re.Pattern)
            assert not pattern.flags & re.IGNORECASE
            assert type(aliases) is tuple and all(type(alias) is str for alias in aliases)

    # One wording of each row, and the alias of a card that answers it.
    @pytest.mark.parametrize(
        "question, alias, row",
        [
            ("账单销售趋势", "sale_trend_set", 1),
            ("即时销售", "order_sale_trend_set", 2),
            ("广告类型", "custom_type_advertising_list", 3),
            ("退款产地", "custom_refund_place_set", 4),
            ("ASIN流量与转化", "custom_asin_sales_traffic_set", 5),
            ("亚马逊SC设备", "custom_type_asin_sales_traffic", 6),
            ("Listing最新快照", "custom_crawler_listing_snapshot", 7),
            ("Listing趋势", "custom_crawler_listing_trend_set", 8),
            ("Listing变动事件", "custom_listing_change_event_set", 9),
            ("Listing字段变更", "custom_listing_change_log_set", 10),
            ("运营建议", "custom_operation_suggest_suggestions_set", 11),
            ("物控期初期末", "custom_inventory_turnover_wk_cw_set", 12),
            ("物控库存", "custom_inventory_turnover_wk_set", 13),
            ("库存周转", "custom_inventory_turnover_set", 13),
            ("SP关键词", "custom_sp_keyword_set", 14),
            ("Amazon ASIN价格", "custom_crawler_amazon_details", 15),
            ("VC Manufacturing", "custom_vc_ppm_set", 16),
        ],
    )
    def test_each_row_is_answered_by_its_datasets(self, scout, question, alias, row):
        hint = scout._dataset_business_hint({"card": {"dataset_alias": alias}}, question)
        assert scout.DATASET_BUSINESS_HINTS.index(hint) + 1 == row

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
        found = scout._business_hint_targets(question)
        assert [scout.DATASET_BUSINESS_HINTS.index(hint) + 1 for hint in found] == rows


class TestWordTables:
    @pytest.mark.parametrize(
        "token, left",
        [(f"{opener}库存", "库存") for opener in ("请帮我", "帮我", "请", "查询", "查看", "分析", "统计", "查", "看", "按", "用")]
        + [(f"库存{ending}", "库存") for ending in ("是否合理", "数据集", "看数据", "怎么样", "数据", "表现", "情况", "明细",
                                                  "详细", "详情", "效果", "排行", "趋势", "复盘", "一下")]
        # One opener and one ending at most, the first in table order that applies.
        + [("请帮我查看广告数据", "查看广告"), ("请查询看数据", "查询")],
    )
    def test_request_openers_and_endings(self, scout, token, left):
        assert scout._query_tokens(token, set()) == [left]

    def test_stop_tokens_are_whole_words(self, scout):
        question = "and by data dataset for from please show the use using with datasets"
        assert scout._query_tokens(question, set()) == ["datasets"]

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
        "question, asked",
        [(f"看{term}", True) for term in ("可用枚举值", "枚举值", "可选值", "合法值", "允许值", "权限值")]
        + [("enumerate the channels", True), ("enum of status", True), ("看有哪些值", False)],
    )
    def test_permission_enum_terms(self, scout, question, asked):
        assert scout._permission_enum_requested(question) is asked

    @pytest.mark.parametrize(
        "question, refused",
        [(term, True) for term in ("不使用即时综合数据集", "不要使用即时综合数据集", "不要用即时综合数据集",
                                   "不用即时综合数据集", "排除即时综合数据集")]
        + [("请不要用即时综合数据集", True), ("别用即时综合数据集", False)],
    )
    def test_rejection_terms(self, scout, card, question, refused):
        cards = [card("instant_set", name="instant", description="即时综合数据集"),
                 card("other_set", name="other", description="其他")]
        result = scout.plan_query(question, cards, {"domains": {}, "slots": {}})
        # Refused, the default dataset leaves the description tier to the semantic one.
        assert result["intent"] == ("typed_selection" if refused else "direct_description")

    def test_rejection_terms_hold_the_display_name(self, scout):
        for term in scout.DEFAULT_DATASET_REJECTION_TERMS:
            assert term.endswith(scout.DEFAULT_DATASET_DISPLAY_NAME)
