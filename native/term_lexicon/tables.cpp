// The lexicon's tables. Their order is behaviour: it decides which canonical
// field a term resolves to and the key order of requested fields. They are
// read-only views so every caller shares one unchanging copy.
#include "lexicon.hpp"

namespace lexicon {

void bind_host() {
    vx::bind_module("re", "re");
    vx::bind_module("unicodedata", "unicodedata");
    // Only annotates `card_terms`; any iterable is accepted.
    vx::bind_name("Iterable", "collections.abc", "Iterable");
}

namespace {

void put(nb::dict& table, std::string_view key, nb::handle value) {
    nb::str k = vx::lit(key);
    if (PyDict_SetItem(table.ptr(), k.ptr(), value.ptr()) != 0)
        vx::rethrow();
}

}  // namespace

void build_tables() {
    // Every term below is already in the normal form of `normalize`, and no
    // term belongs to two fields.
    nb::dict field_terms;
    put(field_terms, "order_qty", vx::str_tuple({"销量", "单量", "订单量"}));
    put(field_terms, "price", vx::str_tuple({"销售额", "销售金额"}));
    put(field_terms, "advertising_fee", vx::str_tuple({"广告费", "广告花费"}));
    put(field_terms, "gross_profit", vx::str_tuple({"毛利", "毛利额"}));
    put(field_terms, "purchase_cost", vx::str_tuple({"采购成本", "采购费用"}));
    vx::set_global("FIELD_QUERY_TERMS", vx::mapping_proxy(field_terms));

    // Ratio terms and the canonical fields they are computed from.
    nb::dict components;
    put(components, "毛利率", vx::str_tuple({"gross_profit", "price"}));
    put(components, "广告占比", vx::str_tuple({"advertising_fee", "price"}));
    put(components, "采购成本占比", vx::str_tuple({"purchase_cost", "price"}));
    vx::set_global("DERIVED_METRIC_COMPONENTS", vx::mapping_proxy(components));

    // What a broad sales question implies; "orders" has no terms of its own.
    vx::set_global("BROAD_SALES_METRIC_FIELDS", vx::str_tuple({"price", "order_qty", "orders"}));
}

}  // namespace lexicon
