// Answers member by member where the question asks so. Where the plan pins
// two or more members the question writes of one field and asks about each
// of them (一部和二部的销量对比, 一部vs二部, 一部PK二部, 一部和二部哪个高,
// 二部跟三部比, 三部和九部分别是多少, 各自, 一部二部各多少) or sets them against
// each other (一部和二部差多少, 一部是二部的几倍, 一部与二部孰高), the field is
// also a dimension, so each member's figure comes back instead of one sum. A
// plain list (一部和二部的销量) stays one filter, and so does a total set
// against a time or a target (一部和二部的总销售额是去年的几倍, 离目标差多少).
// A field is also asked about member by member where the question writes its
// members on the two sides of a comparison verb (一部的销量高于二部吗, 一部销量有
// 二部高吗), of a word that goes on to the next member (先看二部，再看三部, 顺便
// 把二部的也带上) or of a follow-up (一部上月销售额是多少，二部呢), and where it
// orders the members it names with nothing else to order (一部二部三部按销售额
// 从低到高排).
// Where the question ranks or groups by a field it names with one of the
// field's label words (销量前三的站点, 站点维度, 销量最多的站点是哪个), that
// field is a dimension as its verbose name would make it.
#include "grouping_words.hpp"
#include "keys.hpp"
#include "../recognisers/question_reading.hpp"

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
constinit vx::Key k_order_by{"orderBy"};

using wording::Classes;
using wording::TokenStream;
using wording::W;

// Whether a word of one of `classes` stands anywhere in the text.
bool holds_any(const TokenStream& text, Classes classes) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text.word_at(i, classes) > 0)
            return true;
    return false;
}

// Whether a word of one of `classes` holds text[i], starting there or before.
bool in_word(const TokenStream& text, size_t i, Classes classes) {
    return text.word_at(i, classes) > 0 || text.inside_word(i, classes);
}

// Whether what follows `at` is a time (去年, 上个星期, 近7天, 3月) or a target (目标).
bool time_or_target_at(const TokenStream& text, size_t at) {
    at = text.skip_blanks(at);
    return text.time_at(at) || text.word_at(at, W::target) > 0;
}

// For each place, the nearest word before it in its clause that introduces
// the other side of a comparison or joins the members (是, 离, 和 …), read
// once for the whole question.
std::vector<size_t> sides_before(const TokenStream& text) {
    std::vector<size_t> before(text.size() + 1, std::u32string::npos);
    size_t last = std::u32string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        before[i] = last;
        if (text.char_is(i, W::clause_mark))
            last = std::u32string::npos;
        else if (text.char_is(i, W::other_side | W::joins_or_other_side))
            last = i;
    }
    before[text.size()] = last;
    return before;
}

// Whether the comparison word at `at` sets the members against each other.
// The nearest word before it in its clause that introduces the other side
// tells (`side`): 是, 离 and the like name it (是二部的几倍: the members;
// 是去年的几倍, 离目标: a time or a target); 和, 与, 跟 name it or join the
// members (和上月差多少: a time; 一部和二部差多少: the members, unless they are
// summed); with none, the members named before it are the sides unless they
// are summed.
bool sets_members_against(const TokenStream& text, size_t side, bool summed) {
    if (side == std::u32string::npos)
        return !summed;
    if (text.char_is(side, W::other_side))
        return !time_or_target_at(text, side + 1);
    return !summed && !time_or_target_at(text, side + 1);
}

// Whether 差 at i, right after a metric, is the difference of two sides: it
// ends its clause or asks how much (二部与三部的销售额差, 销售额差是多少), never
// 差的, 最差 or 差不多.
bool difference_at(const TokenStream& text, size_t i) {
    if (!text.char_is(i, W::difference) || !text.metric_before(i))
        return false;
    const size_t next = text.skip_blanks(i + 1);
    return next == text.size() || text.char_is(next, W::clause_mark) || text.word_at(next, W::difference_ask) > 0;
}

