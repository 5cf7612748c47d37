// Answers member by member where the question asks so. Where the plan pins
// two or more members the question writes of one field and asks about each
// of them (一部和二部的销量对比, 一部vs二部, 一部和二部哪个高, 二部跟三部比,
// 三部和九部分别是多少, 各自), the field is also a dimension, so each member's
// figure comes back instead of one sum; a plain list (一部和二部的销量) stays one
// filter. Where the question ranks or groups by a field it names with one of
// the field's label words (销量前三的站点, 站点维度), that field is a dimension
// as its verbose name would make it.
#include "keys.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_alias{"alias"};
constinit vx::Key k_field_type{"field_type"};
constinit vx::Key k_dimension{"dimension"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_dataset_query{"dataset_query"};
constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_negated_spans{"negated_spans"};
constinit vx::Key k_resolved_platform_values{"resolved_platform_values"};
constinit vx::Key k_platform_scope_disclosures_zh{"platform_scope_disclosures_zh"};

// Words that ask about each member.
constexpr std::u32string_view kEachMember[] = {U"对比", U"比较", U"相比", U"比一比", U"分别", U"分开", U"各自",
                                               U"各是", U"各为", U"各有", U"哪个", U"哪一个", U"谁"};
// 比 on its own compares (跟三部比, 比二部多), except in these words.
constexpr std::u32string_view kNotComparing[] = {U"占比", U"比例", U"比率", U"比重", U"环比", U"同比", U"比如"};

bool latin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool holds_at(const std::u32string& text, size_t at, std::u32string_view word) {
    return at + word.size() <= text.size() && std::u32string_view(text).substr(at, word.size()) == word;
}

// Whether 比 at `at` is part of a word in which it does not compare.
bool in_other_word(const std::u32string& text, size_t at) {
    for (std::u32string_view word : kNotComparing) {
        const size_t offset = word.find(U'比');
        if (at >= offset && holds_at(text, at - offset, word))
            return true;
    }
    return false;
}

bool asks_member_by_member(nb::handle query) {
    const std::u32string text = vx::code_points(query);
    for (std::u32string_view word : kEachMember)
        if (text.find(word) != std::u32string::npos)
            return true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'比' && !in_other_word(text, i))
            return true;
        // vs, VS: a word of its own.
        if ((text[i] | 0x20) == U'v' && i + 1 < text.size() && (text[i + 1] | 0x20) == U's' &&
            (i == 0 || !latin(text[i - 1])) && (i + 2 >= text.size() || !latin(text[i + 2])))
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

// Words around a field's name that rank or group by it.
constexpr std::u32string_view kRanks[] = {U"排行", U"排名", U"最高", U"最低", U"最多", U"最少", U"最好", U"最差",
                                          U"最大", U"最小", U"倒数", U"top"};
constexpr std::u32string_view kGroupsBefore[] = {U"按", U"各", U"每个", U"每", U"哪个", U"哪些", U"哪", U"分"};
constexpr std::u32string_view kGroupsAfter[] = {U"维度", U"分组", U"汇总", U"排行", U"排名"};

bool ranks(const std::u32string& text) {
    for (std::u32string_view word : kRanks)
        if (text.find(word) != std::u32string::npos)
            return true;
    // 前三, 前5
    for (size_t at = text.find(U'前'); at != std::u32string::npos; at = text.find(U'前', at + 1))
        if (at + 1 < text.size() &&
            (Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(text[at + 1])) ||
             std::u32string_view(U"一二三四五六七八九十").find(text[at + 1]) != std::u32string_view::npos))
            return true;
    return false;
}

bool groups_at(const std::u32string& text, size_t at, size_t end) {
    for (std::u32string_view word : kGroupsBefore)
        if (at >= word.size() && holds_at(text, at - word.size(), word))
            return true;
    for (std::u32string_view word : kGroupsAfter)
        if (holds_at(text, end, word))
            return true;
    return false;
}

