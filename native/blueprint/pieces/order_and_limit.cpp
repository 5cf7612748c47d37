// Ordering and Top N requests read from the question and bound to one chosen
// field; when the field cannot be told, neither is sent and the reason is
// returned for disclosure, so a whole result set is never taken for a Top N.
#include "../ops.hpp"

#include <optional>
#include <string>

namespace blueprint {
namespace {
constexpr const char* row_units = "名|行|条|位|项|个|款|种|款式";
constexpr const char* time_units_after_count = "月|季|周|星期|礼拜|小时|年|天|日";
constexpr long max_limit = 5000;

constinit vx::Key k_head{"head"};
constinit vx::Key k_top{"top"};
constinit vx::Key k_take{"take"};
constinit vx::Key k_label{"label"};
constinit vx::Key k_label_zh{"label_zh"};
constinit vx::Key k_field_name{"field_name"};
constinit vx::Key k_field{"field"};
constinit vx::Key k_desc{"desc"};
constinit vx::Key k_empty{""};
constinit vx::Key k_open_paren{"("};
constinit vx::Key k_open_full_paren{"（"};
constinit vx::Key k_reason_head{"用户要求了排序或行数限制，但未能唯一确定"};
constinit vx::Key k_order_metric{"排序指标"};
constinit vx::Key k_order_field{"排序字段"};
constinit vx::Key k_count_head{"（本次共 "};
constinit vx::Key k_reason_tail{
    " 个指标）：本次查询未应用排序与行数限制，返回的是完整结果集且按服务端自然序排列，不得当作 Top N 汇报。"};

// A named group's text, "" when it took no part in the match.
nb::object group_or_empty(nb::handle match, const vx::Key& name) {
    nb::object text = vx::group(match, name);
    return text.is_none() ? nb::borrow(k_empty.get()) : text;
}

// The value of a run of decimal digits, or -1 once it exceeds the limit; read
// digit by digit, so a run of any length costs no big-number conversion.
long digits_value(nb::handle text) {
    const Py_ssize_t n = vx::str_len(text);
    if (n == 0)
        return -1;
    long value = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        int digit = Py_UNICODE_TODECIMAL(vx::char_at(text, i));
        if (digit < 0)
            return -1;
        value = value * 10 + digit;
        if (value > max_limit)
            value = max_limit + 1;
    }
    return value;
}

bool only_decimal_digits(nb::handle text) {
    const Py_ssize_t n = vx::str_len(text);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!Py_UNICODE_ISDECIMAL(vx::char_at(text, i)))
            return false;
    return n > 0;
}

// The normal form of a label cut before its first opening bracket.
nb::object base_name(nb::handle normal) {
    Py_ssize_t cut = vx::find(normal, k_open_paren);
    const Py_ssize_t full = vx::find(normal, k_open_full_paren);
    if (cut < 0 || (full >= 0 && full < cut))
        cut = full;
    return cut < 0 ? nb::borrow(normal) : nb::object(vx::slice(normal, 0, cut));
}

nb::object first_bound(nb::handle normal_label, nb::handle fields, bool by_base_name) {
    for (nb::handle field : fields) {
        nb::object normal = op::_normalize(vx::get(field, k_label_zh));
        nb::object name = by_base_name ? base_name(normal) : normal;
        if (vx::str_len(name) > 0 && vx::str_equal(name, normal_label))
            return nb::borrow(field);
    }
    return nb::none();
}

nb::object no_order_reason(Py_ssize_t metric_count) {
    return vx::concat({k_reason_head, metric_count > 0 ? k_order_metric : k_order_field, k_count_head,
                       vx::decimal(metric_count), k_reason_tail});
}
}  // namespace

nb::object row_unit() { return vx::lit(row_units); }
nb::object time_unit_after_count() { return vx::lit(time_units_after_count); }

// The count after 前/头 is taken whole, digits or numerals with all the
// whitespace after it (possessive), so 前10天 can never shrink to a row count
// "前1"; a count followed by a time unit is a time span, not a limit.
nb::object limit_re() {
    const std::string count = "[0-9]+|[一两二三四五六七八九十百]+";
    const std::string pattern = std::string("(?:前|头)\\s*(?P<head>[0-9]++|[一两二三四五六七八九十百]++)\\s*+(?:(?:") +
                                row_units + ")(?!" + time_units_after_count +
                                ")|(?![天日周月年季时分秒个]))|top\\s*(?P<top>[0-9]+)|"
                                "(?:只要|只取|仅要|仅取|只显示|只展示|返回|取)\\s*(?P<take>" +
                                count + ")\\s*(?:" + row_units + ")";
    return vx::compile(pattern, vx::re_flag("IGNORECASE"));
}

