// The enumerated filter components a question may name, in the order they
// are resolved (department first), and how each one is recognised.
#include "../ops.hpp"

namespace blueprint {
namespace {

// One component: the keys every one has, then the ones some have, in this order.
struct ComponentFields {
    const char* field_name;
    const char* label_zh;
    std::initializer_list<std::string_view> label_terms;
    bool reverse_lookup;
    const char* value_pattern = nullptr;
    bool known_values = false;
};

nb::dict component(const ComponentFields& f) {
    nb::dict record = vx::make_dict({
        {vx::lit("field_name"), vx::lit(f.field_name)},
        {vx::lit("label_zh"), vx::lit(f.label_zh)},
        {vx::lit("label_terms"), vx::str_tuple(f.label_terms)},
        {vx::lit("reverse_lookup"), vx::py_bool(f.reverse_lookup)},
    });
    if (f.value_pattern)
        record[vx::lit("value_pattern")] = vx::lit(f.value_pattern);
    if (f.known_values)
        record[vx::lit("known_values")] = op::_KNOWN_COUNTRY_VALUES.get();
    return record;
}

// The department has no label words: its value comes from its own extractor
// and is compared in its own normal form, the module's functions as they
// stand when the table is built.
nb::dict department_component() {
    return vx::make_dict({
        {vx::lit("field_name"), vx::lit("dept_name")},
        {vx::lit("label_zh"), vx::lit("部门")},
        {vx::lit("extract"), op::_extract_requested_department_value.get()},
        {vx::lit("normalize"), op::_normalize_department_value.get()},
        {vx::lit("reverse_lookup"), vx::py_bool(true)},
    });
}

}  // namespace

nb::object known_country_values() {
    return vx::str_tuple({"美国", "加拿大", "墨西哥", "英国", "德国", "法国", "意大利", "西班牙", "荷兰",
                          "比利时", "瑞典", "波兰", "爱尔兰", "奥地利", "瑞士", "土耳其", "日本", "韩国",
                          "澳大利亚", "新西兰", "新加坡", "马来西亚", "泰国", "越南", "菲律宾", "印度", "印尼",
                          "阿联酋", "沙特", "巴西", "埃及", "以色列", "中国"});
}

nb::object enum_component_specs() {
    return vx::make_tuple({
        department_component(),
        component({"channel_name", "渠道", {"渠道", "channel", "channel_name"}, true}),
        component({"country_name", "国家", {"国家", "站点", "country", "country_name"}, true, nullptr, true}),
        component({"brand_name", "品牌", {"品牌", "brand", "brand_name"}, true}),
        component({"team_username", "销售", {"销售员", "销售负责人", "销售", "team_username"}, true}),
        component({"develop_username", "开发", {"开发员", "开发负责人", "开发", "develop_username"}, true}),
        component({"team_name", "销售小组", {"销售小组", "小组", "team_name"}, true}),
        component({"large_team_name", "大组", {"大组", "large_team_name"}, true}),
        component({"category", "品类", {"品类", "category"}, false}),
        component({"amazon_cat", "平台类目", {"平台类目", "类目", "amazon_cat"}, false}),
        component({"sell_sku", "渠道SKU", {"渠道sku", "卖家sku", "sell_sku", "sellsku"}, false,
              "[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{2,}){2,}"}),
        component({"ed_sku", "公司SKU", {"公司sku", "ed_sku", "edsku"}, false, "[A-Z]{2,}[0-9]{4,}[A-Z0-9]*"}),
        component({"model", "产品型号", {"产品型号", "型号", "model"}, false,
              "[A-Za-z]{2,}-[A-Za-z0-9]{2,}(?:-[A-Za-z0-9]{1,})*"}),
        component({"pmc_code", "物控编码", {"物控编码", "物控码", "pmc_code", "pmc"}, false, "[0-9]{2,}\\.[0-9]{4,}"}),
        component({"spu", "SPU", {"spu"}, false, "[A-Z]{2,}-[0-9]{2,}"}),
        component({"product_name", "产品名称", {"产品名称", "商品名称", "product_name"}, false}),
    });
}

}  // namespace blueprint
