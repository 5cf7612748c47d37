// Conditions on a metric's value the question writes (销售额超过5000, ACOS大于
// 30%, 销量100以上, 毛利为负, 在1000到5000之间): the query template can only
// pin members, never filter by a metric's value, so each is named as written
// and the plan says it is not applied. A condition compares a metric written
// right before it with a number or a sign; 以上店铺, 一部和二部之间 and 至少要按
// 部门 compare nothing.
#include "../ops.hpp"

#include "token_stream.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace blueprint {
namespace {

using wording::TokenStream;
using wording::W;

// The plan's metric labels as the lexicon reads characters.
std::vector<std::u32string> labels_of(nb::handle metric_labels) {
    std::vector<std::u32string> labels;
    for (nb::handle label : metric_labels)
        if (vx::is_str(label) && vx::str_len(label) > 0)
            labels.push_back(wording::keys_of(vx::code_points(label)));
    return labels;
}

// Where the metric that ends at `end` (blanks skipped) begins, or -1: one of
// the plan's metric labels (ACOS) or a metric word of the lexicon, the
// longest.
long metric_start(const TokenStream& text, size_t end, const std::vector<std::u32string>& labels) {
    end = text.skip_blanks_back(end);
    size_t longest = text.word_before(end, W::metric);
    for (const std::u32string& label : labels)
        if (label.size() > longest && label.size() <= end &&
            std::equal(label.begin(), label.end(), text.points().begin() + static_cast<long>(end - label.size()),
                       [](char32_t a, char32_t b) { return a == wording::key_of(b); }))
            longest = label.size();
    return longest == 0 ? -1 : static_cast<long>(end - longest);
}

// Where the number written at i ends with its unit (5000元, 20单, 30%, 1万元,
// 500部), or i where no number is written there. A number with a time unit
// (3个月) or counting rows (20条) is no value of a metric.
size_t value_end(const TokenStream& text, size_t i) {
    const wording::Number number = text.number_at(i);
    if (number.length == 0)
        return i;
    size_t end = i + number.length;
    while (end < text.size() && (text[end] == U'.' || wording::numeral(text[end])))
        ++end;
    if (text.time_unit_at(end) > 0 || text[end] == U'条' || text[end] == U'行')
        return i;
    for (size_t units = 0; units < 2 && end < text.size() && text.char_is(end, W::number_unit); ++units)
        ++end;
    return end;
}

// Where the number that ends at `end`, with its unit, begins (end where none
// does).
size_t value_start(const TokenStream& text, size_t end) {
    size_t start = end;
    for (size_t units = 0; units < 2 && start > 0 && text.char_is(start - 1, W::number_unit) &&
                           !wording::numeral(text[start - 1]);
         ++units)
        --start;
    const size_t unit_start = start;
    while (start > 0 && (wording::numeral(text[start - 1]) || text[start - 1] == U'.'))
        --start;
    return start < unit_start ? start : end;
}

constexpr std::u32string_view between = U"之间";

// Whether the condition word text[i, i + length) bounds the number before
// it (以上, 及以下, 之间) rather than standing as a sign of its own (为负).
bool bounds_a_value(const TokenStream& text, size_t i, size_t length) {
    return text.word_before(i + length, W::measure_after) > 0 ||
           std::u32string_view(text.points()).substr(i, length) == between;
}

struct Condition {
    size_t start, end;
};

// The conditions in text order, none inside another.
// A value that names a department (销量超过二部, 低于三部吗) compares members,
// no metric with a number: `names_department(start, end)` tells.
template <typename NamesDepartment>
std::vector<Condition> conditions_in(const TokenStream& text, const std::vector<std::u32string>& labels,
                                     NamesDepartment&& names_department) {
    std::vector<Condition> found;
    if (!text.holds(W::condition_cue | W::condition_end))
        return found;
    auto add = [&](long start, size_t end) {
        if (start < 0 || (!found.empty() && static_cast<size_t>(start) < found.back().end))
            return;
        found.push_back({static_cast<size_t>(start), end});
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (const size_t cue = text.word_at(i, W::condition_cue); cue > 0) {
            const size_t value = text.skip_blanks(i + cue);
            const size_t end = value_end(text, value);
            if (end > value && text.clause_end(i) >= end && !names_department(value, end))
                add(metric_start(text, i, labels), end);
            i += cue - 1;
            continue;
        }
        const size_t word = text.word_at(i, W::condition_end);
        if (word == 0)
            continue;
        const size_t before = text.skip_blanks_back(i);
        size_t start = value_start(text, before);
        if (start == before) {
            // 为负, 过万: a sign right after the metric; 以上, 以下 and 之间 bound a number.
            if (!bounds_a_value(text, i, word) && (i + word >= text.size() || !wording::numeral(text[i + word])))
                add(metric_start(text, i, labels), i + word);
            i += word - 1;
            continue;
        }
        if (names_department(start, before)) {
            i += word - 1;
            continue;
        }
        // A range: the lower bound and 到 before the upper one, and 在 before both.
        if (const size_t mark = text.word_before(text.skip_blanks_back(start), W::condition_range); mark > 0) {
            const size_t lower_end = text.skip_blanks_back(text.skip_blanks_back(start) - mark);
            const size_t lower = value_start(text, lower_end);
            if (lower < lower_end)
                start = lower;
        }
        const size_t lead = text.skip_blanks_back(start);
        if (lead > 0 && text.word_before(lead, W::request) == 1)
            start = lead - 1;
        add(metric_start(text, start, labels), i + word);
        i += word - 1;
    }
    return found;
}

}  // namespace

nb::object metric_conditions(QuestionForms& forms, nb::handle query, nb::handle metric_labels) {
    vx::expect_str(query, "query");
    const std::vector<std::u32string> labels = labels_of(metric_labels);
    const TokenStream& text = forms.stream(query);
    nb::list written;
    const QuestionReading* reading = nullptr;
    auto names_department = [&](size_t start, size_t end) {
        if (!reading)
            reading = &forms.reading(query);
        for (const DepartmentSpan& span : reading->departments())
            if (span.written.start < end && start < span.written.end)
                return true;
        return false;
    };
    for (const Condition& condition : conditions_in(text, labels, names_department))
        written.append(vx::slice(text.text(), static_cast<Py_ssize_t>(condition.start),
                                 static_cast<Py_ssize_t>(condition.end)));
    return written;
}

}  // namespace blueprint
