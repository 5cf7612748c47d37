// Recognisers of what a question names: enumerated component fields,
// departments, currencies and chart references.
#pragma once

#include "vexlor/common.hpp"

#include "lexicon.hpp"
#include "question_reading.hpp"

#include <string>
#include <vector>


namespace blueprint {

// Tables, constants and patterns, built once at load. The department patterns
// and the stopword table are published for callers; the department reading
// decides by the stream and the lexicon, never by them.
nb::object known_country_values();           // _KNOWN_COUNTRY_VALUES
nb::object chinese_digits();                 // _CHINESE_DIGITS
nb::object department_number_re();           // _DEPARTMENT_NUMBER_RE
nb::object department_label_re();            // _DEPARTMENT_LABEL_RE
// The look-ahead that ends a value written after its label and a copula
// (部门为三部的, 渠道是栖禾-美国，), in the published department label pattern
// and the label-form patterns of the other components.
nb::handle labelled_value_end();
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

// The lexicon's words that end in 部 and name no department (总部, 东部).
std::vector<std::u32string> department_stopwords();

// Operations.
nb::object normalize_department_value(nb::handle value);            // _normalize_department_value
nb::object extract_requested_department_value(QuestionForms& forms,
                                              nb::handle query);  // _extract_requested_department_value
nb::object extract_wide_suffix_department_value(QuestionForms& forms,
                                                nb::handle query);  // _extract_wide_suffix_department_value
nb::object detect_global_currencies(QuestionForms& forms, nb::handle query);       // _detect_global_currencies
nb::object detect_global_currency(QuestionForms& forms, nb::handle query);         // _detect_global_currency
nb::object detect_unsupported_currencies(QuestionForms& forms, nb::handle query);  // _detect_unsupported_currencies
nb::object currency_keyword_spans(nb::handle query, nb::handle patterns);  // _currency_keyword_spans
// The conditions on a metric's value the question writes, each as written
// (销售额超过5000), the compared metric one of `metric_labels`, a metric word
// or a Latin name.
nb::object metric_conditions(QuestionForms& forms, nb::handle query,
                             nb::handle metric_labels);  // _metric_conditions
nb::object extract_chart_uuids(nb::handle query);                          // _extract_chart_uuids
nb::object chart_action(nb::handle query);                                 // _chart_action
nb::object build_chart_query_contract(nb::handle query,
                                      nb::handle chart_uuids);  // _build_chart_query_contract

}  // namespace blueprint
