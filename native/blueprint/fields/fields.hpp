// Field selection from the dataset guidance, and the checks of the question
// against that selection.
#pragma once

#include "vexlor/common.hpp"

#include "../core/question_forms.hpp"

namespace blueprint {

// Tables, constants and patterns, built once at load.
nb::object daily_grain_re();          // _DAILY_GRAIN_RE
nb::object time_grain_name_re();      // _TIME_GRAIN_NAME_RE
nb::object time_grain_label_re();     // _TIME_GRAIN_LABEL_RE
nb::object group_dimension_re();      // _GROUP_DIMENSION_RE
nb::object group_term_stop_re();      // _GROUP_TERM_STOP_RE
nb::object time_grain_group_terms();  // _TIME_GRAIN_GROUP_TERMS

// Operations.
nb::object label_spans(nb::handle label, nb::handle normalized_query);  // _label_spans
bool label_is_negated(nb::handle normalized_query, nb::handle label,
                      nb::handle negated);                                            // _label_is_negated
bool is_swallowed(nb::handle short_, nb::handle long_, nb::handle normalized_query);  // _is_swallowed
nb::object longest_unique_labels(nb::handle fields, nb::handle normalized_query);  // _longest_unique_labels
nb::object requested_fields(QuestionForms& forms, nb::handle guidance, nb::handle field_type,
                            nb::handle query);  // _requested_fields
nb::object ambiguous_natural_field_labels(QuestionForms& forms, nb::handle guidance,
                                          nb::handle query);  // _ambiguous_natural_field_labels
bool is_sales_person_dimension(nb::handle item);              // _is_sales_person_dimension
bool is_broad_sales_dimension_false_positive(nb::handle item,
                                             nb::handle query);  // _is_broad_sales_dimension_false_positive
nb::object selected_fields(QuestionForms& forms, nb::handle guidance, nb::handle query,
                           nb::handle authorized_field_labels);  // _selected_fields
nb::object field_names(nb::handle fields);                       // _field_names
nb::object execution_fields(nb::handle fields);                  // _execution_fields
bool daily_grain_requested(QuestionForms& forms, nb::handle query);                   // _daily_grain_requested
nb::object period_grain_requested(QuestionForms& forms, nb::handle query);  // _period_grain_requested
bool is_time_grain_dimension(nb::handle item);                   // _is_time_grain_dimension
nb::object unmatched_group_dimension_terms(QuestionForms& forms, nb::handle query,
                                           nb::handle authorized_dimensions,
                                           nb::handle metric_terms);  // _unmatched_group_dimension_terms
nb::object requested_metric_terms(nb::handle query);                  // _requested_metric_terms
// The words that two or more of the dimension labels end in and none is (SKU
// of 公司SKU and 渠道SKU), written where the question ranks or groups by them:
// they name no one field. As the labels write them.
nb::list ambiguous_label_endings(QuestionForms& forms, nb::handle query, nb::handle authorized_dimensions);
nb::object drop_dimensions_swallowed_by_metric_terms(
    nb::handle dimensions, nb::handle metric_terms,
    nb::handle normalized_query);  // _drop_dimensions_swallowed_by_metric_terms
nb::object field_alias_mappings(nb::handle fields, nb::handle normalized_query);  // _field_alias_mappings
nb::object slot_surplus_disclosure_zh(nb::handle slot_name,
                                      nb::handle detail);  // _slot_surplus_disclosure_zh

}  // namespace blueprint
