// Ordering and Top N requests read from the question and bound to one chosen
// field; when the field cannot be told, neither is sent and the reason is
// returned for disclosure, so a whole result set is never taken for a Top N.
#include "../ops.hpp"
#include "../filters/label_index.hpp"

#include <optional>
#include <string>
#include <vector>

namespace blueprint {
namespace {
using wording::W;

constexpr const char* row_units = "名|行|条|位|项|个|款|种|款式";
constexpr const char* time_units_after_count = "月|季|周|星期|礼拜|小时|年|天|日";
constexpr long max_limit = 5000;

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
constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_asked_head{"问题要求的“"};
constinit vx::Key k_share_tail{
    "”是按比例截取的一部分行：本次查询只应用了排序，未应用行数限制，返回的是排序后的完整结果集，不得当作“"};
constinit vx::Key k_per_group_mid{"”是每个"};
constinit vx::Key k_per_group_tail{
    "内的行数：本次查询只应用了排序，未应用行数限制，返回的是所有分组的完整结果集，不得当作每个"};
constinit vx::Key k_per_group_quote{"的“"};
constinit vx::Key k_counts_mid{"”只计"};
constinit vx::Key k_counts_tail{
    "的个数，结果还按其他维度分组：本次查询只应用了排序，未应用行数限制，返回的是完整结果集，不得当作“"};
constinit vx::Key k_asked_tail{"”汇报。"};
constinit vx::Key k_both_ends_mid{"”和“"};
constinit vx::Key k_both_ends_tail{
    "”两端的行：本次查询只应用了排序，未应用行数限制，返回的是完整结果集，须从两端分别取行汇报，不得只报其中一端。"};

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

// Where a count is written in the question, where one is.
struct Span {
    size_t from = 0, to = 0;
    bool found = false;
};

// The words each dimension of the plan is written with: its label, the
// label's base name and the label words of its component field (站点 for
// 国家), as the lexicon reads characters. Read when first asked for: most
// questions count no rows.
class DimensionLabels {
  public:
    DimensionLabels(QuestionForms& forms, nb::handle dimensions) : forms_(forms), dimensions_(nb::borrow(dimensions)) {}

    const wording::Labels& all() {
        build();
        return all_;
    }
    size_t size() {
        build();
        return each_.size();
    }
    // The label of dimension d.
    nb::object name(long d) {
        build();
        return names_.at(static_cast<size_t>(d));
    }
    // Whether a label word of a component field is written at i: a field the
    // plan groups by once the question names it where it ranks (最多的3个站点).
    bool names_component(const wording::TokenStream& text, size_t i) { return component_at(text, i) > 0; }
    size_t component_at(const wording::TokenStream& text, size_t i) {
        if (!components_read_) {
            components_read_ = true;
            for (const filters::LabelField& field : filters::labels_of(forms_).fields()) {
                if (!field.label.empty())
                    components_.push_back(field.label);
                components_.insert(components_.end(), field.words.begin(), field.words.end());
            }
        }
        return text.label_at(i, components_);
    }

    // The dimension whose label is written at i (the longest), or the one
    // label a single character begins (店 for 店铺); -1 where none is.
    long at(const wording::TokenStream& text, size_t i) {
        build();
        long found = -1;
        size_t longest = 0;
        for (size_t d = 0; d < each_.size(); ++d)
            if (const size_t length = text.label_at(i, each_[d]); length > longest) {
                longest = length;
                found = static_cast<long>(d);
            }
        if (found >= 0 || i >= text.size() || !wording::cjk(text[i]))
            return found;
        for (size_t d = 0; d < each_.size(); ++d) {
            if (each_[d].empty() || each_[d].front().empty() || each_[d].front().front() != text[i])
                continue;
            if (found >= 0)
                return -1;
            found = static_cast<long>(d);
        }
        return found;
    }

