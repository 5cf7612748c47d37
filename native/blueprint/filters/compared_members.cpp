// Answers member by member where the question asks so. Where the plan pins
// two or more members the question writes of one field and asks about each
// of them (一部和二部的销量对比, 一部vs二部, 一部PK二部, 一部和二部哪个高,
// 二部跟三部比, 三部和九部分别是多少, 各自, 一部二部各多少) or sets them against
// each other (一部和二部差多少, 一部是二部的几倍, 一部与二部孰高), the field is
// also a dimension, so each member's figure comes back instead of one sum. A
// plain list (一部和二部的销量) stays one filter, and so does a total set
// against a time or a target (一部和二部的总销售额是去年的几倍, 离目标差多少).
// Where the question ranks or groups by a field it names with one of the
// field's label words (销量前三的站点, 站点维度, 销量最多的站点是哪个), that
// field is a dimension as its verbose name would make it.
#include "../recognisers/word_classes.hpp"
#include "grouping_words.hpp"
#include "keys.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_alias{"alias"};
constinit vx::Key k_field_type{"field_type"};
constinit vx::Key k_dimension{"dimension"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_dataset_query{"dataset_query"};
constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_time_scope{"time_scope"};
constinit vx::Key k_comparison_type{"comparison_type"};
constinit vx::Key k_resolved_platform_values{"resolved_platform_values"};
constinit vx::Key k_platform_scope_disclosures_zh{"platform_scope_disclosures_zh"};

// Words anywhere in the question that ask about each member it names; 各
// does where it asks about each of them (各自, 各是, 各多少).
constexpr std::u32string_view kEachMember[] = {U"对比", U"比较", U"相比", U"比一比", U"分别", U"分开",
                                               U"哪个", U"哪一个", U"谁"};
// 还是 between the members asks which of them (是一部还是二部); not where it
// means "still" before a verb (我还是想看).
constexpr std::u32string_view kStillBefore = U"想要按看用先得会在是";
// Shares of the members (日本和加拿大的销售额占比): each member's, unless summed.
constexpr std::u32string_view kShares[] = {U"占比", U"比重", U"份额"};
// 比 on its own compares (跟三部比, 比二部多), except in these words.
constexpr std::u32string_view kNotComparing[] = {U"占比", U"比例", U"比率", U"比重", U"环比", U"同比", U"比如"};
// Words that set one side against another: the difference, the ratio, which
// is higher (一部和二部的销售额差多少, 一部是二部的几倍, 一部与二部孰高).
constexpr std::u32string_view kSetsAgainst[] = {U"差多少", U"差了", U"差几", U"相差", U"差距", U"差额",
                                                U"差值",   U"差异", U"之差", U"差别", U"倍",   U"孰"};
constexpr std::u32string_view kNotSettingAgainst[] = {U"翻倍", U"加倍", U"成倍", U"倍增"};
// What introduces the other side of such a comparison (是二部的几倍, 离目标差):
// the nearest before the comparison word counts.
constexpr std::u32string_view kOtherSide = U"是为离距较";
// What joins the members or introduces the other side (一部和二部差多少, 和上月差多少).
constexpr std::u32string_view kJoinsOrOtherSide = U"和与跟";
// Another side that is a time or a target: one total is set against it.
constexpr std::u32string_view kTimeOrTarget[] = {
    U"去年", U"前年", U"今年", U"明年", U"上年", U"本年", U"上月", U"本月", U"当月", U"上个月", U"这个月",
    U"下月", U"上周", U"本周", U"这周", U"上季", U"本季", U"同期", U"昨天", U"前天", U"今天", U"昨日",
    U"今日", U"上期", U"前期", U"历史", U"目标", U"指标", U"预算", U"计划", U"kpi",  U"任务", U"预期",
    U"预测"};
constexpr std::u32string_view kPeriodComparisons[] = {U"同比", U"环比"};
// Words that sum the members: with no other side named, their total is what
// is set against one (一部和二部合计差多少).
constexpr std::u32string_view kTotals[] = {U"合计", U"总", U"一共", U"加起来", U"合起来", U"共计"};

bool latin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

template <size_t N>
bool holds_any(const std::u32string& text, const std::u32string_view (&list)[N]) {
    for (std::u32string_view word : list)
        if (text.find(word) != std::u32string::npos)
            return true;
    return false;
}

// Whether the word at `at` is part of one of `words` that holds `inner` (比
// of 占比, 倍 of 翻倍).
template <size_t N>
bool in_word(const std::u32string& text, size_t at, char32_t inner, const std::u32string_view (&list)[N]) {
    for (std::u32string_view word : list) {
        const size_t offset = word.find(inner);
        if (at >= offset && words::at(text, at - offset, word))
            return true;
    }
    return false;
}

// A Latin word of its own (vs, VS, PK), any case.
bool latin_word_at(const std::u32string& text, size_t i, std::u32string_view lower) {
    if (i + lower.size() > text.size() || (i > 0 && latin(text[i - 1])) ||
        (i + lower.size() < text.size() && latin(text[i + lower.size()])))
        return false;
    for (size_t k = 0; k < lower.size(); ++k)
        if ((text[i + k] | 0x20) != lower[k])
            return false;
    return true;
}

// Whether what follows `at` is a time (去年, 上月, 3月) or a target (目标).
bool time_or_target_at(const std::u32string& text, size_t at) {
    at = words::skip_blanks(text, at);
    for (std::u32string_view word : kTimeOrTarget)
        if (words::at(text, at, word))
            return true;
    const size_t end = at + words::number_at(text, at).length;
    return end > at && end < text.size() && std::u32string_view(U"年月周季").find(text[end]) != std::u32string_view::npos;
}

// Whether the comparison word at `at` sets the members against each other.
// The nearest word before it in its clause that introduces the other side
// tells: 是, 离 and the like name it (是二部的几倍: the members; 是去年的几倍,
// 离目标: a time or a target); 和, 与, 跟 name it or join the members (和上月差
// 多少: a time; 一部和二部差多少: the members, unless they are summed); with
// none, the members named before it are the sides unless they are summed.
bool sets_members_against(const std::u32string& text, size_t at, bool summed) {
    for (size_t i = at; i-- > 0;) {
        if (words::clause_mark(text[i]))
            break;
        if (kOtherSide.find(text[i]) != std::u32string_view::npos)
            return !time_or_target_at(text, i + 1);
        if (kJoinsOrOtherSide.find(text[i]) != std::u32string_view::npos)
            return !summed && !time_or_target_at(text, i + 1);
    }
    return !summed;
}

// `compares_periods`: the plan compares two periods.
bool asks_member_by_member(const std::u32string& text, bool compares_periods) {
    if (holds_any(text, kEachMember))
        return true;
    // Two periods compared set one total against another.
    const bool periods = compares_periods || holds_any(text, kPeriodComparisons);
    const bool summed = holds_any(text, kTotals);
    if (!summed && holds_any(text, kShares))
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (words::at(text, i, U"还是") && i > 0 && i + 2 < text.size() &&
            kStillBefore.find(text[i + 2]) == std::u32string_view::npos)
            return true;
        if (text[i] == U'比' && !in_word(text, i, U'比', kNotComparing))
            return true;
        if (latin_word_at(text, i, U"vs") || latin_word_at(text, i, U"pk"))
            return true;
        if (grouping::each_of_them(text, i))
            return true;
        if (periods)
            continue;
        for (std::u32string_view word : kSetsAgainst)
            if (words::at(text, i, word) && !(word == U"倍" && in_word(text, i, U'倍', kNotSettingAgainst)) &&
                sets_members_against(text, i, summed))
                return true;
    }
    return false;
}

