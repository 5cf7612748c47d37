// The lexicon's tables. Their order is behaviour: it decides which canonical
// field a term resolves to and the key order of requested fields. They are
// read-only views so every caller shares one unchanging copy.
#include "lexicon.hpp"

namespace lexicon {
namespace {

void put(nb::dict& table, std::string_view key, nb::handle value) {
    if (PyDict_SetItem(table.ptr(), vx::lit(key).ptr(), value.ptr()) != 0)
        vx::rethrow();
}

}  // namespace

// Every term is already in the normal form of `normalize`, and no term
// belongs to two fields.
nb::object field_query_terms() {
    nb::dict table;
    put(table, "order_qty", vx::str_tuple({"销量", "单量", "订单量"}));
    put(table, "price", vx::str_tuple({"销售额", "销售金额"}));
    put(table, "advertising_fee", vx::str_tuple({"广告费", "广告花费"}));
    put(table, "gross_profit", vx::str_tuple({"毛利", "毛利额"}));
    put(table, "purchase_cost", vx::str_tuple({"采购成本", "采购费用"}));
    return vx::mapping_proxy(table);
}

// Ratio terms and the canonical fields they are computed from.
nb::object derived_metric_components() {
    nb::dict table;
    put(table, "毛利率", vx::str_tuple({"gross_profit", "price"}));
    put(table, "广告占比", vx::str_tuple({"advertising_fee", "price"}));
    put(table, "采购成本占比", vx::str_tuple({"purchase_cost", "price"}));
    return vx::mapping_proxy(table);
}

// What a broad sales question implies; "orders" has no terms of its own.
nb::object broad_sales_metric_fields() { return vx::str_tuple({"price", "order_qty", "orders"}); }

}  // namespace lexicon
