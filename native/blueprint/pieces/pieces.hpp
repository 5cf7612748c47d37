// The pieces the model contract is assembled from: status, disclosures,
// clarification texts, candidate cards, field suggestions, order and limit,
// the query template and the default filters.
#pragma once

#include "vexlor/common.hpp"

#include "../core/question_forms.hpp"

namespace blueprint {

// Tables, constants and patterns, built once at load.
nb::object candidate_reason_labels();  // CANDIDATE_REASON_LABELS
nb::object row_unit();                 // _ROW_UNIT
nb::object time_unit_after_count();    // _TIME_UNIT_AFTER_COUNT
nb::object limit_re();                 // _LIMIT_RE
nb::object desc_re();                  // _DESC_RE
nb::object asc_re();                   // _ASC_RE
nb::object order_field_re();           // _ORDER_FIELD_RE
nb::object limit_words();              // _LIMIT_WORDS
nb::object limit_digits();             // _LIMIT_DIGITS
nb::object filter_operator_zh();       // _FILTER_OPERATOR_ZH

// Operations.
nb::object status(nb::handle internal);                                        // _status
nb::object platform_filter_state(nb::handle platform, nb::handle data_ready);  // _platform_filter_state
nb::object answer_contract(nb::handle status, nb::handle clarification_reasons,
                           nb::handle platform_filter_state, nb::handle guidance);  // _answer_contract
// The disclosure of a bare 亚马逊 read as both Amazon accounts: one member the
// question writes, queried as two.
nb::handle bare_amazon_default_text();
nb::object platform_scope_disclosures(nb::handle platform,
                                      nb::handle blocked);  // _platform_scope_disclosures
nb::object reason_zh(nb::handle reasons);                   // _reason_zh
nb::object clarification_message(nb::handle code, nb::handle selection,
                                 nb::handle dataset_names_zh);  // _clarification_message
nb::object candidate_cards_zh(nb::handle selection, nb::handle dataset_names_zh,
                              nb::handle dataset_summaries_zh);  // _candidate_cards_zh
nb::object bigrams(nb::handle text);                             // _bigrams
nb::object field_suggestions(nb::handle unknown_fields,
                             nb::handle authorized_field_labels);     // _field_suggestions
nb::object parse_count(nb::handle text);                              // _parse_count
nb::object match_ordered_field(nb::handle label, nb::handle fields);  // _match_ordered_field
nb::object resolve_order_and_limit(QuestionForms& forms, nb::handle query, nb::handle dimensions,
                                   nb::handle metrics);  // _resolve_order_and_limit
nb::object build_query_template(nb::handle table_id, nb::handle dimensions, nb::handle metrics,
                                nb::handle date_fields, nb::handle scope, nb::handle platform_values,
                                nb::handle global_currency);  // _build_query_template
nb::object attach_multi_currency_templates(QuestionForms& forms, nb::handle contract,
                                           nb::handle query);     // _attach_multi_currency_templates
nb::object platform_enum_command(nb::handle component_table_id);  // _platform_enum_command
nb::object filter_components(nb::handle guidance);                // _filter_components
nb::object snapshot_scope(nb::handle scope);                      // _snapshot_scope
nb::object default_filters_ref(nb::handle guidance);              // _default_filters_ref
nb::object default_filters_zh(nb::handle refs);                   // _default_filters_zh

}  // namespace blueprint
