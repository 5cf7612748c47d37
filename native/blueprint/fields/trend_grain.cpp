// Trend questions and time-grain dimensions: a question asking for a series
// over days gets a date dimension unless one is selected already.
#include "../ops.hpp"
#include "records.hpp"
#include "spans.hpp"

#include <optional>

namespace blueprint {
using namespace fields;

nb::object daily_grain_re() {
    return vx::compile("按日趋势|日趋势|按日(?!期)|按天|每天|每日|逐日|日度|日粒度|天维度|日维度|按日期|趋势|走势|daily");
}
nb::object time_grain_name_re() { return vx::compile("date|time|month|week|year|day", vx::re_flag("IGNORECASE")); }
nb::object time_grain_label_re() { return vx::compile("日期|时间|月份|周|年份"); }

// Matched on the case-folded question, so "Daily" counts; a trend word wholly
// inside a negated stretch does not.
bool daily_grain_requested(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    nb::object normalized = op::_normalize(query);
    nb::object negated = forms.negated_pairs(normalized);
    std::optional<Cover> cover;
    for (nb::handle match : vx::finditer(op::_DAILY_GRAIN_RE.get(), normalized)) {
        const Span at = read_span(vx::call_method(match, k_span));
        if (!cover)
            cover.emplace(read_spans(negated));
        if (!cover->holds(at.start, at.end))
            return true;
    }
    return false;
}

bool is_time_grain_dimension(nb::handle item) {
    vx::expect_dict(item, "item");
    if (vx::found(op::_TIME_GRAIN_NAME_RE.get(), field_name_of(item)))
        return true;
    return vx::found(op::_TIME_GRAIN_LABEL_RE.get(), vx::entry_text(item, k_verbose_name));
}

}  // namespace blueprint
