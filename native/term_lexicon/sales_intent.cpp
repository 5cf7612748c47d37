// Sales intent: broad sales questions, the sales-person dimension, and the
// canonical fields a question names.
//
// Patterns are compiled by the host's `re` without flags, so `\s` is any
// Unicode whitespace and matching is case-sensitive on normalized text.
#include "ops.hpp"

#include <string>
#include <string_view>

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

// What may follow 销售 that ends a question asking for people (销量最高的销售
// 是谁, 销售额前5的销售有哪些).
constexpr std::u32string_view kAsksWho[] = {U"有哪些", U"是哪些", U"是谁", U"有谁", U"都有谁", U"是哪位", U"是哪几位"};
constexpr std::u32string_view kQuestionEnds = U"?？。.!！~～";

// Words before the noun that count people or ask which of them (哪个销售, 各个
// 销售, 3个销售, 哪几位销售): the sales people, not a sales figure. A number
// counts with 个, 位 or 名 after it.
constexpr std::u32string_view kPeopleBefore[] = {U"哪个", U"哪位", U"哪些", U"哪几个", U"哪几位", U"各个", U"各位"};
constexpr std::u32string_view kPeopleCounters = U"个位名";
constexpr std::u32string_view kNumerals = U"零一二两三四五六七八九十百几";

// 业务员 is a sales person as 销售员 is.
constinit vx::Key business_clerk{"业务员"};

// The noun where it names people: 销售 not followed by 额, 量, 情况 …
const vx::LoadedPattern sales_person_noun_only{kSalesPersonNoun};

bool counts_people_before(const std::u32string& text, size_t at) {
    while (at > 0 && Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(text[at - 1])))
        --at;
    for (std::u32string_view word : kPeopleBefore)
        if (at >= word.size() && std::u32string_view(text).substr(at - word.size(), word.size()) == word)
            return true;
    if (at < 2 || kPeopleCounters.find(text[at - 1]) == std::u32string_view::npos)
        return false;
    const char32_t number = text[at - 2];
    return kNumerals.find(number) != std::u32string_view::npos || Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(number));
}

// 销售 after a word that counts people or asks which of them.
bool sales_people_counted(nb::handle text) {
    const std::u32string points = vx::code_points(text);
    for (size_t at = points.find(U"销售"); at != std::u32string::npos; at = points.find(U"销售", at + 1))
        if (counts_people_before(points, at) &&
            !vx::match(sales_person_noun_only.get(), text, vx::py_int(static_cast<long long>(at))).is_none())
            return true;
    return false;
}

bool ends_question(const std::u32string& text, size_t at) {
    while (at < text.size() && Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(text[at])))
        ++at;
    for (std::u32string_view word : kAsksWho)
        if (std::u32string_view(text).substr(at, word.size()) == word)
            return true;
    while (at < text.size() && (kQuestionEnds.find(text[at]) != std::u32string_view::npos ||
                                Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(text[at]))))
        ++at;
    return at == text.size();
}

// 的销售 that ends the question after a metric (销售额top3的销售, 订单数前3的
// 销售是谁): the sales people ranked by it, not a sales figure.
bool sales_people_ranked(nb::handle text) {
    const std::u32string points = vx::code_points(text);
    for (size_t at = points.find(U"销售"); at != std::u32string::npos; at = points.find(U"销售", at + 1)) {
        size_t before = at;
        while (before > 0 && Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(points[before - 1])))
            --before;
        if (before == 0 || points[before - 1] != U'的' || !ends_question(points, at + 2))
            continue;
        if (vx::length(op::requested_canonical_fields(vx::slice(text, 0, static_cast<Py_ssize_t>(before)))) > 0)
            return true;
    }
    return false;
}

void insert_if_absent(nb::dict& fields, nb::handle key, nb::handle value) {
    if (!PyDict_SetDefault(fields.ptr(), key.ptr(), value.ptr()))  // borrowed result
        vx::rethrow();
}

}  // namespace

nb::object broad_sales_metric_pattern() {
    // The private pattern of this concern is compiled with the first published one.
    sales_person_noun_only.get();
    return vx::compile(kBroadSales);
}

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
    return vx::contains(text, business_clerk) || vx::found(op::_SALES_PERSON_CONTEXT_RE.get(), text) ||
           sales_people_ranked(text) || sales_people_counted(text);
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
