// The planner's module globals and operations, called by name: each reads the
// module's namespace at call time, so a replacement installed by the host or
// a test is seen by the next call.
#pragma once

#include "scout.hpp"

namespace scout {

// An operation of the planner; one that works within a plan is handed the
// caller's Plan (see vx::ContextOp).
template <auto Fn>
using Operation = vx::ContextOp<Plan, Fn>;

}  // namespace scout

namespace scout::op {

// Standard facilities, the sibling term module and the host.
inline constinit vx::Global json{"json"};
inline constinit vx::Global re{"re"};
inline constinit vx::Global Sequence{"Sequence"};
inline constinit vx::Global term_lexicon{"term_lexicon"};
inline constinit vx::Global scoped_metadata_index{"scoped_metadata_index"};
inline constinit vx::Global schema{"schema"};
inline constinit vx::Global MetadataAdapter{"MetadataAdapter"};

// Scoring constants and limits.
inline constinit vx::Global EXPLICIT_ALIAS_SCORE{"EXPLICIT_ALIAS_SCORE"};
inline constinit vx::Global EXPLICIT_NAME_SCORE{"EXPLICIT_NAME_SCORE"};
// Also the points for a business hint: score_profile adds them when _dataset_business_hint returns
// something other than None, quoting the pattern attribute of its first item.
inline constinit vx::Global EXPLICIT_DESCRIPTION_SCORE{"EXPLICIT_DESCRIPTION_SCORE"};
// score_profile adds these once per domain that both the question and the card carry, in sorted
// order, each with a "domain:" reason.
inline constinit vx::Global INTENT_PATTERN_SCORE{"INTENT_PATTERN_SCORE"};
// Read through vx::as_index on every add, so it must be bound to an integer-like value; given per
// offered value of a slot that is not filterable, and per fragment (at most two) found in the
// profile's text.
inline constinit vx::Global DATASET_TEXT_SCORE{"DATASET_TEXT_SCORE"};
// Given per offered value of a filterable slot and per fragment (at most two) found in the card's
// joined field text.
inline constinit vx::Global FIELD_TEXT_SCORE{"FIELD_TEXT_SCORE"};
// Added with the reason default_ad_report when _default_ad_report is true for the profile.
inline constinit vx::Global DEFAULT_AD_REPORT_SCORE{"DEFAULT_AD_REPORT_SCORE"};
inline constinit vx::Global CLARIFY_SCORE_GAP{"CLARIFY_SCORE_GAP"};
inline constinit vx::Global CONTRACT{"CONTRACT"};
inline constinit vx::Global MAX_CANDIDATES{"MAX_CANDIDATES"};
inline constinit vx::Global MAX_QUERY_CHARS{"MAX_QUERY_CHARS"};
inline constinit vx::Global MAX_OUTPUT_BYTES{"MAX_OUTPUT_BYTES"};

// The host's limits and alias pattern.
inline constinit vx::Global MAX_TEXT_LENGTH{"MAX_TEXT_LENGTH"};
// The Plan reuses a card's field terms and field text only while this name holds the very object
// they were read under; an equal but distinct sequence makes it read the card again.
inline constinit vx::Global FIELD_TERM_KEYS{"FIELD_TERM_KEYS"};
inline constinit vx::Global ALIAS_REFERENCE_RE{"ALIAS_REFERENCE_RE"};

// The default dataset, technical names and business hints.
inline constinit vx::Global DEFAULT_DATASET_DISPLAY_NAME{"DEFAULT_DATASET_DISPLAY_NAME"};
inline constinit vx::Global TECHNICAL_DATASET_NAME_RE{"TECHNICAL_DATASET_NAME_RE"};
inline constinit vx::Global DATASET_BUSINESS_HINTS{"DATASET_BUSINESS_HINTS"};

// Host operations.
inline constinit vx::Global _normalize{"_normalize"};
// matching_fragments calls it with each fragment and the text's normal form, keeping the fragments
// whose result is true.
inline constinit vx::Global _term_matches{"_term_matches"};
inline constinit vx::Global _validate_rules{"_validate_rules"};
inline constinit vx::Global extract_query_semantics{"extract_query_semantics"};
inline constinit vx::Global _profile_card{"_profile_card"};

// Word tables.
inline constinit vx::Global TOKEN_RE{"TOKEN_RE"};
inline constinit vx::Global IDENTIFIER_BOUNDARY{"IDENTIFIER_BOUNDARY"};
// query_tokens drops only the first entry, in order, that the token starts with, so a rebound
// tuple must list longer entries before the shorter ones they contain.
inline constinit vx::Global QUERY_PREFIXES{"QUERY_PREFIXES"};
// The same for endings, cut after the opener.
inline constinit vx::Global QUERY_SUFFIXES{"QUERY_SUFFIXES"};
// Tested against each piece left after cutting; pieces shorter than two characters or made only of
// digits are dropped before this test.
inline constinit vx::Global STOP_TOKENS{"STOP_TOKENS"};
inline constinit vx::Global PERMISSION_ENUM_TERMS{"PERMISSION_ENUM_TERMS"};
inline constinit vx::Global DEFAULT_DATASET_REJECTION_TERMS{"DEFAULT_DATASET_REJECTION_TERMS"};

// Operations.
inline constinit Operation<&identifier_in_query> _identifier_in_query{"_identifier_in_query"};
inline constinit Operation<&validate_string_list> _validate_string_list{"_validate_string_list"};
inline constinit Operation<&validate_cards> _validate_cards{"_validate_cards"};
inline constinit Operation<&explicit_candidates> _explicit_candidates{"_explicit_candidates"};
inline constinit Operation<&permission_enum_requested> _permission_enum_requested{"_permission_enum_requested"};
inline constinit Operation<&description_candidates> _description_candidates{"_description_candidates"};
inline constinit Operation<&description_candidate_profiles> _description_candidate_profiles{
    "_description_candidate_profiles"};
inline constinit Operation<&semantic_query_without_candidate_identity> _semantic_query_without_candidate_identity{
    "_semantic_query_without_candidate_identity"};
inline constinit Operation<&domains_are_covered> _domains_are_covered{"_domains_are_covered"};
inline constinit Operation<&description_candidates_cover_constraints> _description_candidates_cover_constraints{
    "_description_candidates_cover_constraints"};
inline constinit Operation<&has_chinese_metric_evidence> _has_chinese_metric_evidence{
    "_has_chinese_metric_evidence"};
inline constinit Operation<&default_ad_report> _default_ad_report{"_default_ad_report"};
inline constinit Operation<&query_tokens> _query_tokens{"_query_tokens"};
inline constinit Operation<&expanded_values> _expanded_values{"_expanded_values"};
inline constinit Operation<&slot_is_covered> _slot_is_covered{"_slot_is_covered"};
// Called without a Plan; its result becomes the candidate's grain_coverage.
inline constinit Operation<&extra_slot_terms> _extra_slot_terms{"_extra_slot_terms"};
inline constinit Operation<&attach_slot_coverage> _attach_slot_coverage{"_attach_slot_coverage"};
inline constinit Operation<&raw_slot_reading> _raw_slot_reading{"_raw_slot_reading"};
inline constinit Operation<&covers> _covers{"_covers"};
inline constinit Operation<&is_default_dataset_profile> _is_default_dataset_profile{"_is_default_dataset_profile"};
inline constinit Operation<&default_dataset_candidate> _default_dataset_candidate{"_default_dataset_candidate"};
inline constinit Operation<&with_default_dataset_recommendation> _with_default_dataset_recommendation{
    "_with_default_dataset_recommendation"};
inline constinit Operation<&slot_extra_count> _slot_extra_count{"_slot_extra_count"};
inline constinit Operation<&unrequested_specificity> _unrequested_specificity{"_unrequested_specificity"};
inline constinit Operation<&unrequested_business_specificity> _unrequested_business_specificity{
    "_unrequested_business_specificity"};
inline constinit Operation<&business_hint_targets> _business_hint_targets{"_business_hint_targets"};
inline constinit Operation<&dataset_business_hint> _dataset_business_hint{"_dataset_business_hint"};
inline constinit Operation<&covers_requested_metrics> _covers_requested_metrics{"_covers_requested_metrics"};
// Its result becomes the candidate's semantic_rank; score_profile hands it the same Plan, so
// normal forms made while scoring are reused.
inline constinit Operation<&semantic_rank> _semantic_rank{"_semantic_rank"};
inline constinit Operation<&semantics_are_compatible> _semantics_are_compatible{"_semantics_are_compatible"};
// score_profile skips both fragment passes when there are no residual terms, but only while
// owned() is true, so a replacement still sees the dataset and field texts.
inline constinit Operation<&matching_fragments> _matching_fragments{"_matching_fragments"};
// Returns a dict of seven keys: alias, name and category from the card, the score as an int, its
// reasons, grain coverage and semantic rank.
inline constinit Operation<&score_profile> _score_profile{"_score_profile"};
inline constinit Operation<&selection_result> _result{"_result"};
inline constinit Operation<&plan_query> plan_query{"plan_query"};
inline constinit Operation<&load_authorized_cards> load_authorized_cards{"load_authorized_cards"};

}  // namespace scout::op
