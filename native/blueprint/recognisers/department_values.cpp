// Department values: the one component whose value a question names without
// the account's enumeration, and the normal form in which department names
// meet the enumerated ones (Chinese numerals rewritten as Arabic digits).
#include "../ops.hpp"
#include "question_reading.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace blueprint {
namespace {

// Whitespace runs are taken whole: nothing else in these alternatives can
// start with whitespace, so no other split of a run can succeed.
const vx::PublishedPattern filter_negation_re{
    "不\\s*(?:按\\s*)?部门\\s*(?:筛选|过滤)|不\\s*(?:筛选|过滤)\\s*(?:具体\\s*)?部门|"
    "部门\\s*(?:筛选|过滤)(?:条件)?\\s*(?:为|是|=|＝|：|:)?\\s*(?:空|无|不设|不限)|不限\\s*部门|部门\\s*不限",
    "不\\s*+(?:按\\s*+)?部门\\s*+(?:筛选|过滤)|不\\s*+(?:筛选|过滤)\\s*+(?:具体\\s*+)?部门|"
    "部门\\s*+(?:筛选|过滤)(?:条件)?\\s*+(?:为|是|=|＝|：|:)?\\s*+(?:空|无|不设|不限)|不限\\s*+部门|部门\\s*+不限"};

// Leading noise of a wide-suffix candidate, cut one prefix at a time: published
// for callers only. The reading cuts the same words from the stream (times,
// requests, request verbs and function words of the lexicon).
const vx::LoadedPattern noise_prefix_re{
    "^(?:(?:近|最近|过去)?\\d+(?:天|日|周|个月|月|季度|年)|"
    "(?:近|最近|过去)?[一二三四五六七八九十两]+(?:天|日|周|个月|月|季度|年)|"
    "[本上下今昨明去前](?:天|日|周|月|季度|年|半年)|"
    "请|麻烦|帮我|帮忙|我想|我要|需要|查询|查一下|查下|查看|查|看看|看下|看|获取|拉取|统计|分析|对比|比较|"
    "汇总|导出|展示|给出|计算|一下|的|地|和|与|及|或|在|按|把|给)"};

// The whole of a department value in numeral form: group 1 the optional
// 项目, group 2 the number run.
const vx::LoadedPattern numeral_form{"(项目)?([零〇一二三四五六七八九十百\\d]+)部"};


constinit vx::Key empty{""};

using wording::TokenStream;
using wording::W;

// 分部门 groups by department as 按部门 does (销售额分部门看).
bool divided_by_department(const TokenStream& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text.char_is(i, W::divide) && text.is(text.skip_blanks(i + 1), 2, W::department_label))
            return true;
    return false;
}

// Whether a word of `classes` ends at `end` once the blanks before it are
// skipped, and where it begins (through `start`).
bool word_ends_before(const TokenStream& text, size_t end, wording::Classes classes, size_t* start = nullptr) {
    end = text.skip_blanks_back(end);
    const size_t length = text.word_before(end, classes);
    if (start)
        *start = end - length;
    return length > 0;
}

// Whether the label 部门 at i, with what is written around it, groups by
// department (按部门, 各部门, 全部门, 部门汇总) or refuses a department
// filter (不按部门筛选, 不筛选具体部门, 部门筛选条件为空, 部门不限).
bool groups_or_refuses_at(const TokenStream& text, size_t i) {
    const size_t after = text.skip_blanks(i + 2);
    if (word_ends_before(text, i, W::groups_departments) || text.word_at(after, W::department_grouping) > 0)
        return true;
    if (word_ends_before(text, i, W::unrestricted) || text.word_at(after, W::unrestricted) > 0)
        return true;
    // 不 (按) 部门 筛选
    size_t before = i;
    if (text.word_at(after, W::filter_verb) > 0) {
        size_t by = i;
        if (word_ends_before(text, i, W::by, &by))
            before = by;
        if (word_ends_before(text, before, W::refuse))
            return true;
        // 部门 筛选(条件) (为) 空
        size_t at = after + text.word_at(after, W::filter_verb);
        if (text.is(at, 2, W::filter_condition))
            at += 2;
        at = text.skip_blanks(at);
        at = text.skip_blanks(at + text.word_at(at, W::copula));
        if (text.word_at(at, W::no_filter) > 0)
            return true;
    }
    // 不 筛选 (具体) 部门
    before = i;
    size_t start = i;
    if (word_ends_before(text, before, W::specific, &start))
        before = start;
    return word_ends_before(text, before, W::filter_verb, &start) && word_ends_before(text, start, W::refuse);
}

// Whether the question groups by department or refuses a department filter.
bool groups_or_refuses(const TokenStream& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text.is(i, 2, W::department_label) && groups_or_refuses_at(text, i))
            return true;
    return divided_by_department(text);
}

