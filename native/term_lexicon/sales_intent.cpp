// Sales intent: broad sales questions, the sales-person dimension, and the
// canonical fields a question names.
//
// Patterns are compiled by the host's `re` without flags, so `\s` is any
// Unicode whitespace and matching is case-sensitive on normalized text.
#include "ops.hpp"

namespace lexicon {
namespace {

// 销售数据集 is a dataset name, not a request for sales figures.
constexpr std::string_view kBroadSales =
    "销售\\s*(?:情况|表现|业绩|概况|趋势|走势|怎么样|如何|好不好|好吗|数据(?!集))";

// The sales-person noun, unless what follows makes it a metric, a broad
// sales phrase or an order.
constexpr std::string_view kSalesPersonNoun =
    "(?:销售负责人|销售人员|销售员|销售)"
    "(?!额|金额|量|数据|情况|表现|业绩|概况|趋势|走势|怎么样|如何|好不好|好吗|订单)";

// A grouping or scope word before the noun, or a filter or grouping word after it.
constexpr std::string_view kContextPrefix = "(?:按|依|以|各|每(?:个|位)?|所有|全部)\\s*";
constexpr std::string_view kContextSuffix = "\\s*(?:为|是|=|＝|：|:|等于|筛选|过滤|分组|维度)";

// The technical name of the sales-person dimension, the unambiguous
// sales-person nouns in the order they are tried, and the trigger recorded
// for broad sales fields.
constinit vx::Key team_username{"team_username"};
constinit vx::Key sales_person_nouns[] = {vx::Key{"销售负责人"}, vx::Key{"销售人员"}, vx::Key{"销售员"}};
constinit vx::Key broad_sales_term{"销售情况"};
constinit vx::Key items{"items"};

void insert_if_absent(nb::dict& fields, nb::handle key, nb::handle value) {
    if (!PyDict_SetDefault(fields.ptr(), key.ptr(), value.ptr()))  // borrowed result
        vx::rethrow();
}

}  // namespace

nb::object broad_sales_metric_pattern() { return vx::compile(kBroadSales); }

nb::str sales_person_noun() { return vx::lit(kSalesPersonNoun); }

nb::object sales_person_context_pattern(nb::handle noun) {
    return vx::compile(vx::utf8(vx::concat({vx::lit(kContextPrefix), noun, vx::lit("|"), noun,
                                            vx::lit(kContextSuffix)})));
}

bool has_broad_sales_metric_intent(nb::handle query) {
    vx::expect_str(query, "query");
    return vx::found(op::_BROAD_SALES_METRIC_RE.get(), op::normalize(query));
}

bool sales_person_dimension_requested(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object text = op::normalize(query);
    if (vx::contains(text, team_username))
        return true;
    for (const vx::Key& noun : sales_person_nouns)
        if (vx::contains(text, noun))
            return true;
    return vx::found(op::_SALES_PERSON_CONTEXT_RE.get(), text);
}

nb::dict requested_canonical_fields(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object text = op::normalize(query);
    // Keys follow the tables, not the question; each keeps the first term
    // that caused it.
    nb::dict fields;

    for (nb::handle entry : vx::call_method(op::FIELD_QUERY_TERMS.get(), items)) {
        for (nb::handle term : entry[1]) {
            if (vx::contains(text, op::normalize(term))) {
                insert_if_absent(fields, entry[0], term);
                break;
            }
        }
    }

    for (nb::handle entry : vx::call_method(op::DERIVED_METRIC_COMPONENTS.get(), items)) {
        nb::object ratio = entry[0];
        if (!vx::contains(text, op::normalize(ratio)))
            continue;
        for (nb::handle field : entry[1])
            insert_if_absent(fields, field, ratio);
    }

    if (op::has_broad_sales_metric_intent(text))
        for (nb::handle field : op::BROAD_SALES_METRIC_FIELDS.get())
            insert_if_absent(fields, field, broad_sales_term);

    return fields;
}

}  // namespace lexicon