nb::object desc_re() {
    return vx::compile("降序|倒序|从高到低|从大到小|从多到少|由高到低|由大到小|由多到少|最高|最多|最大|最好|靠前|排行|排名|top", vx::re_flag("IGNORECASE"));
}

nb::object asc_re() { return vx::compile("升序|正序|从低到高|从小到大|从少到多|由低到高|由小到大|由少到多|最低|最少|最小|最差|靠后|垫底|倒数"); }

nb::object order_field_re() {
    return vx::compile(
        "(?:按|以|根据|依据|用)\\s*(?P<label>[一-鿿A-Za-z0-9_()（）%\\.\\-]{1,40}?)\\s*"
        "(?:[从由](?:高到低|低到高|大到小|小到大|多到少|少到多)|降序|升序|倒序|正序|排序|排列|排名)");
}

nb::object limit_words() {
    nb::dict words;
    const std::pair<const char*, long> entries[] = {{"十", 10}, {"二十", 20}, {"三十", 30},
                                                    {"五十", 50}, {"一百", 100}, {"百", 100}};
    for (const auto& [word, value] : entries)
        words[vx::lit(word)] = vx::py_int(value);
    return vx::mapping_proxy(words);
}

nb::object limit_digits() {
    nb::dict digits;
    const std::pair<const char*, long> entries[] = {{"一", 1}, {"两", 2}, {"二", 2}, {"三", 3}, {"四", 4},
                                                    {"五", 5}, {"六", 6}, {"七", 7}, {"八", 8}, {"九", 9}};
    for (const auto& [word, value] : entries)
        digits[vx::lit(word)] = vx::py_int(value);
    return vx::mapping_proxy(digits);
}

// Digits from 1 to 5000, or one of the sixteen numeral words; nothing else.
nb::object parse_count(nb::handle text) {
    vx::expect_str(text, "text");
    nb::str trimmed = vx::strip(text);
    if (only_decimal_digits(trimmed)) {
        long value = digits_value(trimmed);
        return value > 0 && value <= max_limit ? vx::py_int(value) : nb::none();
    }
    nb::object word = vx::get(op::_LIMIT_WORDS.get(), trimmed);
    if (!word.is_none())
        return word;
    return vx::get(op::_LIMIT_DIGITS.get(), trimmed);
}

// A full label wins over a base name, even when the base-name field comes
// first.
nb::object match_ordered_field(nb::handle label, nb::handle fields) {
    vx::expect_str(label, "label");
    nb::object normal = op::_normalize(label);
    if (vx::str_len(normal) == 0)
        return nb::none();
    nb::object bound = first_bound(normal, fields, false);
    if (!bound.is_none())
        return bound;
    return first_bound(normal, fields, true);
}

nb::object resolve_order_and_limit(QuestionForms& forms, nb::handle query, nb::handle dimensions,
                                   nb::handle metrics) {
    vx::expect_str(query, "query");
    nb::object limit = nb::none();
    nb::object found = vx::search(op::_LIMIT_RE.get(), query);
    if (!found.is_none()) {
        nb::object count = group_or_empty(found, k_head);
        if (vx::str_len(count) == 0)
            count = group_or_empty(found, k_top);
        if (vx::str_len(count) == 0)
            count = group_or_empty(found, k_take);
        if (vx::str_len(count) > 0)
            limit = op::_parse_count(count);
    }
    bool ascending = !vx::search(op::_ASC_RE.get(), query).is_none();
    bool order_word = ascending || !vx::search(op::_DESC_RE.get(), query).is_none();
    // Which member ranks N-th, or the last N: read off the first N rows in
    // the question's order, N read whole (第十二高 reads twelve rows).
    if (const std::optional<wording::PositionRank> rank = forms.stream(query).position_rank();
        rank && rank->count > 0) {
        if (limit.is_none())
            limit = vx::py_int(rank->count);
        ascending = ascending || rank->from_lowest;
        order_word = true;
    }
    if (limit.is_none() && !order_word)
        return vx::make_tuple({nb::none(), nb::none(), k_empty});
    nb::object field = nb::none();
    nb::object phrase = vx::search(op::_ORDER_FIELD_RE.get(), query);
    if (!phrase.is_none())
        field =
            op::_match_ordered_field(group_or_empty(phrase, k_label), vx::concatenated(metrics, dimensions));
    const Py_ssize_t metric_count = vx::length(metrics);
    if (field.is_none() && metric_count == 1)
        field = metrics[0];
    if (field.is_none())
        return vx::make_tuple({nb::none(), nb::none(), no_order_reason(metric_count)});
    nb::dict item = vx::make_dict({{k_field, vx::item(field, k_field_name)}, {k_desc, vx::py_bool(!ascending)}});
    return vx::make_tuple({vx::make_list({item}), limit, k_empty});
}

}  // namespace blueprint
