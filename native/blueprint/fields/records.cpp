/*
 * Reads field records out of host dicts, reaches the host's guidance services, and finds where a
 * question writes a label only inside department names or groups by dimension labels after 按.
 * as_record turns any dict into a plain one, and label_of normalizes verbose_name so that labels
 * compare directly with the normalized question. The term-lexicon helpers fetch
 * dataset_guidance.term_lexicon again on every call. label_inside_departments and GroupedBy both
 * read the question through the shared QuestionForms, which supplies its department spans and its
 * token stream.
 */
#include "records.hpp"

#include "../ops.hpp"

#include <algorithm>

namespace blueprint::fields {
namespace {
constinit vx::Key k_field_guidance{"field_guidance"};
constinit vx::Key k_term_lexicon{"term_lexicon"};
constinit vx::Key k_has_broad_sales_metric_intent{"has_broad_sales_metric_intent"};
constinit vx::Key k_sales_person_dimension_requested{"sales_person_dimension_requested"};
// The character that ends a department name, looked for just after each label occurrence before
// any department spans are read.
constinit vx::Key bu{"部"};
}  // namespace

// An exact dict comes back as the same object; a dict subclass is turned into a plain dict by
// vx::dict_of; anything else gives None, which callers check with is_none().
nb::object as_record(nb::handle v) {
    if (PyDict_CheckExact(v.ptr()))
        return nb::borrow(v);
    if (!PyDict_Check(v.ptr()))
        return nb::none();
    return vx::dict_of(v);
}

nb::object label_of(nb::handle record) { return op::_normalize(vx::get(record, k_verbose_name)); }

nb::str field_name_of(nb::handle record) {
    return vx::entry_text(record, k_field_name);
}

bool is_explicit(nb::handle record) { return vx::str_equal(vx::get(record, k_selection_source), k_explicit); }

nb::object guidance_list(nb::handle guidance, nb::handle field_type) {
    nb::object levels = vx::get(guidance, k_field_guidance);
    // A missing or false field_guidance gives an empty tuple before the level is looked up.
    if (!vx::truth(levels))
        return nb::tuple();
    return vx::or_empty_tuple(vx::get(levels, field_type));
}

// Looked up on op::dataset_guidance at each call and never cached here, so every call goes through
// the bindings.
nb::object term_lexicon() {
    return nb::getattr(op::dataset_guidance.get(), k_term_lexicon);
}

bool has_broad_sales_metric_intent(nb::handle normalized_query) {
    return vx::truth(vx::call_method(term_lexicon(), k_has_broad_sales_metric_intent, normalized_query));
}

bool sales_person_dimension_requested(nb::handle normalized_query) {
    return vx::truth(vx::call_method(term_lexicon(), k_sales_person_dimension_requested, normalized_query));
}

bool label_inside_departments(QuestionForms& forms, nb::handle normalized, nb::handle label) {
    // A department ends in its 部 at most a few characters on: an occurrence
    // with no 部 that near lies in none, and the question need not be read.
    static constexpr Py_ssize_t kLongestName = 8;
    // Quick test: for 销售 (n = 2) at 0 in 销售一部, the window runs from 0 to 10 and holds 部 at 3, so
    // the scan goes on. Any occurrence with no 部 in its window returns false before forms.reading
    // is called.
    const Py_ssize_t n = vx::str_len(label);
    for (Py_ssize_t at = vx::find(normalized, label); at >= 0; at = vx::find(normalized, label, at + 1))
        if (vx::find(normalized, bu, at, at + n + kLongestName) < 0)
            return false;
    const std::vector<DepartmentSpan>& spans = forms.reading(normalized).departments();
    if (spans.empty())
        return false;
    const Py_ssize_t length = vx::str_len(label);
    if (length == 0)
        return false;
    // The spans stand in question order without overlapping, so one sweep
    // over them serves every occurrence.
    size_t next = 0;
    for (Py_ssize_t at = vx::find(normalized, label); at >= 0; at = vx::find(normalized, label, at + 1)) {
        const size_t from = static_cast<size_t>(at), to = from + static_cast<size_t>(length);
        // Occurrences come in rising order, so a span that ends at or before one occurrence can
        // cover no later one. An occurrence counts as inside when it merely overlaps the next
        // span: with span [2,6), [1,3) passes, but [0,2) returns false.
        while (next < spans.size() && spans[next].written.end <= from)
            ++next;
        if (next == spans.size() || spans[next].written.start >= to)
            return false;
    }
    return true;
}

GroupedBy::GroupedBy(QuestionForms& forms, nb::handle normalized, nb::handle guidance) {
    const wording::TokenStream& text = forms.stream(normalized);
    // Each entry is the token index just past a 按 word; word_at gives the length of the match, or
    // 0 when there is none.
    std::vector<size_t> after_by;
    for (size_t i = 0; i < text.size(); ++i)
        if (const size_t by = text.word_at(i, wording::W::by))
            after_by.push_back(i + by);
    if (after_by.empty())
        return;
    // (label, whether it is a dimension's)
    std::vector<std::pair<std::u32string, bool>> labels;
    // Metric labels join the list only so that the longest match can prefer them. The bool is true
    // for dimension labels, and only those are recorded.
    for (const vx::Key* field_type : {&k_dimensions, &k_metrics})
        for (nb::handle entry : guidance_list(guidance, *field_type)) {
            nb::object record = as_record(entry);
            if (record.is_none())
                continue;
            std::u32string label = vx::code_points(vx::text_or_empty(label_of(record)));
            if (!label.empty())
                labels.emplace_back(std::move(label), field_type == &k_dimensions);
        }
    const std::u32string& points = text.points();
    for (size_t at : after_by) {
        // For 按平台和国家看: 平台 matches and is recorded, 和 joins, 国家 is recorded, and then 看 is no
        // joiner, so the grouping ends. A metric match or no match at all ends it straight away.
        for (;;) {
            at = text.skip_blanks(at);
            const std::pair<std::u32string, bool>* longest = nullptr;
            for (const auto& label : labels)
                if (points.compare(at, label.first.size(), label.first) == 0 &&
                    (!longest || label.first.size() > longest->first.size()))
                    longest = &label;
            if (!longest || !longest->second)
                break;
            grouped_.push_back(longest->first);
            at = text.skip_blanks(at + longest->first.size());
            const size_t joined = text.word_at(at, wording::W::joiner);
            if (joined == 0)
                break;
            at += joined;
        }
    }
}

bool GroupedBy::names(nb::handle label) const {
    if (grouped_.empty())
        return false;
    const std::u32string form = vx::code_points(vx::text_or_empty(label));
    // This is an exact match on code points against the labels recorded after 按, so callers pass
    // label_of output to match those labels.
    return std::find(grouped_.begin(), grouped_.end(), form) != grouped_.end();
}

}  // namespace blueprint::fields
