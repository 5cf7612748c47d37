// The planner's own words, made once: keys of cards, profiles, rules,
// candidates and results, slot names and the codes its results carry.
#pragma once

#include "vexlor/common.hpp"

namespace scout::word {

// Card keys.
inline constinit vx::Key dataset_alias{"dataset_alias"};
// Every key is inline, so each translation unit that includes this header shares one object per
// word, and constinit has it initialised at compile time, before any dynamic initialiser that
// might read it.
inline constinit vx::Key dataset_name{"dataset_name"};
inline constinit vx::Key dataset_category{"dataset_category"};
inline constinit vx::Key description{"description"};
inline constinit vx::Key remarks{"remarks"};
inline constinit vx::Key metric_terms{"metric_terms"};
inline constinit vx::Key select_column_terms{"select_column_terms"};
inline constinit vx::Key name_conflict{"name_conflict"};

// Card categories.
inline constinit vx::Key normal{"normal"};
// The text of each key matches its identifier except for semantic_rank, empty and space below.
inline constinit vx::Key query_component{"query_component"};

// Profile keys, slot names and slot modes.
inline constinit vx::Key card{"card"};
inline constinit vx::Key domains{"domains"};
inline constinit vx::Key slots{"slots"};
inline constinit vx::Key slot_modes{"slot_modes"};
inline constinit vx::Key text{"text"};
inline constinit vx::Key platform{"platform"};
inline constinit vx::Key ad_type{"ad_type"};
inline constinit vx::Key grain{"grain"};
// fixed, filterable, unsupported and unknown are the slot-mode words, kept apart from the slot
// names listed just above them.
inline constinit vx::Key fixed{"fixed"};
inline constinit vx::Key filterable{"filterable"};
inline constinit vx::Key unsupported{"unsupported"};
inline constinit vx::Key unknown{"unknown"};

// Rules and query semantics.
inline constinit vx::Key terms{"terms"};
inline constinit vx::Key description_patterns{"description_patterns"};
inline constinit vx::Key platform_scope{"platform_scope"};
inline constinit vx::Key members{"members"};
inline constinit vx::Key filter_fields{"filter_fields"};
inline constinit vx::Key compatibility{"compatibility"};
inline constinit vx::Key ad_type_platform{"ad_type_platform"};
inline constinit vx::Key metrics{"metrics"};

// Candidates.
inline constinit vx::Key score{"score"};
inline constinit vx::Key reasons{"reasons"};
inline constinit vx::Key grain_coverage{"grain_coverage"};
// The text begins with an underscore that the identifier leaves out, so the key written into a
// candidate is _semantic_rank, not semantic_rank.
inline constinit vx::Key semantic_rank{"_semantic_rank"};

// The selection result and its codes.
inline constinit vx::Key planner_status{"planner_status"};
inline constinit vx::Key intent{"intent"};
inline constinit vx::Key dataset_candidates{"dataset_candidates"};
// candidate_ready and clarify_required are status codes a result carries, not keys of its fields.
inline constinit vx::Key candidate_ready{"candidate_ready"};
inline constinit vx::Key clarify_required{"clarify_required"};
inline constinit vx::Key business_scope{"business_scope"};
inline constinit vx::Key business_dataset{"business_dataset"};
inline constinit vx::Key dataset_constraints{"dataset_constraints"};
inline constinit vx::Key dataset_selection{"dataset_selection"};
inline constinit vx::Key typed_selection{"typed_selection"};

// Names of host methods and attributes.
inline constinit vx::Key items{"items"};
// items, findall, search and pattern are attribute names read from host objects, not data keys, so
// they must keep exactly the spelling the host uses.
inline constinit vx::Key findall{"findall"};
inline constinit vx::Key search{"search"};
inline constinit vx::Key pattern{"pattern"};

// Texts.
inline constinit vx::Key empty{""};
inline constinit vx::Key space{" "};

}  // namespace scout::word
