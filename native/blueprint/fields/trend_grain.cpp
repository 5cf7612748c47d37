// Trend questions and time-grain dimensions: a question asking for a series
// over days gets a date dimension unless one is selected already.
#include "../ops.hpp"
#include "records.hpp"
#include "spans.hpp"

#include "../recognisers/token_stream.hpp"

#include <optional>
#include <string>

namespace blueprint {
using namespace fields;

nb::object daily_grain_re() {
    return vx::compile("按日趋势|日趋势|按日(?!期)|按天|每天|每日|逐日|日度|日粒度|天维度|日维度|按日期|趋势|走势|daily");
}
nb::object time_grain_name_re() { return vx::compile("date|time|month|week|year|day", vx::re_flag("IGNORECASE")); }
nb::object time_grain_label_re() { return vx::compile("日期|时间|月份|周|年份"); }

namespace {

using wording::TokenStream;
using wording::W;

constinit vx::Key k_month{"月"};
constinit vx::Key k_week{"周"};
constinit vx::Key k_quarter{"季度"};
constinit vx::Key k_year{"年"};

// The first word of `grain` in the normalized question (case-folded, so
// "Daily" counts) that no negated stretch holds whole, for which
// accept(text, start, length) holds, as the lexicon reads it; empty where
// none is.
template <typename Accept>
std::u32string first_grain_word(QuestionForms& forms, nb::handle query, W grain, Accept&& accept) {
    vx::expect_str(query, "query");
    nb::object normalized = op::_normalize(query);
    const TokenStream& text = forms.stream(normalized);
    if (!text.holds(grain))
        return {};
    std::optional<Cover> cover;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t length = text.word_at(i, grain);
        if (length == 0 || !accept(text, i, length))
            continue;
        if (!cover)
            cover.emplace(read_spans(forms.negated_pairs(normalized)));
        if (!cover->holds(static_cast<Py_ssize_t>(i), static_cast<Py_ssize_t>(i + length)))
            return text.points().substr(i, length);
    }
    return {};
}

}  // namespace

// The published pattern agrees with the lexicon's daily grain words; only
// the lexicon decides.
bool daily_grain_requested(QuestionForms& forms, nb::handle query) {
    auto any = [](const TokenStream&, size_t, size_t) { return true; };
    return !first_grain_word(forms, query, W::daily_grain, any).empty();
}

// A grain word (每月, 按周, 各季度, 逐年) asks for rows by that period; one
// right before a period comparison (按年同比, 按月环比) asks for the
// comparison, no rows. The unit written: 月, 周, 季度 or 年.
nb::object period_grain_requested(QuestionForms& forms, nb::handle query) {
    auto not_compared = [](const TokenStream& text, size_t i, size_t length) {
        return text.word_at(text.skip_blanks(i + length), W::period_comparison) == 0;
    };
    const std::u32string word = first_grain_word(forms, query, W::period_grain, not_compared);
    for (char32_t c : word) {
        if (c == U'季')
            return nb::borrow(k_quarter.get());
        if (c == U'月')
            return nb::borrow(k_month.get());
        if (c == U'周' || c == U'星')
            return nb::borrow(k_week.get());
        if (c == U'年')
            return nb::borrow(k_year.get());
    }
    return nb::none();
}

bool is_time_grain_dimension(nb::handle item) {
    vx::expect_dict(item, "item");
    if (vx::found(op::_TIME_GRAIN_NAME_RE.get(), field_name_of(item)))
        return true;
    return vx::found(op::_TIME_GRAIN_LABEL_RE.get(), vx::entry_text(item, k_verbose_name));
}

}  // namespace blueprint
