// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
// Raises NotImplementedError with a message such as "_chart_action is not built yet"; being
// noreturn, the functions below need no return statement after calling it.
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

// Tables return None instead of raising, so a caller reading one gets no error and must test for
// None itself.
nb::object known_country_values() {
    return nb::none();
}
nb::object chinese_digits() {
    return nb::none();
}
nb::object department_number_re() {
    return nb::none();
}
nb::object department_label_re() {
    return nb::none();
}
nb::object department_grouping_re() {
    return nb::none();
}
nb::object department_filter_negation_re() {
    return nb::none();
}
nb::object department_analysis_re() {
    return nb::none();
}
nb::object department_wide_suffix_re() {
    return nb::none();
}
nb::object department_noise_prefix_re() {
    return nb::none();
}
nb::object department_suffix_stopwords() {
    return nb::none();
}
nb::object enum_component_specs() {
    return nb::none();
}
nb::object currency_intent_patterns() {
    return nb::none();
}
nb::object unsupported_currency_patterns() {
    return nb::none();
}
nb::object chart_reference_pattern() {
    return nb::none();
}
// Like each table above, returns None.
nb::object standard_uuid_pattern() {
    return nb::none();
}
// Each operation from here on raises at once; the name passed is the underscore-led name the
// message reports, not this function's own.
nb::object normalize_department_value(nb::handle) {
    pending("_normalize_department_value");
}
nb::object extract_requested_department_value(nb::handle) {
    pending("_extract_requested_department_value");
}
nb::object extract_wide_suffix_department_value(nb::handle) {
    pending("_extract_wide_suffix_department_value");
}
// The plural and singular currency detectors raise separately, each reporting its own name.
nb::object detect_global_currencies(nb::handle) {
    pending("_detect_global_currencies");
}
nb::object detect_global_currency(nb::handle) {
    pending("_detect_global_currency");
}
nb::object detect_unsupported_currencies(nb::handle) {
    pending("_detect_unsupported_currencies");
}
nb::object currency_keyword_spans(nb::handle, nb::handle) {
    pending("_currency_keyword_spans");
}
nb::object extract_chart_uuids(nb::handle) {
    pending("_extract_chart_uuids");
}
nb::object chart_action(nb::handle) {
    pending("_chart_action");
}
// Raises before either argument is read, so neither argument's type is checked here.
nb::object build_chart_query_contract(nb::handle, nb::handle) {
    pending("_build_chart_query_contract");
}

}  // namespace blueprint
