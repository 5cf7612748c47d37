// Business hints: which special business scopes a question names, and which
// of them a dataset card answers through its identity texts.
#include "ops.hpp"

#include <string_view>
#include <vector>

namespace scout {
namespace {

constinit vx::Key ignorecase{"IGNORECASE"};

struct HintRow {
    std::string_view pattern;
    std::string_view alias;
    std::string_view second_alias = {};  // only one row points at two datasets
};

// The table's patterns are stored without flags and searched through their
// text case-insensitively (the question's normal form may have lowered the
// Latin letters of a wording such as "VC售罄率"). Each stored pattern has a
// twin compiled at load with the flag, which answers that search at once;
// a pattern the table did not hold at load is searched through `re`.
struct SearchTwin {
    PyObject* stored;
    PyObject* search;
};
std::vector<SearchTwin> search_twins;  // made at load, kept for the process

bool names_hint(nb::handle pattern, nb::handle normalized) {
    for (const SearchTwin& twin : search_twins)
        if (twin.stored == pattern.ptr())
            return vx::found(twin.search, normalized);
    nb::object re = op::re.get();
    nb::object source = nb::getattr(pattern, word::pattern);
    nb::object flags = nb::getattr(re, ignorecase);
    return !vx::call_method(re, word::search, source, normalized, flags).is_none();
}

}  // namespace

nb::tuple dataset_business_hints() {
    static const HintRow rows[] = {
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
        {"物控库存|库龄|补货|库存周转", "custom_inventory_turnover_wk_set", "custom_inventory_turnover_set"},
        {"SP关键词|SP搜索词|直接间接转化|直接订单|间接订单", "custom_sp_keyword_set"},
        {"Amazon ASIN价格|ASIN价格|ASIN明细|跟卖", "custom_crawler_amazon_details"},
        {"VC Manufacturing|Net PPM|VC售罄率|供应商确认率", "custom_vc_ppm_set"},
    };
    const long flag = vx::re_flag("IGNORECASE");
    nb::list hints;
    search_twins.clear();
    for (const HintRow& row : rows) {
        nb::object pattern = vx::compile(row.pattern);
        // Both kept for the process: a stored pattern's address is never reused.
        search_twins.push_back({nb::object(pattern).release().ptr(), vx::compile(row.pattern, flag).release().ptr()});
        nb::tuple aliases = row.second_alias.empty() ? vx::str_tuple({row.alias})
                                                     : vx::str_tuple({row.alias, row.second_alias});
        hints.append(vx::make_tuple({pattern, aliases}));
    }
    return nb::tuple(hints);
}

nb::object named_business_hints(Plan& plan, nb::handle query) {
    vx::expect_str(query, "query");
    nb::object normalized = plan.normalize(query);
    nb::object table = op::DATASET_BUSINESS_HINTS.get();
    // The answer is the same while the question, the table and the normal
    // form are; the memo is the plan's.
    if (nb::object named = plan.named_hints(query, table); named.is_valid())
        return named;
    nb::list named;
    for (nb::handle hint : table)
        if (names_hint(nb::object(hint[0]), normalized))
            named.append(hint);
    plan.remember_hints(query, table, named);
    return named;
}

nb::list business_hint_targets(Plan& plan, nb::handle query) {
    return vx::to_list(named_business_hints(plan, query));  // each caller gets a new list
}

nb::object business_hints_named(Plan& plan, nb::handle query) {
    if (op::_business_hint_targets.owned())
        return named_business_hints(plan, query);
    return op::_business_hint_targets(plan, query);
}

nb::object dataset_business_hint(Plan& plan, nb::handle profile, nb::handle query) {
    vx::expect_dict(profile, "profile");
    vx::expect_str(query, "query");
    nb::object card = vx::item(profile, word::card);
    nb::object named = business_hints_named(plan, query);
    // Without a named hint the answer is null whatever the card's texts, so
    // their normal forms are not asked for.
    if (PyList_CheckExact(named.ptr()) && PyList_GET_SIZE(named.ptr()) == 0)
        return nb::none();
    // A plain substring of the identity text: an alias may sit inside a
    // longer alias or in the description or remarks, and that counts.
    nb::str identity = plan.identity_text(card);
    for (nb::handle hint : named) {
        nb::object pattern = hint[0], targets = hint[1];
        for (nb::handle alias : targets)
            if (vx::contains(identity, plan.normalize(alias)))
                return vx::make_tuple({pattern, targets});
    }
    return nb::none();
}

}  // namespace scout
