// Component filter resolution: pins the filter values a question names to
// the account's authorized enumerations, or withdraws the query template.
#pragma once

#include "../core/question_forms.hpp"

namespace blueprint {

// Whether a value written after a label begins with a question word (多少,
// 几, 什么, 哪 ...): it asks for the value instead of naming one.
bool asks_for_value(nb::handle value);

// After the component filters: a field of which the plan pins two or more
// members the question writes, in a question that asks about each of them,
// becomes a dimension as well.
nb::object pinned_members_as_dimensions(QuestionForms& forms, nb::handle contract, nb::handle query,
                                        nb::handle adapter);
// A component field the question ranks or groups by, named by one of its
// label words (站点 for 国家), becomes a dimension as its verbose name would.
nb::object named_groupings_as_dimensions(QuestionForms& forms, nb::handle contract, nb::handle query,
                                        nb::handle adapter);
// After those: a field whose label the question writes only right after the
// one member the plan pins of it (Temu平台, 澜岸品牌) is no dimension, and the
// order and row limit are read again without it.
nb::object labelled_members_ungrouped(QuestionForms& forms, nb::handle contract, nb::handle query);

// Operations.
nb::object resolve_component_filters(QuestionForms& forms, nb::handle contract, nb::handle query,
                                     nb::handle enum_fn, nb::handle auto_enum,
                                     nb::handle adapter);  // _resolve_component_filters
nb::object resolve_asin_filter(filters::QuestionForms& forms, nb::handle contract, nb::handle query,
                               nb::handle adapter);                    // _resolve_asin_filter
nb::object time_literals_consumed(nb::handle contract);                // _time_literals_consumed
nb::object currency_literals_consumed(nb::handle query);               // _currency_literals_consumed
nb::object component_of(nb::handle execution, nb::handle field_name);  // _component_of
nb::object lookup_component(nb::handle execution, nb::handle field_name,
                            nb::handle adapter);  // _lookup_component
bool dataset_has_field(nb::handle execution, nb::handle field_name,
                       nb::handle adapter);     // _dataset_has_field
bool has_text_level_detector(nb::handle spec);  // _has_text_level_detector
void write_component_filter(nb::handle contract, nb::handle execution, nb::handle field_name,
                            nb::handle label_zh, nb::handle requested,
                            nb::handle resolved);  // _write_component_filter
nb::object block_component_filter(nb::handle contract, nb::handle execution, nb::handle status,
                                  nb::handle state, nb::handle next_action, nb::handle message_zh,
                                  nb::handle reason_code, nb::handle candidates,
                                  nb::handle label_zh);  // _block_component_filter
void disclose_component_unavailable(nb::handle contract, nb::handle label_zh,
                                    nb::handle error_summary);  // _disclose_component_unavailable
nb::object auto_enum_platform_values(nb::handle enum_fn,
                                     nb::handle component_table_id);  // _auto_enum_platform_values
nb::object auto_enum_component_values(nb::handle enum_fn, nb::handle component_table_id,
                                      nb::handle field_name,
                                      nb::handle errors);                    // _auto_enum_component_values
bool is_auth_enum_error(nb::handle error_summary);                           // _is_auth_enum_error
nb::object auth_error_type_names();                                          // _auth_error_type_names
bool is_asin_like(nb::handle token);                                         // _is_asin_like
nb::object extract_asin_values(filters::QuestionForms& forms, nb::handle query);        // _extract_asin_values
nb::object normalize_component_value(filters::QuestionForms& forms, nb::handle value);  // _normalize_component_value
nb::object labeled_value_match(nb::handle query, nb::handle label_terms);    // _labeled_value_match
nb::object extract_labeled_value(nb::handle query, nb::handle label_terms);  // _extract_labeled_value
nb::object extract_patterned_value(filters::QuestionForms& forms, nb::handle query,
                                   nb::handle pattern);  // _extract_patterned_value
nb::object spec_extract(filters::QuestionForms& forms, nb::handle spec, nb::handle query, nb::handle labeled_only,
                        nb::handle consumed);                                   // _spec_extract
bool value_already_consumed(nb::handle normalized_value, nb::handle consumed);  // _value_already_consumed
nb::object generic_slot_terms();                                                // _generic_slot_terms
nb::object reverse_lookup_component_matches(filters::QuestionForms& forms, nb::handle query, nb::handle values,
                                            nb::handle normalize);  // _reverse_lookup_component_matches
nb::object reverse_lookup_component_values(nb::handle query, nb::handle values,
                                           nb::handle normalize);  // _reverse_lookup_component_values
nb::object shared_prefix(nb::handle values);                       // _shared_prefix
nb::object mentioned_known_value(filters::QuestionForms& forms, nb::handle spec, nb::handle query, nb::handle values,
                                 nb::handle normalize, nb::handle consumed);  // _mentioned_known_value
nb::object resolve_enum_component_filter(filters::QuestionForms& forms, nb::handle contract, nb::handle query,
                                         nb::handle spec, nb::handle enum_fn, nb::handle auto_enum, nb::handle adapter,
                                         nb::handle enum_cache, nb::handle labeled_only,
                                         nb::handle consumed);  // _resolve_enum_component_filter
nb::object cross_field_candidates(nb::handle owner_spec, nb::handle value, nb::handle execution,
                                  nb::handle enum_fn, nb::handle enum_cache,
                                  nb::handle adapter);  // _cross_field_candidates

}  // namespace blueprint
