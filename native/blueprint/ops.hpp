// Named calls of the planning module: one vx::Global per module global (bound
// host modules and names, tables, constants, patterns) and one vx::Op per
// operation. Each reads the module's namespace when it is used, so a host or
// a test that replaces an attribute is seen by the next call.
#pragma once

#include "contract/contract.hpp"
#include "core/core.hpp"
#include "fields/fields.hpp"
#include "filters/filters.hpp"
#include "pieces/pieces.hpp"
#include "recognisers/recognisers.hpp"

namespace blueprint::op {

// Globals hold only an attribute name; callers fetch the current value with .get() at the point of
// use, as the clarification texts do with CANDIDATE_REASON_LABELS and the message tables, so a
// value replaced between two calls is the one the second call sees.
inline constinit vx::Global json{"json"};
inline constinit vx::Global re{"re"};
inline constinit vx::Global date_type{"date_type"};
inline constinit vx::Global timedelta{"timedelta"};
inline constinit vx::Global unicodedata{"unicodedata"};
inline constinit vx::Global deepcopy{"deepcopy"};
inline constinit vx::Global files{"files"};
inline constinit vx::Global Any{"Any"};
inline constinit vx::Global Iterable{"Iterable"};
inline constinit vx::Global Sequence{"Sequence"};
inline constinit vx::Global planner{"planner"};
inline constinit vx::Global dataset_guidance{"dataset_guidance"};
inline constinit vx::Global plan_integrity{"plan_integrity"};
inline constinit vx::Global time_scope{"time_scope"};
inline constinit vx::Global schema{"schema"};
inline constinit vx::Global MetadataAdapter{"MetadataAdapter"};
// An op's template argument is the address of the C++ function it binds, and its string is the
// name looked up in the module; callers invoke it like a function, e.g. op::_normalize(name), so
// an attribute replaced under that name takes the call in place of the bound function.
inline constinit RunOp<&blueprint::build_blueprint> build_blueprint{"build_blueprint"};
inline constinit vx::Op<&blueprint::ensure_ready_adapter> _ensure_ready_adapter{"_ensure_ready_adapter"};
inline constinit vx::Op<&blueprint::refresh_contract> _refresh_contract{"_refresh_contract"};
inline constinit vx::Op<&blueprint::next_action> _next_action{"_next_action"};
inline constinit vx::Op<&blueprint::load_rules_resource> _load_rules_resource{"_load_rules_resource"};
inline constinit vx::Global INTERNAL_CONTRACT{"INTERNAL_CONTRACT"};
inline constinit vx::Global MODEL_CONTRACT{"MODEL_CONTRACT"};
inline constinit vx::Global MAX_OUTPUT_BYTES{"MAX_OUTPUT_BYTES"};
inline constinit vx::Global MAX_RECOMMENDED_FIELDS{"MAX_RECOMMENDED_FIELDS"};
// Read through vx::as_index, so it must hold an integer-like value. candidate_cards_zh cuts the
// candidate list to this many before counting duplicate names, so a duplicate beyond the cap
// neither gets a card nor raises the other card's total.
inline constinit vx::Global MAX_CANDIDATE_CARDS{"MAX_CANDIDATE_CARDS"};
inline constinit vx::Global MAX_FILTER_COMPONENTS{"MAX_FILTER_COMPONENTS"};
inline constinit vx::Global MAX_COMPONENT_CANDIDATES{"MAX_COMPONENT_CANDIDATES"};
inline constinit vx::Global SUPPORTED_GLOBAL_CURRENCIES{"SUPPORTED_GLOBAL_CURRENCIES"};
// Looked up by clarification code with a fixed fallback message for any code it lacks, but indexed
// directly under "business_dataset" when no component candidate or name conflict is found, so that
// key has to be present.
inline constinit vx::Global CLARIFICATION_MESSAGES{"CLARIFICATION_MESSAGES"};
// Indexed directly under "query_component" and "name_conflict" by clarification_message, so both
// keys have to be present whenever the "business_dataset" code reaches those branches.
inline constinit vx::Global BUSINESS_DATASET_MESSAGES{"BUSINESS_DATASET_MESSAGES"};
inline constinit vx::Global BLOCK_REASON_MESSAGES{"BLOCK_REASON_MESSAGES"};
inline constinit vx::Global DISCLOSURE_MESSAGES{"DISCLOSURE_MESSAGES"};
inline constinit vx::Global FORBIDDEN_OUTPUT_MESSAGES{"FORBIDDEN_OUTPUT_MESSAGES"};
inline constinit vx::Global PLATFORM_MEMBER_LABELS{"PLATFORM_MEMBER_LABELS"};
inline constinit vx::Global METADATA_UPGRADE_COMMAND{"METADATA_UPGRADE_COMMAND"};
inline constinit vx::Global _REFRESH_RECOVERY{"_REFRESH_RECOVERY"};
inline constinit vx::Global FILTER_VALUE_MATCH_POLICY{"FILTER_VALUE_MATCH_POLICY"};
inline constinit vx::Global _ASIN_TOKEN_RE{"_ASIN_TOKEN_RE"};
inline constinit vx::Global _VALUE_SEPARATOR{"_VALUE_SEPARATOR"};
// The clarification texts use this as the comparison key for dataset display names, so any change
// to what it folds together changes which candidates count as a name conflict and which cards get
// numbered.
inline constinit vx::Op<&blueprint::normalize> _normalize{"_normalize"};
inline constinit vx::Op<&blueprint::normalize_enum> _normalize_enum{"_normalize_enum"};
inline constinit vx::Op<&blueprint::deduplicate> _deduplicate{"_deduplicate"};
inline constinit RunOp<&blueprint::platform_scope> _platform_scope{"_platform_scope"};
inline constinit vx::Op<&blueprint::resolve_platform_enum> _resolve_platform_enum{"_resolve_platform_enum"};
inline constinit vx::Op<&blueprint::platform_component_lookup> _platform_component_lookup{
    "_platform_component_lookup"};
inline constinit vx::Global _KNOWN_COUNTRY_VALUES{"_KNOWN_COUNTRY_VALUES"};
inline constinit vx::Global _CHINESE_DIGITS{"_CHINESE_DIGITS"};
inline constinit vx::Global _DEPARTMENT_NUMBER_RE{"_DEPARTMENT_NUMBER_RE"};
inline constinit vx::Global _DEPARTMENT_LABEL_RE{"_DEPARTMENT_LABEL_RE"};
inline constinit vx::Global _DEPARTMENT_GROUPING_RE{"_DEPARTMENT_GROUPING_RE"};
inline constinit vx::Global _DEPARTMENT_FILTER_NEGATION_RE{"_DEPARTMENT_FILTER_NEGATION_RE"};
inline constinit vx::Global _DEPARTMENT_ANALYSIS_RE{"_DEPARTMENT_ANALYSIS_RE"};
inline constinit vx::Global _DEPARTMENT_WIDE_SUFFIX_RE{"_DEPARTMENT_WIDE_SUFFIX_RE"};
inline constinit vx::Global _DEPARTMENT_NOISE_PREFIX_RE{"_DEPARTMENT_NOISE_PREFIX_RE"};
inline constinit vx::Global _DEPARTMENT_SUFFIX_STOPWORDS{"_DEPARTMENT_SUFFIX_STOPWORDS"};
inline constinit vx::Op<&blueprint::normalize_department_value> _normalize_department_value{
    "_normalize_department_value"};
inline constinit RunOp<&blueprint::extract_requested_department_value> _extract_requested_department_value{
    "_extract_requested_department_value"};
inline constinit RunOp<&blueprint::extract_wide_suffix_department_value> _extract_wide_suffix_department_value{
    "_extract_wide_suffix_department_value"};
inline constinit vx::Global _ENUM_COMPONENT_SPECS{"_ENUM_COMPONENT_SPECS"};
inline constinit vx::Global _CURRENCY_INTENT_PATTERNS{"_CURRENCY_INTENT_PATTERNS"};
inline constinit vx::Global _UNSUPPORTED_CURRENCY_PATTERNS{"_UNSUPPORTED_CURRENCY_PATTERNS"};
inline constinit RunOp<&blueprint::detect_global_currencies> _detect_global_currencies{
    "_detect_global_currencies"};
inline constinit RunOp<&blueprint::detect_global_currency> _detect_global_currency{
    "_detect_global_currency"};
inline constinit RunOp<&blueprint::detect_unsupported_currencies> _detect_unsupported_currencies{
    "_detect_unsupported_currencies"};
inline constinit vx::Op<&blueprint::currency_keyword_spans> _currency_keyword_spans{
    "_currency_keyword_spans"};
inline constinit RunOp<&blueprint::metric_conditions> _metric_conditions{"_metric_conditions"};
inline constinit vx::Op<&blueprint::extract_chart_uuids> _extract_chart_uuids{"_extract_chart_uuids"};
inline constinit vx::Op<&blueprint::chart_action> _chart_action{"_chart_action"};
inline constinit vx::Op<&blueprint::build_chart_query_contract> _build_chart_query_contract{
    "_build_chart_query_contract"};
inline constinit vx::Global CHART_REFERENCE_PATTERN{"CHART_REFERENCE_PATTERN"};
inline constinit vx::Global STANDARD_UUID_PATTERN{"STANDARD_UUID_PATTERN"};
inline constinit vx::Op<&blueprint::label_spans> _label_spans{"_label_spans"};
inline constinit vx::Op<&blueprint::label_is_negated> _label_is_negated{"_label_is_negated"};
inline constinit vx::Op<&blueprint::is_swallowed> _is_swallowed{"_is_swallowed"};
inline constinit vx::Op<&blueprint::longest_unique_labels> _longest_unique_labels{"_longest_unique_labels"};
inline constinit RunOp<&blueprint::requested_fields> _requested_fields{"_requested_fields"};
inline constinit RunOp<&blueprint::ambiguous_natural_field_labels> _ambiguous_natural_field_labels{
    "_ambiguous_natural_field_labels"};
inline constinit vx::Op<&blueprint::is_sales_person_dimension> _is_sales_person_dimension{
    "_is_sales_person_dimension"};
inline constinit vx::Op<&blueprint::is_broad_sales_dimension_false_positive>
    _is_broad_sales_dimension_false_positive{"_is_broad_sales_dimension_false_positive"};
inline constinit RunOp<&blueprint::selected_fields> _selected_fields{"_selected_fields"};
inline constinit vx::Op<&blueprint::field_names> _field_names{"_field_names"};
inline constinit vx::Op<&blueprint::execution_fields> _execution_fields{"_execution_fields"};
inline constinit vx::Global _DAILY_GRAIN_RE{"_DAILY_GRAIN_RE"};
inline constinit vx::Global _TIME_GRAIN_NAME_RE{"_TIME_GRAIN_NAME_RE"};
inline constinit vx::Global _TIME_GRAIN_LABEL_RE{"_TIME_GRAIN_LABEL_RE"};
inline constinit RunOp<&blueprint::daily_grain_requested> _daily_grain_requested{"_daily_grain_requested"};
inline constinit RunOp<&blueprint::period_grain_requested> _period_grain_requested{"_period_grain_requested"};
inline constinit vx::Op<&blueprint::is_time_grain_dimension> _is_time_grain_dimension{
    "_is_time_grain_dimension"};
inline constinit vx::Global _GROUP_DIMENSION_RE{"_GROUP_DIMENSION_RE"};
inline constinit vx::Global _GROUP_TERM_STOP_RE{"_GROUP_TERM_STOP_RE"};
inline constinit vx::Global _TIME_GRAIN_GROUP_TERMS{"_TIME_GRAIN_GROUP_TERMS"};
inline constinit RunOp<&blueprint::unmatched_group_dimension_terms> _unmatched_group_dimension_terms{
    "_unmatched_group_dimension_terms"};
inline constinit vx::Op<&blueprint::requested_metric_terms> _requested_metric_terms{
    "_requested_metric_terms"};
inline constinit vx::Op<&blueprint::drop_dimensions_swallowed_by_metric_terms>
    _drop_dimensions_swallowed_by_metric_terms{"_drop_dimensions_swallowed_by_metric_terms"};
inline constinit vx::Op<&blueprint::field_alias_mappings> _field_alias_mappings{"_field_alias_mappings"};
inline constinit vx::Op<&blueprint::slot_surplus_disclosure_zh> _slot_surplus_disclosure_zh{
    "_slot_surplus_disclosure_zh"};
inline constinit vx::Op<&blueprint::status> _status{"_status"};
inline constinit vx::Op<&blueprint::platform_filter_state> _platform_filter_state{"_platform_filter_state"};
inline constinit vx::Op<&blueprint::answer_contract> _answer_contract{"_answer_contract"};
inline constinit vx::Op<&blueprint::platform_scope_disclosures> _platform_scope_disclosures{
    "_platform_scope_disclosures"};
// Consumed as rows of (prefix, phrase): row[0] is tested with starts_with against each reason code
// and row[1] is returned, so a prefix such as "domain:" covers every code that begins with it, and
// row order decides between prefixes that both match.
inline constinit vx::Global CANDIDATE_REASON_LABELS{"CANDIDATE_REASON_LABELS"};
// Reasons are tried in their own order and, for each, rows in table order; the first hit wins.
// With rows like those candidate_reason_labels builds, ["filter:brand", "explicit_alias"] yields
// the "filter:" phrase, not the alias one. An empty list, or no matching code, yields the fixed
// fallback phrase.
inline constinit vx::Op<&blueprint::reason_zh> _reason_zh{"_reason_zh"};
// Checks that code is a str and the other two are dicts. Codes other than "business_dataset" go
// straight to the message table. For that code, any candidate whose dataset_category is
// "query_component" wins at once; otherwise two candidates whose display names normalise to the
// same key give the name-conflict message, and names that are missing or empty are ignored.
inline constinit vx::Op<&blueprint::clarification_message> _clarification_message{"_clarification_message"};
// Counts normalised display names over the capped list first, then numbers cards in candidate
// order: two candidates both named "订单" become "订单（同名第 1/2 个）" and "订单（同名第 2/2 个）", while a unique
// name stays bare. Candidates whose alias has no display name are left out, and a summary is added
// only when one is present and non-empty.
inline constinit vx::Op<&blueprint::candidate_cards_zh> _candidate_cards_zh{"_candidate_cards_zh"};
inline constinit vx::Op<&blueprint::bigrams> _bigrams{"_bigrams"};
inline constinit vx::Op<&blueprint::field_suggestions> _field_suggestions{"_field_suggestions"};
inline constinit vx::Global _ROW_UNIT{"_ROW_UNIT"};
inline constinit vx::Global _TIME_UNIT_AFTER_COUNT{"_TIME_UNIT_AFTER_COUNT"};
inline constinit vx::Global _LIMIT_RE{"_LIMIT_RE"};
inline constinit vx::Global _DESC_RE{"_DESC_RE"};
inline constinit vx::Global _ASC_RE{"_ASC_RE"};
inline constinit vx::Global _ORDER_FIELD_RE{"_ORDER_FIELD_RE"};
inline constinit vx::Global _LIMIT_WORDS{"_LIMIT_WORDS"};
inline constinit vx::Global _LIMIT_DIGITS{"_LIMIT_DIGITS"};
inline constinit vx::Op<&blueprint::parse_count> _parse_count{"_parse_count"};
inline constinit vx::Op<&blueprint::match_ordered_field> _match_ordered_field{"_match_ordered_field"};
inline constinit RunOp<&blueprint::resolve_order_and_limit> _resolve_order_and_limit{
    "_resolve_order_and_limit"};
inline constinit vx::Op<&blueprint::build_query_template> _build_query_template{"_build_query_template"};
inline constinit RunOp<&blueprint::attach_multi_currency_templates> _attach_multi_currency_templates{
    "_attach_multi_currency_templates"};
inline constinit vx::Op<&blueprint::platform_enum_command> _platform_enum_command{"_platform_enum_command"};
inline constinit vx::Op<&blueprint::filter_components> _filter_components{"_filter_components"};
inline constinit vx::Global _FILTER_OPERATOR_ZH{"_FILTER_OPERATOR_ZH"};
inline constinit vx::Op<&blueprint::snapshot_scope> _snapshot_scope{"_snapshot_scope"};
inline constinit vx::Op<&blueprint::default_filters_ref> _default_filters_ref{"_default_filters_ref"};
inline constinit vx::Op<&blueprint::default_filters_zh> _default_filters_zh{"_default_filters_zh"};
inline constinit RunOp<&blueprint::resolve_component_filters> _resolve_component_filters{
    "_resolve_component_filters"};
inline constinit RunOp<&blueprint::resolve_asin_filter> _resolve_asin_filter{"_resolve_asin_filter"};
inline constinit vx::Op<&blueprint::time_literals_consumed> _time_literals_consumed{
    "_time_literals_consumed"};
inline constinit vx::Op<&blueprint::currency_literals_consumed> _currency_literals_consumed{
    "_currency_literals_consumed"};
inline constinit vx::Op<&blueprint::component_of> _component_of{"_component_of"};
inline constinit vx::Op<&blueprint::lookup_component> _lookup_component{"_lookup_component"};
inline constinit vx::Op<&blueprint::dataset_has_field> _dataset_has_field{"_dataset_has_field"};
inline constinit vx::Op<&blueprint::has_text_level_detector> _has_text_level_detector{
    "_has_text_level_detector"};
inline constinit vx::Op<&blueprint::write_component_filter> _write_component_filter{
    "_write_component_filter"};
inline constinit vx::Op<&blueprint::block_component_filter> _block_component_filter{
    "_block_component_filter"};
inline constinit vx::Op<&blueprint::disclose_component_unavailable> _disclose_component_unavailable{
    "_disclose_component_unavailable"};
inline constinit vx::Op<&blueprint::auto_enum_platform_values> _auto_enum_platform_values{
    "_auto_enum_platform_values"};
inline constinit vx::Op<&blueprint::auto_enum_component_values> _auto_enum_component_values{
    "_auto_enum_component_values"};
inline constinit vx::Op<&blueprint::is_auth_enum_error> _is_auth_enum_error{"_is_auth_enum_error"};
inline constinit vx::Op<&blueprint::auth_error_type_names> _auth_error_type_names{"_auth_error_type_names"};
inline constinit vx::Op<&blueprint::is_asin_like> _is_asin_like{"_is_asin_like"};
inline constinit RunOp<&blueprint::extract_asin_values> _extract_asin_values{"_extract_asin_values"};
inline constinit RunOp<&blueprint::normalize_component_value> _normalize_component_value{
    "_normalize_component_value"};
inline constinit vx::Op<&blueprint::labeled_value_match> _labeled_value_match{"_labeled_value_match"};
inline constinit vx::Op<&blueprint::extract_labeled_value> _extract_labeled_value{"_extract_labeled_value"};
inline constinit RunOp<&blueprint::extract_patterned_value> _extract_patterned_value{
    "_extract_patterned_value"};
inline constinit RunOp<&blueprint::spec_extract> _spec_extract{"_spec_extract"};
inline constinit vx::Op<&blueprint::value_already_consumed> _value_already_consumed{
    "_value_already_consumed"};
inline constinit vx::Op<&blueprint::generic_slot_terms> _generic_slot_terms{"_generic_slot_terms"};
inline constinit RunOp<&blueprint::reverse_lookup_component_matches> _reverse_lookup_component_matches{
    "_reverse_lookup_component_matches"};
inline constinit vx::Op<&blueprint::reverse_lookup_component_values> _reverse_lookup_component_values{
    "_reverse_lookup_component_values"};
inline constinit vx::Op<&blueprint::shared_prefix> _shared_prefix{"_shared_prefix"};
inline constinit RunOp<&blueprint::mentioned_known_value> _mentioned_known_value{"_mentioned_known_value"};
inline constinit RunOp<&blueprint::resolve_enum_component_filter> _resolve_enum_component_filter{
    "_resolve_enum_component_filter"};
inline constinit vx::Op<&blueprint::cross_field_candidates> _cross_field_candidates{
    "_cross_field_candidates"};
// Among the ops in this table, only build_blueprint, build_model_blueprint and
// build_model_contract are named without a leading underscore.
inline constinit vx::Op<&blueprint::build_model_blueprint> build_model_blueprint{"build_model_blueprint"};
inline constinit vx::Op<&blueprint::attach_fallback_guidance> _attach_fallback_guidance{
    "_attach_fallback_guidance"};
inline constinit RunOp<&blueprint::build_model_contract> build_model_contract{"build_model_contract"};

}  // namespace blueprint::op