bool followed_by_copula(const std::u32string& text, size_t end) {
    while (end < text.size() && Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(text[end])))
        ++end;
    for (std::u32string_view word : {U"为", U"是", U"=", U"＝", U"：", U":", U"等于"})
        if (holds_at(text, end, word))
            return true;
    return false;
}

// Whether the question names the field by `term` where it ranks or groups:
// an occurrence outside every negated stretch, not the label of a value (站点是
// 美国), not part of a longer label of the dataset (销售 in 销售额).
bool names_for_grouping(const std::u32string& text, const std::u32string& term, bool ranked,
                        const std::vector<std::pair<size_t, size_t>>& negated,
                        const std::vector<std::u32string>& labels) {
    for (size_t at = text.find(term); at != std::u32string::npos; at = text.find(term, at + 1)) {
        const size_t end = at + term.size();
        bool skip = followed_by_copula(text, end);
        for (const auto& [from, to] : negated)
            skip = skip || (from <= at && end <= to);
        for (const std::u32string& label : labels) {
            if (skip || label.size() <= term.size())
                continue;
            for (size_t l = text.find(label); l != std::u32string::npos && l <= at; l = text.find(label, l + 1))
                skip = skip || end <= l + label.size();
        }
        if (!skip && (ranked || groups_at(text, at, end)))
            return true;
    }
    return false;
}

}  // namespace

nb::object pinned_members_as_dimensions(nb::handle contract, nb::handle query, nb::handle adapter) {
    nb::object template_ = runnable_template(contract, adapter);
    if (template_.is_none() || !asks_member_by_member(query))
        return nb::borrow(contract);
    nb::object filters = vx::get(template_, k_filters);
    if (!PyList_Check(filters.ptr()))
        return nb::borrow(contract);
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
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
        if (!rows.is_valid())
            rows = vx::call_method(adapter, k_fields_rows);
        nb::object row = dimension_row(rows, alias, field);
        if (!row.is_none())
            add_dimension(contract, execution, template_, field, row);
    }
    return nb::borrow(contract);
}

nb::object named_groupings_as_dimensions(nb::handle contract, nb::handle query, nb::handle adapter) {
    nb::object template_ = runnable_template(contract, adapter);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::object normalized = op::_normalize(query);
    const std::u32string text = vx::code_points(normalized);
    const bool ranked = ranks(text);
    // The fields one of whose label words the question writes where it ranks
    // or groups, found before any dataset row is read: most questions name none.
    std::vector<std::pair<nb::handle, std::vector<std::u32string>>> named;
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        std::vector<std::u32string> terms;
        for (nb::handle word : vx::or_empty_tuple(vx::get(spec, k_label_terms))) {
            std::u32string term = vx::code_points(vx::text_or_empty(op::_normalize(word)));
            if (!term.empty() && names_for_grouping(text, term, ranked, {}, {}))
                terms.push_back(std::move(term));
        }
        if (!terms.empty())
            named.emplace_back(spec, std::move(terms));
    }
    if (named.empty())
        return nb::borrow(contract);

    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    std::vector<std::u32string> labels;
    for (nb::handle row : rows)
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias))
            labels.push_back(vx::code_points(vx::text_or_empty(op::_normalize(vx::entry_text(row, k_verbose_name)))));
    std::vector<std::pair<size_t, size_t>> negated;
    for (nb::handle span : vx::call_method(op::time_scope.get(), k_negated_spans, normalized)) {
        auto [from, to] = vx::unpack<2>(span);
        negated.emplace_back(static_cast<size_t>(std::max<Py_ssize_t>(0, vx::as_index(from))),
                             static_cast<size_t>(std::max<Py_ssize_t>(0, vx::as_index(to))));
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
            if (term != label && names_for_grouping(text, term, ranked, negated, labels)) {
                add_dimension(contract, execution, template_, field, row);
                break;
            }
        }
    }
    return nb::borrow(contract);
}

}  // namespace blueprint