// Whether the question asks about each member it names: a word that asks so
// (对比, 分别, 哪个, 各自), 还是 between them, 比, vs, or a comparison that sets
// them against each other. `compares_periods`: the plan compares two periods.
bool asks_member_by_member(const TokenStream& text, bool compares_periods) {
    if (holds_any(text, W::each_member))
        return true;
    // Two periods compared set one total against another.
    const bool periods = compares_periods || holds_any(text, W::period_comparison);
    const bool summed = holds_any(text, W::total);
    // Shares of the members (日本和加拿大的销售额占比): each member's, unless summed.
    if (!summed && holds_any(text, W::share))
        return true;
    std::vector<size_t> sides;
    for (size_t i = 0; i < text.size(); ++i) {
        // 还是 between the members asks which of them (是一部还是二部); not where
        // it means "still" before a verb (我还是想看).
        if (const size_t alternative = text.word_at(i, W::alternative);
            alternative > 0 && i > 0 && i + alternative < text.size() &&
            !text.char_is(i + alternative, W::still_before))
            return true;
        if (text.char_is(i, W::compare) && !in_word(text, i, W::not_comparing))
            return true;
        if (text.word_at(i, W::versus) > 0 || grouping::each_of_them(text, i))
            return true;
        if (periods || (text.word_at(i, W::sets_against) == 0 && !difference_at(text, i)) ||
            in_word(text, i, W::not_setting_against))
            continue;
        if (sides.empty())
            sides = sides_before(text);
        if (sets_members_against(text, sides[i], summed))
            return true;
    }
    return false;
}

// A member of one pinned field where the question writes it, and what it writes.
struct Written {
    size_t from, to;
    std::u32string text;
};

// Where the question writes the members of a pinned field: each member's
// occurrences and, for departments, every department the reading finds (1部
// and 第一部门 write 一部), in the order they begin.
std::vector<Written> members_placed(QuestionForms& forms, nb::handle normalized, const TokenStream& text,
                                    nb::handle field, nb::handle values) {
    std::vector<Written> placed;
    const std::u32string& points = text.points();
    // A snapshot: the normal form is a host call.
    for (nb::handle value : vx::to_list(values)) {
        std::u32string form = vx::code_points(vx::text_or_empty(op::_normalize(value)));
        if (form.empty())
            continue;
        for (size_t at = points.find(form); at != std::u32string::npos; at = points.find(form, at + 1))
            placed.push_back({at, at + form.size(), form});
    }
    if (vx::equal(field, k_dept_name))
        for (const DepartmentSpan& span : forms.reading(normalized).departments())
            placed.push_back({span.name.start, span.name.end,
                              points.substr(span.name.start, span.name.end - span.name.start)});
    std::sort(placed.begin(), placed.end(), [](const Written& a, const Written& b) { return a.from < b.from; });
    return placed;
}

// Whether the members of one field are written on the two sides of a word
// that sets them against each other or goes on from one to the next: a
// member before it and another member after it in its clause. Read once for
// the question: linear in it and in the places of the members.
class MembersApart {
  public:
    MembersApart(const TokenStream& text, std::vector<Written> placed) : text_(text), placed_(std::move(placed)) {
        const size_t n = text.size();
        // The first member ended by each place, and one that writes another member.
        std::vector<size_t> by_end(placed_.size());
        for (size_t k = 0; k < by_end.size(); ++k)
            by_end[k] = k;
        std::sort(by_end.begin(), by_end.end(), [&](size_t a, size_t b) { return placed_[a].to < placed_[b].to; });
        first_.assign(n + 1, kNone);
        other_.assign(n + 1, kNone);
        size_t first = kNone, other = kNone, k = 0;
        for (size_t at = 0; at <= n; ++at) {
            for (; k < by_end.size() && placed_[by_end[k]].to <= at; ++k) {
                if (first == kNone)
                    first = by_end[k];
                else if (other == kNone && placed_[by_end[k]].text != placed_[first].text)
                    other = by_end[k];
            }
            first_[at] = first;
            other_[at] = other;
        }
        // The first degree word (高, 多) at or after each place.
        next_degree_.assign(n + 1, n);
        for (size_t at = n; at-- > 0;)
            next_degree_[at] = text.char_is(at, W::degree) ? at : next_degree_[at + 1];
        // Where each place's clause begins.
        clause_start_.assign(n + 1, 0);
        for (size_t at = 1; at <= n; ++at)
            clause_start_[at] = text.char_is(at - 1, W::clause_mark) ? at : clause_start_[at - 1];
    }

