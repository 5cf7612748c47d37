// Recognisers of what a question names: enumerated component specs,
// departments, currencies and chart references.
#pragma once

#include "vexlor/common.hpp"

#include <functional>

namespace blueprint {

// Tables, constants and patterns, built once at load.
nb::object known_country_values();           // _KNOWN_COUNTRY_VALUES
nb::object chinese_digits();                 // _CHINESE_DIGITS
nb::object department_number_re();           // _DEPARTMENT_NUMBER_RE
nb::object department_label_re();            // _DEPARTMENT_LABEL_RE
nb::object department_grouping_re();         // _DEPARTMENT_GROUPING_RE
nb::object department_filter_negation_re();  // _DEPARTMENT_FILTER_NEGATION_RE
nb::object department_analysis_re();         // _DEPARTMENT_ANALYSIS_RE
nb::object department_wide_suffix_re();      // _DEPARTMENT_WIDE_SUFFIX_RE
nb::object department_noise_prefix_re();     // _DEPARTMENT_NOISE_PREFIX_RE
nb::object department_suffix_stopwords();    // _DEPARTMENT_SUFFIX_STOPWORDS
nb::object enum_component_specs();           // _ENUM_COMPONENT_SPECS
nb::object currency_intent_patterns();       // _CURRENCY_INTENT_PATTERNS
nb::object unsupported_currency_patterns();  // _UNSUPPORTED_CURRENCY_PATTERNS
nb::object chart_reference_pattern();        // CHART_REFERENCE_PATTERN
nb::object standard_uuid_pattern();          // STANDARD_UUID_PATTERN

// The pattern that reads numbered departments: _DEPARTMENT_NUMBER_RE as the
// module holds it now.
nb::object department_number_pattern();

// Whether 分 or 门 stands at `at`: a numbered department ending there is the
// word 部分 ("a part", 一部分国家) or the 部 of 部门 (前3部门, "the top 3
// departments"), not a department.
inline bool numbered_word_at(nb::handle text, Py_ssize_t at) {
    if (at >= vx::str_len(text))
        return false;
    const Py_UCS4 c = vx::char_at(text, at);
    return c == U'分' || c == U'门';
}

// Whether `candidate` holds words a department name never holds (的,
// question words, 每/各/这/那/其他, personal pronouns), begins with a
// determiner (本, 该, 所有, 全) or the 分 of 分部门, or ends in the measure
// word 个部.
bool names_no_department(nb::handle candidate);

// Calls found(start, candidate) for every acceptable wide-suffix department
// candidate of the question (X部 with its leading noise cut, no stopword, no
// words a department name never holds), in question order, until it returns
// false.
void each_wide_suffix_candidate(nb::handle query, const std::function<bool(Py_ssize_t, nb::handle)>& found);

// Operations.
nb::object normalize_department_value(nb::handle value);            // _normalize_department_value
nb::object extract_requested_department_value(nb::handle query);    // _extract_requested_department_value
nb::object extract_wide_suffix_department_value(nb::handle query);  // _extract_wide_suffix_department_value
nb::object detect_global_currencies(nb::handle query);              // _detect_global_currencies
nb::object detect_global_currency(nb::handle query);                // _detect_global_currency
nb::object detect_unsupported_currencies(nb::handle query);         // _detect_unsupported_currencies
nb::object currency_keyword_spans(nb::handle query, nb::handle patterns);  // _currency_keyword_spans
nb::object extract_chart_uuids(nb::handle query);                          // _extract_chart_uuids
nb::object chart_action(nb::handle query);                                 // _chart_action
nb::object build_chart_query_contract(nb::handle query,
                                      nb::handle chart_uuids);  // _build_chart_query_contract

}  // namespace blueprint
