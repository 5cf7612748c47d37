// Business hints: which special business scopes a question names, and which
// of them a dataset card answers through its identity texts.
#include "ops.hpp"

#include <optional>
#include <string>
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
// Latin letters of a wording such as "VC售罄率"). Each stored pattern is an
// alternation of plain wordings, so the search is a look for any wording in
// the question, with re's case rule: an ASCII letter of a wording matches the
// characters re equates with it (see vx::ignorecase_ascii), any other
// character only itself. All wordings are looked for in one pass over the
// question. A pattern the table did not hold at load is searched through `re`.
struct OwnPattern {
    PyObject* stored;  // kept for the process: its address is never reused
    size_t row;
};
std::vector<OwnPattern> own_patterns;  // made at load
vx::Wordings wordings;                 // lowered, tagged with their row

void add_wordings(std::string_view alternation, size_t row) {
    size_t begin = 0;
    while (begin <= alternation.size()) {
        size_t end = alternation.find('|', begin);
        if (end == std::string_view::npos)
            end = alternation.size();
        std::u32string wording = vx::code_points(vx::lit(alternation.substr(begin, end - begin)));
        for (char32_t& c : wording)
            c = (char32_t)vx::ignorecase_ascii(c);
        wordings.add(std::move(wording), row);
        begin = end + 1;
    }
}

// Which rows of the table as loaded the question names.
std::vector<bool> rows_named(nb::handle normalized) {
    std::vector<bool> named(own_patterns.size());
    wordings.scan(normalized.ptr(), vx::ignorecase_ascii, [&](size_t row) {
        named[row] = true;
        return true;
    });
    return named;
}

// Whether the question names `pattern`; `named` holds the answers for the
// table as loaded, made on first need.
bool names_hint(nb::handle pattern, nb::handle normalized, std::optional<std::vector<bool>>& named) {
    for (const OwnPattern& own : own_patterns) {
        if (own.stored != pattern.ptr())
            continue;
        if (!named)
            named = rows_named(normalized);
        return (*named)[own.row];
    }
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
    nb::list hints;
    own_patterns.clear();
    wordings.clear();
    for (const HintRow& row : rows) {
        nb::object pattern = vx::compile(row.pattern);
        own_patterns.push_back({nb::object(pattern).release().ptr(), own_patterns.size()});
        add_wordings(row.pattern, own_patterns.back().row);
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
    std::optional<std::vector<bool>> rows;
    for (nb::handle hint : table)
        if (names_hint(nb::object(hint[0]), normalized, rows))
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
