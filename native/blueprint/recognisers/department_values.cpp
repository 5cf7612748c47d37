// Department values: the one component whose value a question names without
// the account's enumeration, and the normal form in which department names
// meet the enumerated ones (Chinese numerals rewritten as Arabic digits).
#include "../ops.hpp"
#include "question_reading.hpp"

#include <string_view>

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

// 分部门 groups by department as 按部门 does (销售额分部门看).
bool divided_by_department(const wording::TokenStream& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text.char_is(i, wording::W::divide) && text.is(text.skip_blanks(i + 1), 2, wording::W::department_label))
            return true;
    return false;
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

std::vector<std::u32string> department_stopwords() {
    std::vector<std::u32string> words;
    for (nb::handle word : op::_DEPARTMENT_SUFFIX_STOPWORDS.get())
        words.push_back(vx::code_points(word));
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

nb::object department_suffix_stopwords() {
    return vx::str_tuple({"全部", "内部", "外部", "局部", "大部", "各部", "多部", "东部", "西部",
                          "南部", "北部", "中部", "上部", "下部", "前部", "后部", "顶部", "底部",
                          "头部", "尾部", "根部", "俱乐部", "干部", "总部", "颈部", "肩部", "背部",
                          "腰部", "腹部", "胸部", "臀部", "腿部", "膝部", "脚部", "足部", "手部",
                          "腕部", "面部", "脸部", "眼部", "鼻部", "唇部", "耳部"});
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
// names none: the rule reads on.
nb::object extract_requested_department_value(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    const QuestionReading& reading = forms.reading(query);
    const wording::TokenStream& stream = forms.stream(query);
    for (const DepartmentSpan& span : reading.departments())
        if (span.number && !work_in_parts(stream, span))
            return reading.number(span);
    for (nb::handle labelled : vx::finditer(op::_DEPARTMENT_LABEL_RE.get(), query)) {
        nb::object value = vx::group(labelled, 1);
        if (!asks_for_value(value))
            return value;
    }
    if (vx::found(op::_DEPARTMENT_GROUPING_RE.get(), query) || divided_by_department(stream) ||
        vx::found(filter_negation_re.current(op::_DEPARTMENT_FILTER_NEGATION_RE), query))
        return nb::borrow(empty.get());
    nb::object found = vx::search(op::_DEPARTMENT_ANALYSIS_RE.get(), query);
    if (!found.is_none()) {
        // A candidate that is only a time (本月, 上周, 近7天) names no department.
        const Py_ssize_t start = vx::match_start(found, 1), end = vx::match_end(found, 1);
        const size_t length = static_cast<size_t>(end - start), at = static_cast<size_t>(start);
        if (stream.time_word_at(at) != length && stream.time_unit_at(at) != length)
            return vx::group(found, 1);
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
