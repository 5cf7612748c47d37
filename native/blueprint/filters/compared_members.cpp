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
#include "resolution_steps.hpp"
#include "label_index.hpp"
#include "../recognisers/question_reading.hpp"

#include <algorithm>
#include <iterator>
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
constinit vx::Key k_time_scope{"time_scope"};
constinit vx::Key k_comparison_type{"comparison_type"};
constinit vx::Key k_resolved_platform_values{"resolved_platform_values"};
constinit vx::Key k_platform_scope_disclosures_zh{"platform_scope_disclosures_zh"};
constinit vx::Key k_order_by{"orderBy"};
constinit vx::Key k_filter_state{"component_filter_state"};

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
    MembersApart(const TokenStream& text, std::vector<Written> placed)
        : text_(text), placed_(std::move(placed)), summed_(holds_any(text, W::total)) {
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
        // Where each place's clause begins, and where the stretch a follow-up
        // asks about begins: its clause, or a blank that ends a question (多少
        // 那三部呢) or that 那 follows.
        clause_start_.assign(n + 1, 0);
        follow_up_start_.assign(n + 1, 0);
        for (size_t at = 1; at <= n; ++at) {
            clause_start_[at] = text.char_is(at - 1, W::clause_mark) ? at : clause_start_[at - 1];
            follow_up_start_[at] = clause_start_[at] == at ? at : follow_up_start_[at - 1];
            if (wording::blank(text[at - 1]) && at < n && !wording::blank(text[at]) &&
                (text.word_at(at, W::follow_up_lead) > 0 ||
                 text.word_before(text.skip_blanks_back(at), W::question_word) > 0))
                follow_up_start_[at] = at;
        }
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
                across(follow_up_start_[i], follow_up_start_[i], i, false))
                return true;
            // 1. 一部销售额 2. 二部销量: an item of a numbered list goes on to the next member.
            if (const size_t mark = item_number(i); mark > 0 && across(i, i + mark, clause_end, false))
                return true;
            // 美国站销售额和英国站销售额: each member with a metric of its own.
            if (const size_t joiner = text_.word_at(i, W::joiner);
                joiner > 0 && !summed_ && text_.metric_before(text_.skip_blanks_back(i)) &&
                metric_follows(i, i + joiner, clause_end))
                return true;
        }
        return false;
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // The most characters between a member and the metric written for it (的, 站的).
    static constexpr size_t kMetricReach = 2;

    // The length of the number and its mark that begin an item of a numbered
    // list at i (1. / 2、 at the start of the text or after a blank or a clause
    // mark, no digit after the mark: not 2.5), or 0.
    size_t item_number(size_t i) const {
        if (i > 0 && !wording::blank(text_[i - 1]) && !text_.char_is(i - 1, W::clause_mark))
            return 0;
        size_t at = i;
        while (at < text_.size() && text_[at] >= U'0' && text_[at] <= U'9')
            ++at;
        if (at == i || !text_.char_is(at, W::item_mark) ||
            (at + 1 < text_.size() && text_[at + 1] >= U'0' && text_[at + 1] <= U'9'))
            return 0;
        return at + 1 - i;
    }

    // Whether, after the joiner ending at `from`, a member other than one
    // ending by `split` is written first and a metric follows it closely,
    // within [from, to).
    bool metric_follows(size_t split, size_t from, size_t to) const {
        const size_t first = first_[split];
        from = text_.skip_blanks(from);
        if (first == kNone)
            return false;
        auto after = std::lower_bound(placed_.begin(), placed_.end(), from,
                                      [](const Written& w, size_t at) { return w.from < at; });
        if (after == placed_.end() || after->from != from || after->to > to ||
            (other_[split] == kNone && placed_[first].text == after->text))
            return false;
        for (size_t at = after->to; at < to && at <= after->to + kMetricReach; ++at)
            if (text_.metric_at(at) > 0)
                return true;
        return false;
    }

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
    bool summed_;
    std::vector<size_t> first_, other_, next_degree_, clause_start_, follow_up_start_;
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
Named fields_named(QuestionForms& forms, const TokenStream& text, grouping::Ranking& ranked) {
    Named named;
    for (const LabelField& field : labels_of(forms).fields()) {
        std::vector<std::u32string> terms;
        for (const std::u32string& term : field.words)
            if (text.points().find(term) != std::u32string::npos &&
                grouping::names_for_grouping(text, term, ranked, nullptr, nullptr))
                terms.push_back(term);
        if (!terms.empty())
            named.emplace_back(field.spec, std::move(terms));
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
    const Named named = fields_named(forms, text, ranked);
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

// Where the question guesses a member's place in a ranking (是不是一部销售额
// 最高, 销量最高的是美国吗, 英国销量是不是垫底, 张伟应该是销售额第一吧): a clause
// that is a guess (吗, 吧, a guess tag, 是不是, 应该是), asks for no value (哪,
// 多少) and writes a superlative (最高, 最少), a position (第一) or a place
// (垫底). The rows a place is taken among are the members of the field its
// label word names (最低的部门); where none follows, those of the guessed
// member's own field. Read once for the question.
class GuessedPlaces {
  public:
    // `labels`: each label word of a field, in its normal form, with the field.
    GuessedPlaces(const TokenStream& text, const std::vector<Written>& placed,
                  std::vector<std::pair<std::u32string, nb::object>> labels)
        : text_(text), labels_(std::move(labels)) {
        std::sort(labels_.begin(), labels_.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (size_t start = 0; start < text.size();) {
            const size_t mark = text.clause_end(start);
            read_clause(start, text.skip_blanks_back(mark), placed);
            start = mark + 1;
        }
    }

    bool any() const { return !clauses_.empty(); }

    // Whether [from, to) lies in a guessed clause whose rows are members of `field`.
    bool guessed(size_t from, size_t to, nb::handle field) const {
        // The clauses come in the order they are written: the last that begins by `from`.
        auto after = std::upper_bound(clauses_.begin(), clauses_.end(), from,
                                      [](size_t at, const Clause& clause) { return at < clause.from; });
        if (after == clauses_.begin())
            return false;
        const Clause& clause = *std::prev(after);
        return to <= clause.to && (!clause.among.is_valid() || vx::equal(clause.among, field));
    }

  private:
    struct Clause {
        size_t from, to;
        nb::object among;  // the field a label word names after the place, or null
    };

    void read_clause(size_t from, size_t to, const std::vector<Written>& placed) {
        if (to <= from || !guesses(from, to))
            return;
        auto inside_member = [&](size_t at) {
            for (const Written& member : placed)
                if (at >= member.from && at < member.to)
                    return true;
            return false;
        };
        for (size_t at = from; at < to; ++at) {
            size_t end = 0;
            if (text_.char_is(at, W::superlative) && at + 1 < to && text_.char_is(at + 1, W::extreme))
                end = at + 2;
            else if (const size_t place = text_.word_at(at, W::ranked_place))
                end = at + place;
            else if (text_.char_is(at, W::ordinal) && !inside_member(at) && text_.ordinal_asks_rank(at, &end))
                ;
            else
                continue;
            if (end < to && text_[end] == U'的')
                ++end;
            // A count of rows after the place asks for them (最多的5个国家吧): no guess.
            if (text_.number_at(end).length > 0)
                return;
            clauses_.push_back({from, to, label_field(end)});
            return;
        }
    }

    // Whether the clause [from, to) is a guess that asks for no value.
    bool guesses(size_t from, size_t to) const {
        bool guess = grouping::guessed_clause(text_, to);
        for (size_t at = from; at < to; ++at) {
            if (text_.word_at(at, W::question_word) > 0)
                return false;
            guess = guess || text_.word_at(at, W::whether | W::guess) > 0;
        }
        return guess;
    }

    nb::object label_field(size_t at) const {
        const std::u32string& points = text_.points();
        for (const auto& [label, field] : labels_)
            if (points.compare(at, label.size(), label) == 0)
                return field;
        return nb::object();
    }

    const TokenStream& text_;
    std::vector<std::pair<std::u32string, nb::object>> labels_;
    std::vector<Clause> clauses_;
};

// Each label word and label of a component field (from the call's index) and
// each dimension label of the chosen dataset (in the normal form), with its
// field.
std::vector<std::pair<std::u32string, nb::object>> field_labels(QuestionForms& forms, nb::handle rows,
                                                                nb::handle alias) {
    std::vector<std::pair<std::u32string, nb::object>> labels;
    for (const LabelField& field : labels_of(forms).fields()) {
        if (!vx::is_str(field.field_name))
            continue;
        for (const std::u32string& word : field.words)
            labels.emplace_back(word, field.field_name);
        if (!field.label.empty())
            labels.emplace_back(field.label, field.field_name);
    }
    auto add = [&](nb::handle word, nb::handle field) {
        std::u32string form = vx::code_points(vx::text_or_empty(op::_normalize(word)));
        if (!form.empty() && vx::is_str(field))
            labels.emplace_back(std::move(form), nb::borrow(field));
    };
    // A snapshot, each row held: the normal form is a host call.
    for (nb::handle row : vx::to_list(rows))
        if (vx::str_equal(vx::entry_text(row, k_dataset_alias), alias) &&
            vx::str_equal(vx::entry_text(row, k_field_type), k_dimension))
            add(vx::entry_text(row, k_verbose_name), vx::entry_text(row, k_field_name));
    return labels;
}

// Removes the key of an object where its list is empty.
void drop_if_empty(nb::handle owner, const vx::Key& key) {
    nb::object list = vx::get(owner, key);
    if (PyList_Check(list.ptr()) && PyList_GET_SIZE(list.ptr()) == 0 && PyDict_Pop(owner.ptr(), key.ptr(), nullptr) < 0)
        vx::rethrow();
}

// Takes back the pin of a component field: its condition, its record and
// its disclosure.
void unpin(nb::handle contract, nb::handle execution, nb::handle template_, nb::handle field) {
    nb::str label;
    nb::object values;
    nb::object records = vx::get(execution, k_resolved_filters);
    if (!PyList_Check(records.ptr()))
        return;
    for (nb::handle record : vx::to_list(records))
        if (PyDict_Check(record.ptr()) && vx::equal(vx::get(record, k_field_name), field))
            label = vx::text_or_empty(vx::get(record, k_label_zh));
    drop_entries(template_, k_filters, [&](nb::handle condition) {
        if (!PyDict_Check(condition.ptr()) || !vx::equal(vx::get(condition, k_field), field))
            return false;
        nb::object op_ = vx::get(condition, k_operator);
        return vx::equal(op_, k_in) || vx::equal(op_, k_equals);
    });
    drop_entries(execution, k_resolved_filters, [&](nb::handle record) {
        return PyDict_Check(record.ptr()) && vx::equal(vx::get(record, k_field_name), field);
    });
    drop_if_empty(execution, k_resolved_filters);
    nb::object model_view = vx::get(contract, k_model_view);
    if (!PyDict_Check(model_view.ptr()) || vx::str_len(label) == 0)
        return;
    drop_entries(model_view, k_filter_disclosures,
                 [&](nb::handle text) { return vx::is_str(text) && vx::starts_with(text, label); });
    drop_if_empty(model_view, k_filter_disclosures);
    if (vx::get(execution, k_resolved_filters).is_none())
        if (PyDict_Pop(model_view.ptr(), k_filter_state.ptr(), nullptr) < 0)
            vx::rethrow();
}

// Whether a department is written with the label 部门 (市场部门, 二部门): the
// user names that department, as in 市场部门是不是销量最高的.
bool labelled_department(const TokenStream& text, const Written& member) {
    return member.to > 0 && text.word_at(member.to - 1, W::department_label) > 0;
}

// The members a question guesses the place of are no filter: their field
// is a dimension, so that the ranking shows where each stands (是不是一部销售额
// 最高 ranks every department). Members that scope a guess about other rows
// (一部销量最高的店铺是栖禾-美国吧) stay pinned; a platform stays as its
// scope sets it.
// Whether the question writes a place in a ranking and a guess at all, read
// on the question as written: most questions write neither, and are never
// normalised for this.
bool may_guess_places(nb::handle query) {
    const std::u32string written = vx::code_points(query);
    bool place = false, guess = false;
    for (size_t i = 0; i < written.size() && !(place && guess); ++i) {
        place = place || wording::word_at(written, i, W::superlative | W::ranked_place | W::ordinal) > 0;
        guess = guess || wording::word_at(written, i, W::yes_no_end | W::guess_tag | W::whether | W::guess) > 0;
    }
    return place && guess;
}

void guessed_members_as_dimensions(QuestionForms& forms, nb::handle contract, nb::handle normalized,
                                   nb::handle adapter, nb::handle template_) {
    const TokenStream& text = forms.stream(normalized);
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    std::vector<Written> departments = members_placed(forms, normalized, text, k_dept_name.get(), nb::list());
    GuessedPlaces places(text, departments, field_labels(forms, rows, alias));
    if (!places.any())
        return;
    // Held: the record list is read while host code runs.
    std::vector<nb::object> pinned;
    nb::object records = vx::get(execution, k_resolved_filters);
    nb::object conditions = vx::get(template_, k_filters);
    if (!PyList_Check(conditions.ptr()))
        return;
    for (nb::handle record : PyList_Check(records.ptr()) ? vx::to_list(records) : nb::list())
        if (PyDict_Check(record.ptr()))
            pinned.push_back(vx::get(record, k_field_name));
    bool department_pinned = false;
    for (nb::handle condition : vx::to_list(conditions)) {
        if (!PyDict_Check(condition.ptr()))
            continue;
        nb::object field = vx::get(condition, k_field);
        nb::object op_ = vx::get(condition, k_operator);
        if (!vx::is_str(field) || (!vx::equal(op_, k_in) && !vx::equal(op_, k_equals)))
            continue;
        department_pinned = department_pinned || vx::equal(field, k_dept_name);
        if (std::none_of(pinned.begin(), pinned.end(), [&](const nb::object& f) { return vx::equal(f, field); }))
            continue;
        nb::object value = vx::get(condition, k_value);
        nb::list values = PyList_Check(value.ptr()) ? vx::to_list(value) : vx::make_list({value});
        const std::vector<Written> written = members_placed(forms, normalized, text, field, values);
        if (written.empty() || !std::all_of(written.begin(), written.end(), [&](const Written& member) {
                return places.guessed(member.from, member.to, field) && !labelled_department(text, member);
            }))
            continue;
        // The pin goes only where the field's rows can be ranked instead.
        nb::object row = nb::none();
        const bool grouped = is_dimension_of(vx::get(template_, k_dimensions), field);
        if (!grouped && (row = dimension_row(rows, alias, field)).is_none())
            continue;
        unpin(contract, execution, template_, field);
        if (!grouped)
            add_dimension(contract, execution, template_, field, row);
    }
    // A department the guess leaves unpinned (是不是一部销售额最高) still asks
    // for the departments' ranking.
    if (department_pinned || is_dimension_of(vx::get(template_, k_dimensions), k_dept_name))
        return;
    for (const Written& member : departments) {
        if (!places.guessed(member.from, member.to, k_dept_name) || labelled_department(text, member))
            continue;
        nb::object row = dimension_row(rows, alias, k_dept_name);
        if (!row.is_none())
            add_dimension(contract, execution, template_, k_dept_name, row);
        return;
    }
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
    nb::object normalized;  // read when a guess or a field first asks for it
    if (may_guess_places(query)) {
        normalized = op::_normalize(query);
        guessed_members_as_dimensions(forms, contract, normalized, adapter, template_);
    }
    nb::object execution = vx::get(contract, k_execution_ref);
    nb::str alias = vx::text_or_empty(vx::get(execution, k_dataset_alias));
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
