// Sales intent: broad sales questions, the sales-person dimension, and the
// canonical fields a question names.
//
// Patterns are compiled by the host's `re` without flags, so `\s` is any
// Unicode whitespace and matching is case-sensitive on normalized text.
#include "lexicon.hpp"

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

// Texts made once at load and kept for the life of the process.
struct Words {
    nb::handle team_username;     // technical name of the sales-person dimension
    nb::handle broad_sales_term;  // trigger recorded for broad sales fields
    nb::handle sales_person[3];   // unambiguous sales-person nouns, in order
};
const Words* g_words = nullptr;

nb::object global_search(const char* pattern, nb::handle text) {
    return vx::global(pattern).attr("search")(text);
}

bool contains(nb::handle text, nb::handle needle) {
    int r = PySequence_Contains(text.ptr(), needle.ptr());
    if (r < 0)
        vx::rethrow();
    return r == 1;
}

void insert_if_absent(nb::dict& fields, nb::handle key, nb::handle value) {
    PyObject* r = PyDict_SetDefault(fields.ptr(), key.ptr(), value.ptr());  // borrowed
    if (!r)
        vx::rethrow();
}

}  // namespace

void compile_patterns() {
    nb::object compile = vx::global("re").attr("compile");
    vx::set_global("_BROAD_SALES_METRIC_RE", compile(vx::lit(kBroadSales)));
    nb::str noun = vx::lit(kSalesPersonNoun);
    vx::set_global("_SALES_PERSON_NOUN", noun);
    nb::str context = vx::concat({vx::lit(kContextPrefix), noun, vx::lit("|"), noun,
                                  vx::lit(kContextSuffix)});
    vx::set_global("_SALES_PERSON_CONTEXT_RE", compile(context));

    g_words = new Words{vx::lit("team_username").release(),
                        vx::lit("销售情况").release(),
                        {vx::lit("销售负责人").release(), vx::lit("销售人员").release(),
                         vx::lit("销售员").release()}};
}

bool has_broad_sales_metric_intent(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object text = normalized(query);
    return !global_search("_BROAD_SALES_METRIC_RE", text).is_none();
}

bool sales_person_dimension_requested(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object text = normalized(query);
    if (contains(text, g_words->team_username))
        return true;
    for (nb::handle word : g_words->sales_person)
        if (contains(text, word))
            return true;
    return !global_search("_SALES_PERSON_CONTEXT_RE", text).is_none();
}

nb::dict requested_canonical_fields(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object text = normalized(query);
    // Keys follow the tables, not the question; each keeps the first term
    // that caused it.
    nb::dict fields;

    for (nb::handle entry : vx::global("FIELD_QUERY_TERMS").attr("items")()) {
        for (nb::handle term : entry[1]) {
            if (contains(text, normalized(term))) {
                insert_if_absent(fields, entry[0], term);
                break;
            }
        }
    }

    for (nb::handle entry : vx::global("DERIVED_METRIC_COMPONENTS").attr("items")()) {
        nb::object ratio = entry[0];
        if (!contains(text, normalized(ratio)))
            continue;
        for (nb::handle field : entry[1])
            insert_if_absent(fields, field, ratio);
    }

    if (vx::truth(vx::call("has_broad_sales_metric_intent", text)))
        for (nb::handle field : vx::global("BROAD_SALES_METRIC_FIELDS"))
            insert_if_absent(fields, field, g_words->broad_sales_term);

    return fields;
}

}  // namespace lexicon