    bool read() const {
        for (size_t i = 0; i < text_.size(); ++i) {
            const size_t clause_end = text_.clause_end(i);
            if (const size_t word = text_.word_at(i, W::compares_with | W::sequence)) {
                if (across(i, i + word, clause_end, false))
                    return true;
            } else if (text_.char_is(i, W::as_much_as) && across(i, i + 1, clause_end, true)) {
                // 有二部高: the member after 有 is followed by a degree.
                return true;
            }
            // 二部呢 ending its clause, after a clause that names another member.
            if (text_.char_is(i, W::follow_up) && text_.skip_blanks(i + 1) == clause_end &&
                across(clause_start_[i], clause_start_[i], i, false))
                return true;
        }
        return false;
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Whether a member ends by `split` and another member is written within
    // [from, to), followed there by a degree word where `degree` asks so.
    bool across(size_t split, size_t from, size_t to, bool degree) const {
        const size_t first = first_[split];
        if (first == kNone)
            return false;
        auto after = std::lower_bound(placed_.begin(), placed_.end(), from,
                                      [](const Written& w, size_t at) { return w.from < at; });
        for (; after != placed_.end() && after->from < to; ++after) {
            if (after->to > to || (degree && next_degree_[after->to] >= to))
                continue;
            if (other_[split] != kNone || placed_[first].text != after->text)
                return true;
        }
        return false;
    }

    const TokenStream& text_;
    std::vector<Written> placed_;
    std::vector<size_t> first_, other_, next_degree_, clause_start_;
};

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
bool reads_member_by_member(QuestionForms& forms, nb::handle normalized, nb::handle execution) {
    const TokenStream& text = forms.stream(normalized);
    nb::object scope = vx::get(execution, k_time_scope);
    return asks_member_by_member(text, PyDict_Check(scope.ptr()) && vx::truth(vx::get(scope, k_comparison_type)));
}

// Whether the question writes the members of one field on the two sides of a
// comparison verb, a word that goes on to the next member, or a follow-up.
bool writes_members_apart(QuestionForms& forms, nb::handle normalized, nb::handle field, nb::handle values) {
    const TokenStream& text = forms.stream(normalized);
    return MembersApart(text, members_placed(forms, normalized, text, field, values)).read();
}

// The fields one of whose label words the question writes where it ranks or
// groups, with those words, found before any dataset row is read: most
// questions name none. Each field's entry is held: the host is called before
// it is read.
using Named = std::vector<std::pair<nb::object, std::vector<std::u32string>>>;
Named fields_named(const TokenStream& text, nb::handle normalized, grouping::Ranking& ranked) {
    Named named;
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
            named.emplace_back(nb::borrow(spec), std::move(terms));
    }
    return named;
}