  private:
    void build() {
        if (built_)
            return;
        built_ = true;
        nb::object specs = op::_ENUM_COMPONENT_SPECS.get();
        for (nb::handle dimension : dimensions_) {
            nb::object field = nb::borrow(dimension);
            wording::Labels labels;
            nb::object label = vx::text_or_empty(vx::get(field, k_label_zh));
            names_.push_back(label);
            add(labels, label);
            add(labels, base_name(label));
            nb::object name = vx::get(field, k_field_name);
            for (nb::handle spec : specs) {
                nb::object held = nb::borrow(spec);
                if (!name.is_none() && vx::equal(vx::get(held, k_field_name), name)) {
                    nb::object terms = vx::or_empty_tuple(vx::get(held, k_label_terms));
                    for (nb::handle term : terms)
                        add(labels, nb::borrow(term));
                }
            }
            for (const std::u32string& written : labels)
                all_.push_back(written);
            each_.push_back(std::move(labels));
        }
    }

    static void add(wording::Labels& labels, nb::handle text) {
        if (!vx::is_str(text))
            return;
        std::u32string form = wording::keys_of(vx::code_points(text));
        if (!form.empty())
            labels.push_back(std::move(form));
    }

    QuestionForms& forms_;
    nb::object dimensions_;
    bool built_ = false, components_read_ = false;
    std::vector<wording::Labels> each_;
    std::vector<nb::object> names_;
    wording::Labels all_;
    wording::Labels components_;
};

nb::object written(nb::handle query, size_t from, size_t to) {
    return vx::strip(vx::slice(query, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(to)));
}

// Where the rows a count asks for are counted: the noun written after it
// (前3的店铺, 最高的2个店铺), past 的 and a counter.
size_t counted_noun(const wording::TokenStream& text, size_t end) {
    size_t k = text.skip_blanks(end);
    if (k < text.size() && text[k] == U'的')
        k = text.skip_blanks(k + 1);
    return text.skip_blanks(k + text.word_at(k, W::row_counter));
}

// Whether a noun is written at i: neither the clause's end nor a word that
// goes on with the question (是, 的, 吗, 多少) or closes it (哈, 就行).
bool noun_written(const wording::TokenStream& text, size_t i) {
    if (i >= text.size() || text.clause_end(i) == i || text[i] == U'的')
        return false;
    return text.word_at(i, W::copula | W::question_word | W::yes_no_end | W::asks_which | W::closing) == 0;
}

// Whether a component field's label is written after 各, 每个 or 按 (各站点,
// 按站点看): the plan groups by that field once it is read.
bool groups_by_component(const wording::TokenStream& text, DimensionLabels& labels) {
    for (size_t i = 0; i < text.size(); ++i)
        if (const size_t each = text.word_at(i, W::each_group | W::by))
            if (labels.component_at(text, text.skip_blanks(i + each)) > 0)
                return true;
    return false;
}

// A count the question asks for within each group (每个部门销量前3的店铺):
// 每/各 and one dimension's label before it, another dimension counted after
// it; or, where it counts no noun, 每 and one dimension's label before it in
// its clause, with the plan grouped by another (每个国家取前两名). A
// component field's label stands for a dimension the plan groups by once it
// is read (各站点…前3的店铺). The group's label, or None.
nb::object group_of_count(const wording::TokenStream& text, nb::handle query, DimensionLabels& labels, size_t start,
                          size_t end) {
    const size_t noun = counted_noun(text, end);
    const long counted = labels.at(text, noun);
    const bool named = counted >= 0 || labels.component_at(text, noun) > 0;
    const bool unnamed = !named && !noun_written(text, noun) && labels.size() > 1;
    if (!named && !unnamed)
        return nb::none();
    for (size_t i = unnamed ? text.clause_start(start) : 0; i < start; ++i) {
        const size_t each = text.word_at(i, unnamed ? wording::Classes(W::every) : wording::Classes(W::each_group));
        if (each == 0)
            continue;
        const size_t at = text.skip_blanks(i + each);
        if (const long group = labels.at(text, at); group >= 0 && group != counted)
            return labels.name(group);
        if (const size_t length = labels.component_at(text, at); length > 0 && counted >= 0 &&
                                                                 labels.at(text, at) < 0)
            return written(query, at, at + length);
    }
    return nb::none();
}

// The labels the plan's metrics are written with, as the lexicon reads
// characters, read when first asked for.
class MetricLabels {
  public:
    explicit MetricLabels(nb::handle metrics) : metrics_(nb::borrow(metrics)) {}