bool is_dimension_of(nb::handle template_dimensions, nb::handle field) {
    if (!PyList_Check(template_dimensions.ptr()))
        return false;
    for (nb::handle item : template_dimensions)
        if (PyDict_Check(item.ptr()) && vx::equal(vx::get(item, k_field), field))
            return true;
    return false;
}

// The chosen dataset's own row of a dimension field, or null.
nb::object dimension_row(nb::handle rows, nb::handle alias, nb::handle field) {
    for (nb::handle row : rows)
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias) &&
            vx::str_equal(vx::entry_text(row, k_field_name), field) &&
            vx::str_equal(vx::entry_text(row, k_field_type), k_dimension))
            return nb::borrow(row);
    return nb::none();
}

// The field of a dataset row becomes a dimension of the template, of the
// execution reference and of the model view.
void add_dimension(nb::handle contract, nb::handle execution, nb::handle template_, nb::handle field,
                   nb::handle row) {
    append_to(template_, k_dimensions, vx::make_dict({{k_field, field}, {k_alias, field}}));
    nb::object records = op::_execution_fields(vx::make_list({row}));
    for (nb::handle record : records)
        append_to(execution, k_dimensions, record);
    nb::object model_view = vx::get(contract, k_model_view);
    nb::str label = vx::entry_text(row, k_verbose_name);
    if (PyDict_Check(model_view.ptr()) && vx::str_len(label) > 0) {
        nb::object labels = vx::get(model_view, k_dimensions);
        if (labels.is_none() || !vx::contains(labels, label))
            append_to(model_view, k_dimensions, label);
    }
}

// The members of a pinned field the question writes: a bare 亚马逊 is one
// member, queried as both Amazon accounts.
Py_ssize_t members_written(nb::handle contract, nb::handle execution, nb::handle values) {
    Py_ssize_t members = PyList_GET_SIZE(values.ptr());
    nb::object model_view = vx::get(contract, k_model_view);
    if (!PyDict_Check(model_view.ptr()) || !vx::equal(values, vx::get(execution, k_resolved_platform_values)))
        return members;
    nb::object disclosures = vx::get(model_view, k_platform_scope_disclosures_zh);
    if (PyList_Check(disclosures.ptr()) && vx::contains(disclosures, bare_amazon_default_text()))
        --members;
    return members;
}