// The characters a department written after its label or an analysis verb
// is made of: CJK ideographs, ASCII letters and digits, _ and -.
bool name_char(Py_UCS4 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') ||
           (c >= U'A' && c <= U'Z') || c == U'_' || c == U'-';
}

// The department written after the label 部门 at i and a copula (部门为华东事业部的,
// 部门=Sales-A，): the shortest run of 1 to 30 name characters before a word
// that ends it, a blank or the text's end; [from, to), or none.
constexpr size_t kLongestLabelled = 30;
std::optional<std::pair<size_t, size_t>> labelled_at(const TokenStream& text, size_t i) {
    const size_t at = text.skip_blanks(i + 2);
    const size_t copula = text.word_at(at, W::copula);
    if (copula == 0)
        return std::nullopt;
    const size_t from = text.skip_blanks(at + copula);
    for (size_t k = from; k < text.size() && k - from < kLongestLabelled; ++k) {
        if (!name_char(vx::char_at(text.text(), static_cast<Py_ssize_t>(k))))
            return std::nullopt;
        const size_t end = k + 1;
        if (end == text.size() || wording::blank(text[end]) || text.word_at(end, W::department_value_end) > 0)
            return std::pair{from, end};
    }
    return std::nullopt;
}

// The first department written after its label and a copula that does not
// ask for the value instead (部门是哪些 reads on after it), or none.
nb::object labelled_department(const TokenStream& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!text.is(i, 2, W::department_label))
            continue;
        const auto found = labelled_at(text, i);
        if (!found)
            continue;
        nb::str value = vx::slice(text.text(), static_cast<Py_ssize_t>(found->first),
                                  static_cast<Py_ssize_t>(found->second));
        if (!asks_for_value(value))
            return value;
        i = found->second - 1;
    }
    return nb::none();
}

// What the first analysis verb with a name and 的数据 or 的情况 after it asks
// about (分析华东大区的数据, 查询市场部的数据): the shortest run of 2 to 30 name
// characters; [from, to), or none.
std::optional<std::pair<size_t, size_t>> analysed(const TokenStream& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!text.is(i, 2, W::analysis_verb))
            continue;
        const size_t from = text.skip_blanks(i + 2);
        for (size_t k = from; k < text.size() && k - from < kLongestLabelled; ++k) {
            if (!name_char(vx::char_at(text.text(), static_cast<Py_ssize_t>(k))))
                break;
            if (k + 1 - from >= 2 && text.is(k + 1, 3, W::data_asked))
                return std::pair{from, k + 1};
        }
    }
    return std::nullopt;
}

// 三部曲 is a work in three parts: its 三部 names no department.
bool work_in_parts(const wording::TokenStream& text, const DepartmentSpan& span) {
    return span.name.end > 0 && text.is(span.name.end - 1, 2, wording::W::in_parts);
}

constinit vx::Key bu{"部"};
constinit vx::Key ten{"十"};
constinit vx::Key ten_digits{"10"};
constinit vx::Key one_digit{"1"};
constinit vx::Key zero_digit{"0"};

// The number run of a numeral-form department in Arabic digits, where one of
// the four rewrites applies; any other run stays as written.
nb::object arabic_number(nb::handle number, nb::handle digits) {
    if (vx::contains(digits, number))
        return vx::item(digits, number);
    if (vx::str_equal(number, ten))
        return nb::borrow(ten_digits.get());
    if (vx::str_len(number) != 2)
        return nb::borrow(number);
    nb::str first = vx::slice(number, 0, 1);
    nb::str second = vx::slice(number, 1, 2);
    if (vx::str_equal(first, ten) && vx::contains(digits, second))
        return vx::concat({one_digit, vx::item(digits, second)});
    if (vx::str_equal(second, ten) && vx::contains(digits, first))
        return vx::concat({vx::item(digits, first), zero_digit});
    return nb::borrow(number);
}

}  // namespace

// The lexicon's words that end in 部 and name no department.
std::vector<std::u32string> department_stopwords() {
    std::vector<std::u32string> words;
    for (std::u32string_view word : wording::words_of(W::department_stopword))
        words.emplace_back(word);
    return words;
}

nb::object chinese_digits() {
    return vx::mapping_proxy(vx::make_dict({
        {vx::lit("零"), vx::lit("0")},
        {vx::lit("〇"), vx::lit("0")},
        {vx::lit("一"), vx::lit("1")},
        {vx::lit("二"), vx::lit("2")},
        {vx::lit("三"), vx::lit("3")},
        {vx::lit("四"), vx::lit("4")},
        {vx::lit("五"), vx::lit("5")},
        {vx::lit("六"), vx::lit("6")},
        {vx::lit("七"), vx::lit("7")},
        {vx::lit("八"), vx::lit("8")},
        {vx::lit("九"), vx::lit("9")},
    }));
}

