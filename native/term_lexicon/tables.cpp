// The lexicon's tables. Their order is behaviour: it decides which canonical
// field a term resolves to and the key order of requested fields. They are
// read-only views so every caller shares one unchanging copy.
#include "lexicon.hpp"

namespace lexicon {

// Every term is already in the normal form of `normalize`, and no term
// belongs to two fields.
nb::object field_query_terms() {
    nb::dict table;
    table[vx::lit("order_qty")] = vx::str_tuple({"销量", "单量", "订单量"});
    table[vx::lit("price")] = vx::str_tuple({"销售额", "销售金额"});
    table[vx::lit("advertising_fee")] = vx::str_tuple({"广告费", "广告花费"});
    table[vx::lit("gross_profit")] = vx::str_tuple({"毛利", "毛利额"});
    table[vx::lit("purchase_cost")] = vx::str_tuple({"采购成本", "采购费用"});
    return vx::mapping_proxy(table);
}

// Ratio terms and the canonical fields they are computed from.
nb::object derived_metric_components() {
    nb::dict table;
    table[vx::lit("毛利率")] = vx::str_tuple({"gross_profit", "price"});
    table[vx::lit("广告占比")] = vx::str_tuple({"advertising_fee", "price"});
    table[vx::lit("采购成本占比")] = vx::str_tuple({"purchase_cost", "price"});
    return vx::mapping_proxy(table);
}

// What a broad sales question implies; "orders" has no terms of its own.
nb::object broad_sales_metric_fields() { return vx::str_tuple({"price", "order_qty", "orders"}); }

}  // namespace lexicon