// The query template of a planned dataset query, or null.
nb::object runnable_template(nb::handle contract, nb::handle adapter) {
    if (!is_planned(contract) || !vx::equal(vx::get(contract, k_query_mode), k_dataset_query) || adapter.is_none())
        return nb::none();
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::object template_ = PyDict_Check(execution.ptr()) ? vx::get(execution, k_query_template) : nb::none();
    return PyDict_Check(template_.ptr()) ? template_ : nb::none();
}

// The question is read only once a field qualifies: most plans pin no two
// members of one field.
bool reads_member_by_member(nb::handle query, nb::handle execution) {
    const std::u32string text = vx::code_points(op::_normalize(query));
    nb::object scope = vx::get(execution, k_time_scope);
    return asks_member_by_member(text, PyDict_Check(scope.ptr()) && vx::truth(vx::get(scope, k_comparison_type)));
}

}  // namespace

nb::object pinned_members_as_dimensions(nb::handle contract, nb::handle query, nb::handle adapter) {
    nb::object template_ = runnable_template(contract, adapter);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::object filters = vx::get(template_, k_filters);
    if (!PyList_Check(filters.ptr()))
        return nb::borrow(contract);
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    std::optional<bool> member_by_member;
    nb::object rows;  // read when a field first qualifies
    for (nb::handle condition : vx::to_list(filters)) {
        if (!PyDict_Check(condition.ptr()) || !vx::equal(vx::get(condition, k_operator), k_in))
            continue;
        nb::object field = vx::get(condition, k_field);
        nb::object values = vx::get(condition, k_value);
        if (!vx::is_str(field) || !PyList_Check(values.ptr()) || members_written(contract, execution, values) < 2)
            continue;
        if (is_dimension_of(vx::get(template_, k_dimensions), field))
            continue;
        if (!member_by_member)
            member_by_member = reads_member_by_member(query, execution);
        if (!*member_by_member)
            return nb::borrow(contract);
        if (!rows.is_valid())
            rows = vx::call_method(adapter, k_fields_rows);
        nb::object row = dimension_row(rows, alias, field);
        if (!row.is_none())
            add_dimension(contract, execution, template_, field, row);
    }
    return nb::borrow(contract);
}

nb::object named_groupings_as_dimensions(QuestionForms& forms, nb::handle contract, nb::handle query,
                                        nb::handle adapter) {
    nb::object template_ = runnable_template(contract, adapter);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::object normalized = op::_normalize(query);
    const std::u32string text = vx::code_points(normalized);
    grouping::Ranking ranked(normalized);
    // The fields one of whose label words the question writes where it ranks
    // or groups, found before any dataset row is read: most questions name none.
    std::vector<std::pair<nb::handle, std::vector<std::u32string>>> named;
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        std::vector<std::u32string> terms;
        for (nb::handle word : vx::or_empty_tuple(vx::get(spec, k_label_terms))) {
            nb::str form = vx::text_or_empty(op::_normalize(word));
            if (vx::str_len(form) == 0 || vx::find(normalized, form) < 0)
                continue;
            std::u32string term = vx::code_points(form);
            if (grouping::names_for_grouping(text, term, ranked, nullptr, nullptr))
                terms.push_back(std::move(term));
        }
        if (!terms.empty())
            named.emplace_back(spec, std::move(terms));
    }
    // 哪部的销量最高 writes the department label as 部 alone, asking which department.
    nb::object department;
    if (forms.reading(normalized).writes_short_label())
        department = nb::borrow(k_dept_name.get());
    if (named.empty() && !department.is_valid())
        return nb::borrow(contract);

    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    std::vector<std::u32string> labels;
    for (nb::handle row : rows)
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias))
            labels.push_back(vx::code_points(vx::text_or_empty(op::_normalize(vx::entry_text(row, k_verbose_name)))));
    grouping::LongerLabels longer(text, std::move(labels));
    grouping::Stretches negated(text.size());
    for (nb::handle span : forms.negated_spans(normalized)) {
        auto [from, to] = vx::unpack<2>(span);
        negated.add(static_cast<size_t>(std::max<Py_ssize_t>(0, vx::as_index(from))),
                    static_cast<size_t>(std::max<Py_ssize_t>(0, vx::as_index(to))));
    }
    negated.settle();
    if (department.is_valid() && !is_dimension_of(vx::get(template_, k_dimensions), department)) {
        nb::object row = dimension_row(rows, alias, department);
        if (!row.is_none())
            add_dimension(contract, execution, template_, department, row);
    }
    for (const auto& [spec, terms] : named) {
        nb::object field = vx::get(spec, k_field_name);
        if (!vx::is_str(field) || is_dimension_of(vx::get(template_, k_dimensions), field))
            continue;
        nb::object row = dimension_row(rows, alias, field);
        if (row.is_none())
            continue;
        // The verbose name itself is the guidance's to read.
        const std::u32string label =
            vx::code_points(vx::text_or_empty(op::_normalize(vx::entry_text(row, k_verbose_name))));
        for (const std::u32string& term : terms) {
            if (term != label && grouping::names_for_grouping(text, term, ranked, &negated, &longer)) {
                add_dimension(contract, execution, template_, field, row);
                break;
            }
        }
    }
    return nb::borrow(contract);
}

}  // namespace blueprint
