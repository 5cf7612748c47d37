// The conditions a dataset applies on its own: projected for the execution
// reference, and told to the user one Chinese line each.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_empty{""};
constinit vx::Key k_default_filters{"default_filters"};
constinit vx::Key k_filter_config{"filter_config"};
constinit vx::Key k_enum_value{"enum_value"};
constinit vx::Key k_value{"value"};
constinit vx::Key k_field_name{"field_name"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_label_zh{"label_zh"};
constinit vx::Key k_operator{"operator"};
constinit vx::Key k_values{"values"};
constinit vx::Key k_type{"type"};
constinit vx::Key k_filter_type{"filter_type"};
constinit vx::Key k_filter_agg{"filter_agg"};
constinit vx::Key k_equals{"equals"};
constinit vx::Key k_required{"required"};
constinit vx::Key k_enum{"enum"};
constinit vx::Key k_none{"none"};
constinit vx::Key k_space{" "};
constinit vx::Key k_enumeration_comma{"、"};
constinit vx::Key k_no_values{"-"};
constinit vx::Key k_mandatory{"强制"};
constinit vx::Key k_optional{"可选"};
constinit vx::Key k_open{"（"};
constinit vx::Key k_close{"）"};

// The enumerated values when there are any, else the single value (0 and
// false are values; null and "" are not).
nb::object filter_values(nb::handle config) {
    // An enum_value that is missing or empty falls through to the single value, so an empty
    // enumeration never hides a set value.
    nb::object enumerated = vx::get(config, k_enum_value);
    if (vx::truth(enumerated))
        return enumerated;
    nb::object value = vx::get(config, k_value);
    if (value.is_none() || vx::equal(value, k_empty))
        return nb::list();
    if (vx::is_list(value))
        return value;
    // A single non-list value is wrapped in a one-item list, so callers always get something to
    // iterate: value 100 gives [100], value [1, 2] is returned as it is.
    return vx::make_list({value});
}

nb::str values_text(nb::handle values) {
    nb::list texts;
    for (nb::handle value : values)
        texts.append(vx::text_form(value));
    nb::str joined = vx::join(k_enumeration_comma, texts);
    // The dash is used when the list is empty, or when its only item renders as empty text; two
    // items always leave the separator, so their length is never zero.
    return vx::str_len(joined) > 0 ? joined : nb::borrow<nb::str>(k_no_values.get());
}
}  // namespace

// Maps each operator code to its Chinese word. The table is wrapped by vx::mapping_proxy rather
// than handed out as the dict itself.
nb::object filter_operator_zh() {
    nb::dict words;
    const std::pair<const char*, const char*> entries[] = {
        {"equals", "等于"}, {"notEquals", "不等于"}, {"gt", "大于"},   {"gte", "大于等于"},
        {"lt", "小于"},     {"lte", "小于等于"},     {"isEmpty", "为空"}, {"isNotEmpty", "不为空"}};
    for (const auto& [op, word] : entries)
        words[vx::lit(op)] = vx::lit(word);
    return vx::mapping_proxy(words);
}

// Absent keys take their defaults; a key present with null passes null on.
nb::object default_filters_ref(nb::handle guidance) {
    vx::expect_dict(guidance, "guidance");
    nb::list refs;
    // A missing or null default_filters list yields an empty list of references.
    nb::object entries = vx::filled(guidance, k_default_filters);
    if (entries.is_none())
        return refs;
    for (nb::handle entry : entries) {
        // A null filter_config becomes an empty dict so every get below falls to its default:
        // operator equals, type required, filter_type enum, filter_agg none.
        nb::object config = vx::filled(entry, k_filter_config);
        if (config.is_none())
            config = nb::dict();
        // field_name is read with vx::item and takes no default, unlike every other key in the
        // reference.
        nb::object field_name = vx::item(entry, k_field_name);
        refs.append(vx::make_dict({{k_field_name, field_name},
                                   {k_label_zh, vx::get(entry, k_verbose_name, k_empty)},
                                   {k_operator, vx::get(config, k_operator, k_equals)},
                                   {k_values, filter_values(config)},
                                   {k_type, vx::get(config, k_type, k_required)},
                                   {k_filter_type, vx::get(config, k_filter_type, k_enum)},
                                   {k_filter_agg, vx::get(config, k_filter_agg, k_none)}}));
    }
    return refs;
}

// "label operator values（requirement）", e.g. 库存 大于等于 100（强制）.
nb::object default_filters_zh(nb::handle refs) {
    vx::expect_list(refs, "refs");
    nb::object words = op::_FILTER_OPERATOR_ZH.get();
    nb::list lines;
    for (nb::handle ref : refs) {
        nb::object op = vx::item(ref, k_operator);
        // An operator missing from the table is printed as written, so an unknown op such as
        // between still reads, for example 库存 between -（可选）.
        nb::str word = vx::text_form(vx::get(words, op, op));
        nb::str values = values_text(vx::item(ref, k_values));
        // Only a type equal to "required" prints 强制; any other type, including a null passed on
        // from the reference, prints 可选.
        const bool required = vx::equal(vx::item(ref, k_type), k_required);
        nb::object label = vx::item(ref, k_label_zh);
        // An empty or null label falls back to the field name.
        if (!vx::truth(label))
            label = vx::item(ref, k_field_name);
        lines.append(vx::concat({vx::text_form(label), k_space, word, k_space, values, k_open,
                                 required ? k_mandatory : k_optional, k_close}));
    }
    return lines;
}

}  // namespace blueprint