// The fields the question ranks or groups by with one of their label words
// (or 部 alone), with the chosen dataset's row of each, that the template does
// not group by yet.
std::vector<std::pair<nb::object, nb::object>> groupings_named(QuestionForms& forms, nb::handle execution,
                                                               nb::handle template_, nb::handle normalized,
                                                               nb::handle adapter) {
    std::vector<std::pair<nb::object, nb::object>> groupings;
    const TokenStream& text = forms.stream(normalized);
    grouping::Ranking ranked(forms, normalized);
    const Named named = fields_named(text, normalized, ranked);
    // 哪部的销量最高 writes the department label as 部 alone, asking which department.
    nb::object department;
    if (forms.reading(normalized).writes_short_label())
        department = nb::borrow(k_dept_name.get());
    if (named.empty() && !department.is_valid())
        return groupings;

    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    std::vector<std::u32string> labels;
    for (nb::handle row : rows)
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias))
            labels.push_back(vx::code_points(vx::text_or_empty(op::_normalize(vx::entry_text(row, k_verbose_name)))));
    grouping::LongerLabels longer(text, std::move(labels));
    const grouping::Stretches negated = grouping::negated_stretches(forms, normalized, text.size());
    auto grouped = [&](nb::handle field) {
        if (is_dimension_of(vx::get(template_, k_dimensions), field))
            return true;
        for (const auto& [taken, row] : groupings)
            if (vx::equal(taken, field))
                return true;
        return false;
    };
    if (department.is_valid() && !grouped(department)) {
        nb::object row = dimension_row(rows, alias, department);
        if (!row.is_none())
            groupings.emplace_back(department, row);
    }
    for (const auto& [spec, terms] : named) {
        nb::object field = vx::get(spec, k_field_name);
        if (!vx::is_str(field) || grouped(field))
            continue;
        nb::object row = dimension_row(rows, alias, field);
        if (row.is_none())
            continue;
        // The verbose name itself is the guidance's to read.
        const std::u32string label =
            vx::code_points(vx::text_or_empty(op::_normalize(vx::entry_text(row, k_verbose_name))));
        for (const std::u32string& term : terms) {
            if (term != label && grouping::names_for_grouping(text, term, ranked, &negated, &longer)) {
                groupings.emplace_back(field, row);
                break;
            }
        }
    }
    return groupings;
}

// Whether the plan orders rows it has no dimension for, and the question
// names no field to group them by: the only rows to order are the members it
// names (一部二部三部按销售额从低到高排; not country排名亚马逊SC).
bool orders_members_alone(QuestionForms& forms, nb::handle execution, nb::handle template_, nb::handle normalized,
                          nb::handle adapter) {
    nb::object order = vx::get(template_, k_order_by);
    nb::object dimensions = vx::get(template_, k_dimensions);
    if (!PyList_Check(order.ptr()) || PyList_GET_SIZE(order.ptr()) == 0 ||
        (PyList_Check(dimensions.ptr()) && PyList_GET_SIZE(dimensions.ptr()) > 0))
        return false;
    return groupings_named(forms, execution, template_, normalized, adapter).empty();
}

}  // namespace

nb::object pinned_members_as_dimensions(QuestionForms& forms, nb::handle contract, nb::handle query,
                                        nb::handle adapter) {
    nb::object template_ = runnable_template(contract, adapter);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::object filters = vx::get(template_, k_filters);
    if (!PyList_Check(filters.ptr()))
        return nb::borrow(contract);
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object normalized;  // read when a field first qualifies
    std::optional<bool> member_by_member;
    nb::object rows;
    for (nb::handle condition : vx::to_list(filters)) {
        if (!PyDict_Check(condition.ptr()) || !vx::equal(vx::get(condition, k_operator), k_in))
            continue;
        nb::object field = vx::get(condition, k_field);
        nb::object values = vx::get(condition, k_value);
        if (!vx::is_str(field) || !PyList_Check(values.ptr()) || members_written(contract, execution, values) < 2)
            continue;
        if (is_dimension_of(vx::get(template_, k_dimensions), field))
            continue;
        if (!normalized.is_valid())
            normalized = op::_normalize(query);
        if (!member_by_member)
            member_by_member = orders_members_alone(forms, execution, template_, normalized, adapter) ||
                               reads_member_by_member(forms, normalized, execution);
        if (!*member_by_member && !writes_members_apart(forms, normalized, field, values))
            continue;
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
    nb::object execution = vx::get(contract, k_execution_ref);
    for (const auto& [field, row] : groupings_named(forms, execution, template_, op::_normalize(query), adapter))
        add_dimension(contract, execution, template_, field, row);
    return nb::borrow(contract);
}

}  // namespace blueprint
