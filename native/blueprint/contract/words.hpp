// Keys and codes that several steps of the projection share, made once.
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::projection::words {

// Record and window keys.
inline constinit vx::Key field_name{"field_name"};
inline constinit vx::Key verbose_name{"verbose_name"};
inline constinit vx::Key label_zh{"label_zh"};
inline constinit vx::Key selection_source{"selection_source"};
inline constinit vx::Key dimensions{"dimensions"};
inline constinit vx::Key metrics{"metrics"};
inline constinit vx::Key date_fields{"date_fields"};
inline constinit vx::Key dataset_alias{"dataset_alias"};
inline constinit vx::Key table_id{"table_id"};
inline constinit vx::Key start{"start"};
inline constinit vx::Key end{"end"};
inline constinit vx::Key unbounded{"unbounded"};
inline constinit vx::Key is_default{"is_default"};
inline constinit vx::Key comparison{"comparison"};
inline constinit vx::Key next_action{"next_action"};
inline constinit vx::Key metadata_version{"metadata_version"};
inline constinit vx::Key confirmation_required{"confirmation_required"};
inline constinit vx::Key status{"status"};

// Values.
inline constinit vx::Key empty{""};
inline constinit vx::Key planned{"planned"};
inline constinit vx::Key clarify_required{"clarify_required"};
inline constinit vx::Key blocked{"blocked"};
inline constinit vx::Key construct_query{"construct_query"};
inline constinit vx::Key list_sep{"、"};

}  // namespace blueprint::projection::words
