// What the planner sets up when it is loaded: bindings, scoring constants,
// patterns and word tables. Every value is a module global that the
// operations read at call time; nothing here changes after the load.
#include "scout.hpp"

#include <string_view>

namespace scout {
namespace {

void set_int(const char* name, long long value) { vx::bind_value(name, vx::py_int(value)); }

// Copies one constant of the host's schema linking module; a missing
// attribute fails the load (AttributeError), nothing is defaulted.
void copy_from_schema(nb::handle schema, const char* name) {
    vx::bind_value(name, schema.attr(name));
}

struct Hint {
    std::string_view pattern;
    std::string_view alias;
    std::string_view second_alias = {};  // only one row points at two datasets
};

// Keyword patterns of the business hints and the dataset aliases they point
// to. Matching goes through the pattern text (case-insensitively), so the
// compiled patterns carry no flags.
nb::tuple business_hints() {
    static const Hint rows[] = {
        {"账单销售趋势|长周期账单|财务口径|账单销售", "sale_trend_set"},
        {"即时销售|短期销售|实时销售监控|今日销售|当天销售", "order_sale_trend_set"},
        {"广告类型|分平台分广告类型|广告结构|类型ACOS|类型CPC", "custom_type_advertising_list"},
        {"退款产地|产地退款", "custom_refund_place_set"},
        {"ASIN流量与转化|流量转化率|ASIN转化", "custom_asin_sales_traffic_set"},
        {"亚马逊SC设备|SC设备流量|设备流量|设备转化率", "custom_type_asin_sales_traffic"},
        {"Listing最新快照|最新Listing|Listing价格库存评分排名", "custom_crawler_listing_snapshot"},
        {"Listing趋势|价格趋势|库存趋势|评分趋势|排名趋势", "custom_crawler_listing_trend_set"},
        {"Listing变动事件|变动类型|变动状态|变更事件", "custom_listing_change_event_set"},
        {"Listing字段变更|Listing变化记录|变更前值|变更后值", "custom_listing_change_log_set"},
        {"运营建议|运营提醒|问题严重程度|恢复进度", "custom_operation_suggest_suggestions_set"},
        {"物控期初期末|月初库存|月末库存|期初期末库存", "custom_inventory_turnover_wk_cw_set"},
        {"物控库存|库龄|补货|库存周转",
         "custom_inventory_turnover_wk_set", "custom_inventory_turnover_set"},
        {"SP关键词|SP搜索词|直接间接转化|直接订单|间接订单", "custom_sp_keyword_set"},
        {"Amazon ASIN价格|ASIN价格|ASIN明细|跟卖", "custom_crawler_amazon_details"},
        {"VC Manufacturing|Net PPM|VC售罄率|供应商确认率", "custom_vc_ppm_set"},
    };
    nb::list hints;
    for (const Hint& row : rows) {
        nb::object pattern = vx::compile(row.pattern);
        nb::tuple aliases = row.second_alias.empty() ? vx::str_tuple({row.alias})
                                                     : vx::str_tuple({row.alias, row.second_alias});
        hints.append(vx::make_tuple({pattern, aliases}));
    }
    return nb::tuple(hints);
}

}  // namespace

void load_vocabulary(nb::module_&) {
    // Standard facilities, under the names the operations know them by.
    vx::bind_module("json", "json");
    vx::bind_module("re", "re");
    vx::bind_name("Sequence", "collections.abc", "Sequence");

    // The sibling term module, then the host modules.
    vx::bind_module("term_lexicon", "vexlor.query.services.planner.term_lexicon");
    vx::bind_module("scoped_metadata_index", "vexlor.query.services.planner.scoped_metadata_index");
    nb::object schema = vx::bind_module("schema", "vexlor.query.services.planner.typed_schema_linking");
    vx::bind_name("MetadataAdapter", "vexlor.query.services.planner.metadata_adapter", "MetadataAdapter");

    // Scoring constants and limits.
    set_int("EXPLICIT_ALIAS_SCORE", 100);
    set_int("EXPLICIT_NAME_SCORE", 90);
    set_int("EXPLICIT_DESCRIPTION_SCORE", 80);
    set_int("INTENT_PATTERN_SCORE", 40);
    set_int("DATASET_TEXT_SCORE", 15);
    set_int("FIELD_TEXT_SCORE", 8);
    set_int("DEFAULT_AD_REPORT_SCORE", 15);
    set_int("CLARIFY_SCORE_GAP", 8);
    vx::bind_value("CONTRACT", vx::lit("planner_contract_v2"));
    set_int("MAX_CANDIDATES", 3);
    set_int("MAX_QUERY_CHARS", 4096);
    set_int("MAX_OUTPUT_BYTES", 6000);

    // The host's own limits and alias pattern, copied once.
    copy_from_schema(schema, "MAX_TEXT_LENGTH");
    copy_from_schema(schema, "FIELD_TERM_KEYS");
    copy_from_schema(schema, "ALIAS_REFERENCE_RE");

    vx::bind_value("DEFAULT_DATASET_DISPLAY_NAME", vx::lit("即时综合数据集"));
    const long ignorecase = vx::re_flag("IGNORECASE");
    vx::bind_value("TECHNICAL_DATASET_NAME_RE",
                   vx::compile("(?<![a-z0-9_])(?:custom_[a-z0-9_]+|[a-z0-9][a-z0-9_]*_set)(?![a-z0-9_])",
                               ignorecase));
    vx::bind_value("DATASET_BUSINESS_HINTS", business_hints());

    // Host operations, fixed now: a later change on the host module itself
    // does not reach the planner, a replaced attribute here does.
    vx::bind_value("_normalize", schema.attr("normalize"));
    vx::bind_value("_term_matches", schema.attr("term_matches"));
    vx::bind_value("_validate_rules", schema.attr("validate_rules"));
    vx::bind_value("extract_query_semantics", schema.attr("extract_query_semantics"));
    vx::bind_value("_profile_card", schema.attr("profile_card"));

    // The escapes stay in the pattern text; the regex engine reads them as
    // the code points U+3400 and U+9FFF.
    vx::bind_value("TOKEN_RE", vx::compile(R"([a-z0-9]+|[\u3400-\u9fff]+)", ignorecase));
    vx::bind_value("IDENTIFIER_BOUNDARY", vx::lit("[a-z0-9_]"));
    // Longer openers and endings stand before the shorter ones they contain,
    // so the first entry that applies is the longest.
    vx::bind_value("QUERY_PREFIXES",
                   vx::str_tuple({"请帮我", "帮我", "请", "查询", "查看", "分析", "统计", "查", "看", "按", "用"}));
    vx::bind_value("QUERY_SUFFIXES",
                   vx::str_tuple({"是否合理", "数据集", "看数据", "怎么样", "数据", "表现", "情况", "明细", "详细",
                                  "详情", "效果", "排行", "趋势", "复盘", "一下"}));
    vx::bind_value("STOP_TOKENS", vx::frozen_set(vx::str_tuple({"and", "by", "data", "dataset", "for", "from",
                                                                "please", "show", "the", "use", "using", "with"})));
    vx::bind_value("PERMISSION_ENUM_TERMS", vx::str_tuple({"可用枚举值", "枚举值", "可选值", "合法值", "允许值",
                                                            "权限值", "enumerate", "enum"}));
    vx::bind_value("DEFAULT_DATASET_REJECTION_TERMS",
                   vx::str_tuple({"不使用即时综合数据集", "不要使用即时综合数据集", "不要用即时综合数据集",
                                  "不用即时综合数据集", "排除即时综合数据集"}));
}

}  // namespace scout