    // The metric whose label ends at `end` (the longest) and where it begins;
    // -1 where none does or two metrics are written the same.
    std::pair<long, size_t> before(const wording::TokenStream& text, size_t end) {
        build();
        long found = -1;
        size_t from = end;
        bool tied = false;
        for (size_t m = 0; m < each_.size(); ++m)
            for (const std::u32string& label : each_[m]) {
                if (label.size() > end || end - label.size() > from ||
                    text.label_at(end - label.size(), {label}) != label.size())
                    continue;
                if (end - label.size() == from) {
                    tied = tied || found != static_cast<long>(m);
                    continue;
                }
                from = end - label.size();
                found = static_cast<long>(m);
                tied = false;
            }
        return {tied ? -1 : found, from};
    }
    // Whether a metric of the plan, or a metric word, ends at `end`.
    bool written_before(const wording::TokenStream& text, size_t end) {
        return text.metric_before(end) || before(text, end).first >= 0;
    }

  private:
    void build() {
        if (built_)
            return;
        built_ = true;
        for (nb::handle metric : metrics_) {
            nb::object field = nb::borrow(metric);
            nb::object label = vx::text_or_empty(vx::get(field, k_label_zh));
            wording::Labels labels;
            for (nb::handle written : {nb::handle(label), nb::handle(base_name(label))}) {
                std::u32string form = wording::keys_of(vx::code_points(written));
                if (!form.empty())
                    labels.push_back(std::move(form));
            }
            each_.push_back(std::move(labels));
        }
    }

    nb::object metrics_;
    bool built_ = false;
    std::vector<wording::Labels> each_;
};

// 哪个渠道销量最后: 最后 closing its clause right after a metric, with 哪
// earlier in the clause, asks which one ranks last. Where 最后 begins.
std::optional<size_t> last_of_which(const wording::TokenStream& text, MetricLabels& metrics) {
    size_t clause = 0, which = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.char_is(i, W::clause_mark)) {
            clause = i + 1;
            continue;
        }
        if (text.char_is(i, W::which))
            which = i;
        const size_t word = text.word_at(i, W::last_place);
        if (word == 0 || which >= text.size() || which < clause)
            continue;
        const size_t after = text.skip_blanks(i + word);
        if (text.clause_end(after) == after && metrics.written_before(text, text.skip_blanks_back(i)))
            return i;
    }
    return std::nullopt;
}

// The metric written right before one of the places the order is asked at
// (销量前5, 广告花费top5, 毛利率排名后三名), 的 or 排/排名 between; none where
// it is joined to another (销售额和销量前5) or none is written there.
nb::object ranked_metric(const wording::TokenStream& text, MetricLabels& labels, nb::handle metrics,
                         const std::vector<size_t>& places) {
    for (const size_t place : places) {
        size_t end = text.skip_blanks_back(place);
        if (end > 0 && text[end - 1] == U'的')
            end = text.skip_blanks_back(end - 1);
        if (const size_t verb = text.word_before(end, W::rank_verb))
            end = text.skip_blanks_back(end - verb);
        const auto [metric, from] = labels.before(text, end);
        if (metric < 0)
            continue;
        if (text.word_before(text.skip_blanks_back(from), W::joiner) > 0)
            return nb::none();
        return nb::borrow(metrics[static_cast<size_t>(metric)]);
    }
    return nb::none();
}

