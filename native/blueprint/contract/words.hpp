// Keys and codes that several steps of the projection share, made once.
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::projection::words {

// Record and window keys.
inline constinit vx::Key field_name{"field_name"};
// Each key is constinit, so it is constant-initialized before any dynamic initializer runs, and
// being inline, every source that includes this header shares one object per key.
inline constinit vx::Key verbose_name{"verbose_name"};
inline constinit vx::Key label_zh{"label_zh"};
inline constinit vx::Key selection_source{"selection_source"};
inline constinit vx::Key dimensions{"dimensions"};
inline constinit vx::Key metrics{"metrics"};
inline constinit vx::Key date_fields{"date_fields"};
inline constinit vx::Key dataset_alias{"dataset_alias"};
// The key has_table_id reads from the chosen dataset.
inline constinit vx::Key table_id{"table_id"};
inline constinit vx::Key start{"start"};
inline constinit vx::Key end{"end"};
inline constinit vx::Key unbounded{"unbounded"};
inline constinit vx::Key is_default{"is_default"};
inline constinit vx::Key comparison{"comparison"};
inline constinit vx::Key next_action{"next_action"};
inline constinit vx::Key metadata_version{"metadata_version"};
inline constinit vx::Key confirmation_required{"confirmation_required"};
// The status key; its values include planned, clarify_required and blocked below.
inline constinit vx::Key status{"status"};

// Values.
inline constinit vx::Key empty{""};
// The one status gate_open accepts; any other status keeps the gate shut.
inline constinit vx::Key planned{"planned"};
inline constinit vx::Key clarify_required{"clarify_required"};
inline constinit vx::Key blocked{"blocked"};
// The same next-action code that next_action.cpp returns when a query may be built.
inline constinit vx::Key construct_query{"construct_query"};
// The ideographic enumeration comma, one of the marks value_separator in the plan core accepts
// between filter values.
inline constinit vx::Key list_sep{"、"};

// Contract keys and texts that several steps read or write.
inline constinit vx::Key authorized_alternatives_zh{"authorized_alternatives_zh"};
inline constinit vx::Key auto_selected{"auto_selected"};
inline constinit vx::Key block_reason_zh{"block_reason_zh"};
inline constinit vx::Key data_state{"data_state"};
inline constinit vx::Key dataset{"dataset"};
inline constinit vx::Key dataset_query{"dataset_query"};
inline constinit vx::Key default_filters_zh{"default_filters_zh"};
inline constinit vx::Key execution_ref{"execution_ref"};
inline constinit vx::Key grain_disclosure_zh{"grain_disclosure_zh"};
inline constinit vx::Key model_view{"model_view"};
inline constinit vx::Key platform_component_table_id{"platform_component_table_id"};
inline constinit vx::Key query_mode{"query_mode"};
// A text rather than a key name: the spaced tilde, whose surrounding spaces are part of the value.
inline constinit vx::Key range{" ~ "};
inline constinit vx::Key ready{"ready"};
inline constinit vx::Key reference_date{"reference_date"};
inline constinit vx::Key reference_year{"reference_year"};
inline constinit vx::Key requested_window{"requested_window"};
inline constinit vx::Key selected_dataset_guidance{"selected_dataset_guidance"};
inline constinit vx::Key semantic_members{"semantic_members"};
inline constinit vx::Key snapshot_day{"snapshot_day"};
inline constinit vx::Key unknown_requested_fields{"unknown_requested_fields"};

}  // namespace blueprint::projection::words