nb::object department_number_re() {
    // The unpublished pattern of this concern is compiled with the first
    // published one, so that it exists from the end of the load.
    numeral_form.get();
    return vx::compile("(?:项目)?[零〇一二三四五六七八九十百\\d]+部");
}

// Where a value written after its label and a copula ends.
constexpr const char* kLabelledValueEnd = "(?=的|地|，|,|。|；|;|、|/|\\s|和|与|或|下|里|中|所有|全部|$)";
constinit vx::Key labelled_value_end_text{kLabelledValueEnd};

nb::handle labelled_value_end() { return labelled_value_end_text.get(); }

nb::object department_label_re() {
    return vx::compile(std::string("部门\\s*(?:为|是|=|＝|：|:|等于)\\s*([\\u4e00-\\u9fffA-Za-z0-9_-]{1,30}?)") +
                       kLabelledValueEnd);
}

nb::object department_grouping_re() {
    return vx::compile(
        "(?:按|依|以)\\s*部门(?:\\s*(?:分组|汇总|统计|分析))?|(?:各|所有|全部)\\s*部门|全\\s*部门|"
        "部门\\s*(?:分组|汇总|统计|维度)");
}

nb::object department_filter_negation_re() { return filter_negation_re.publish(); }

nb::object department_analysis_re() {
    return vx::compile("(?:分析|查询|获取|查看)\\s*([\\u4e00-\\u9fffA-Za-z0-9_-]{2,30}?)的(?:数据|情况)");
}

nb::object department_wide_suffix_re() { return vx::compile("[一-鿿A-Za-z0-9]{1,6}部"); }

nb::object department_noise_prefix_re() { return nb::borrow(noise_prefix_re.get()); }

// Published for callers, from the lexicon's rows; no decision reads it.
nb::object department_suffix_stopwords() {
    nb::list words;
    for (std::u32string_view word : wording::words_of(W::department_stopword))
        words.append(nb::steal(vx::checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, word.data(),
                                                                     static_cast<Py_ssize_t>(word.size())))
                                   .release()));
    return nb::steal(vx::checked(PyList_AsTuple(words.ptr())).release());
}

// 九部 and 9部 meet at 9部; 项目九部 becomes 项目9部 and stays apart from both.
nb::object normalize_department_value(nb::handle value) {
    vx::expect_str(value, "value");
    nb::object n = op::_normalize_enum(value);
    nb::object parts = vx::fullmatch(numeral_form.get(), n);
    if (parts.is_none())
        return n;
    nb::object prefix = vx::group(parts, 1);
    nb::object number = arabic_number(vx::group(parts, 2), op::_CHINESE_DIGITS.get());
    return vx::concat({prefix.is_none() ? empty.get() : prefix, number, bu});
}

// The first of five rules that yields a value wins; a question that groups
// by department or refuses a department filter names none, unless a numbered
// or labelled department stands in it. The numbered departments are those the
// question's reading finds (十二部 whole, 第一部门 as 一部, none in 一部分国家,
// 前3部门 or 超过500部), and a label followed by a question word (部门是哪些)
// names none: the rule reads on. Every rule reads the question's stream; the
// published patterns (_DEPARTMENT_LABEL_RE, _DEPARTMENT_GROUPING_RE,
// _DEPARTMENT_FILTER_NEGATION_RE, _DEPARTMENT_ANALYSIS_RE) stay for callers.
nb::object extract_requested_department_value(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    const QuestionReading& reading = forms.reading(query);
    const TokenStream& stream = forms.stream(query);
    for (const DepartmentSpan& span : reading.departments())
        if (span.number && !work_in_parts(stream, span))
            return reading.number(span);
    if (nb::object labelled = labelled_department(stream); !labelled.is_none())
        return labelled;
    if (groups_or_refuses(stream))
        return nb::borrow(empty.get());
    if (const auto found = analysed(stream)) {
        // A candidate that is only a time (本月, 上周, 近7天) names no department.
        const size_t length = found->second - found->first, at = found->first;
        if (stream.time_word_at(at) != length && stream.time_unit_at(at) != length)
            return vx::slice(stream.text(), static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(found->second));
    }
    return op::_extract_wide_suffix_department_value(forms, query);
}

// The loose last rule: the first department the question's reading finds,
// X部 with its leading noise cut, at least two characters long, no stopword
// and no words a department name never holds. The enumeration later pins a
// real department or asks.
nb::object extract_wide_suffix_department_value(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    const QuestionReading& reading = forms.reading(query);
    if (reading.departments().empty())
        return nb::borrow(empty.get());
    return reading.value(reading.departments().front());
}

}  // namespace blueprint