bool holds(nb::handle fields, nb::handle field) {
    for (nb::handle each : fields)
        if (each.is(field))
            return true;
    return false;
}

nb::object no_order_reason(Py_ssize_t metric_count) {
    return vx::concat({k_reason_head, metric_count > 0 ? k_order_metric : k_order_field, k_count_head,
                       vx::decimal(metric_count), k_reason_tail});
}
}  // namespace

nb::object row_unit() { return vx::lit(row_units); }
nb::object time_unit_after_count() { return vx::lit(time_units_after_count); }

// The patterns and tables below stay published for callers; no decision
// reads them: the token stream reads the same wording (TokenStream::
// order_words), and a test holds both to the examples documented here.
//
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
    const wording::TokenStream& text = forms.stream(query);
    DimensionLabels labels(forms, dimensions);
    const wording::OrderWords words = text.order_words();
    nb::object limit = nb::none();
    // Where the count the limit was read from is written.
    Span count_at;
    if (words.limit && words.limit->value > 0) {
        limit = vx::py_int(words.limit->value);
        count_at = {words.limit->start, words.limit->end, true};
    }
    MetricLabels metric_labels(metrics);
    // Where the order is asked, the count first: the metric written before
    // one is the one ranked.
    std::vector<size_t> places;
    if (count_at.found)
        places.push_back(count_at.from);
    bool ascending = words.lowest.has_value();
    bool order_word = ascending || words.highest.has_value();
    for (const std::optional<size_t>& place : {words.lowest, words.highest})
        if (place)
            places.push_back(*place);
    // 排个序, 排一下: by the metric, from the highest.
    if (words.sort) {
        order_word = true;
        places.push_back(*words.sort);
    }
    // The disclosure of a count the plan does not apply.
    nb::object unapplied = nb::borrow(k_empty.get());
    // 前10%: a share of the rows orders them and counts none.
    if (const std::optional<wording::ShareRank> share = text.share_rank()) {
        order_word = true;
        places.push_back(share->start);
        ascending = ascending || share->from_lowest;
        if (count_at.found && count_at.from >= share->start && count_at.to <= share->end) {
            limit = nb::none();
            count_at = {};
        }
        nb::object asked = written(query, share->start, share->end);
        unapplied = vx::concat({k_asked_head, asked, k_share_tail, asked, k_asked_tail});
    }
    // Which member ranks N-th, the last N or the last place: read off the
    // first N rows in the question's order, N read whole (第十二高 reads
    // twelve rows); a last place with no count orders from the lowest.
    // A place read off labels (销量后两部门, 销量末尾的店铺) needs a last place
    // written first.
    const wording::Labels none;
    const bool last_places = text.holds(W::last_place | W::from_last | W::countdown);
    std::optional<wording::PositionRank> rank = text.position_rank(last_places ? labels.all() : none);
    // 哪个渠道销量最后: the one last row.
    if (!rank && last_places)
        if (const std::optional<size_t> last = last_of_which(text, metric_labels))
            rank = wording::PositionRank{1, true, *last, *last + text.word_at(*last, W::last_place), true};
    if (rank && rank->count >= 0) {
        order_word = true;
        places.push_back(rank->start);
        if (!limit.is_none() && rank->last && count_at.found &&
            (rank->end <= count_at.from || rank->start >= count_at.to)) {
            // 前10名和后10名: both ends asked, neither limit serves.
            nb::object top = written(query, count_at.from, count_at.to);
            nb::object last = written(query, rank->start, rank->end);
            unapplied = vx::concat({k_asked_head, top, k_both_ends_mid, last, k_both_ends_tail});
            limit = nb::none();
            count_at = {};
        } else {
            if (limit.is_none() && rank->count > 0) {
                limit = vx::py_int(rank->count);
                count_at = {rank->start, rank->end, true};
            }
            ascending = ascending || rank->from_lowest;
        }
    }
    // 按高低排, 按销量高低: by that metric, from the highest.
    nb::object key = nb::none();
    if (const std::optional<wording::HighLowOrder> high_low = text.high_low_order()) {
        const size_t length = high_low->to - high_low->from;
        nb::object written_key = written(query, high_low->from, high_low->to);
        if (length == 0 || text.metric_at(high_low->from) == length ||
            !op::_match_ordered_field(written_key, vx::concatenated(metrics, dimensions)).is_none()) {
            order_word = true;
            if (length > 0)
                key = written_key;
        }
    }
    // 最高的3个国家, 哪三个部门…最高: the rows of the plan's only dimension.
    std::optional<wording::RowCount> superlative;
    if (limit.is_none() && order_word)
        superlative = text.superlative_count(labels.all());
    if (superlative) {
        count_at = {superlative->start, superlative->end, true};
        places.push_back(superlative->start);
    }
    // 每个部门销量前3的店铺: a count within each group limits no rows of the
    // whole.
    if (count_at.found) {
        if (nb::object label = group_of_count(text, query, labels, count_at.from, count_at.to);
            !label.is_none()) {
            nb::object asked = written(query, count_at.from, count_at.to);
            unapplied = vx::concat({k_asked_head, asked, k_per_group_mid, label, k_per_group_tail, label,
                                    k_per_group_quote, asked, k_asked_tail});
            limit = nb::none();
            superlative.reset();
            order_word = true;
        }
    }
    if (superlative) {
        const long noun = labels.at(text, superlative->noun);
        const bool only = labels.size() == 1 && (noun == 0 || !noun_written(text, superlative->noun));
        // With no dimension yet, a component field's label is the one the
        // plan groups by once it is read: counted (最多的3个站点), or grouped
        // by where the count counts no noun (各站点…最高的5个).
        if (only || (labels.size() == 0 && (labels.names_component(text, superlative->noun) ||
                                            (!noun_written(text, superlative->noun) &&
                                             groups_by_component(text, labels))))) {
            limit = vx::py_int(superlative->value);
        } else if (noun >= 0) {
            nb::object asked = written(query, superlative->start, superlative->end);
            nb::object counted =
                written(query, superlative->noun, superlative->noun + text.label_at(superlative->noun, labels.all()));
            unapplied = vx::concat({k_asked_head, asked, k_counts_mid, counted, k_counts_tail, asked, k_asked_tail});
        }
    }
    if (limit.is_none() && !order_word)
        return vx::make_tuple({nb::none(), nb::none(), k_empty});
    nb::object field = nb::none();
    nb::object candidates = vx::concatenated(metrics, dimensions);
    if (!key.is_none()) {
        field = op::_match_ordered_field(key, candidates);
    } else if (words.key) {
        field = op::_match_ordered_field(written(query, words.key->from, words.key->to), candidates);
        // 按国家从高到低: an amount orders the rows, never the country's name.
        if (!field.is_none() && !holds(metrics, field) &&
            text.word_before(words.key->phrase_end, W::magnitude_order) > 0)
            field = nb::none();
    }
    if (!key.is_none() && !field.is_none() && !holds(metrics, field))
        field = nb::none();
    const Py_ssize_t metric_count = vx::length(metrics);
    if (field.is_none() && metric_count == 1)
        field = metrics[0];
    if (field.is_none() && key.is_none() && metric_count > 1)
        field = ranked_metric(text, metric_labels, metrics, places);
    if (field.is_none())
        return vx::make_tuple({nb::none(), nb::none(), no_order_reason(metric_count)});
    nb::dict item = vx::make_dict({{k_field, vx::item(field, k_field_name)}, {k_desc, vx::py_bool(!ascending)}});
    return vx::make_tuple({vx::make_list({item}), limit, unapplied});
}

}  // namespace blueprint
