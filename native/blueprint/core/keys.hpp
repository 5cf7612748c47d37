// Keys and codes that several sources of the plan core share, made once.
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::core_keys {

// The internal plan and the refresh contract.
inline constinit vx::Key contract{"contract"};
inline constinit vx::Key query_execution_allowed{"query_execution_allowed"};
inline constinit vx::Key data_state{"data_state"};
inline constinit vx::Key metadata_version{"metadata_version"};
inline constinit vx::Key selection{"selection"};
inline constinit vx::Key selected_dataset_guidance{"selected_dataset_guidance"};
inline constinit vx::Key requested_platform_scope{"requested_platform_scope"};
inline constinit vx::Key next_action{"next_action"};

// The selection result, the guidance and the platform scope.
inline constinit vx::Key planner_status{"planner_status"};
inline constinit vx::Key dataset_candidates{"dataset_candidates"};
inline constinit vx::Key dataset_alias{"dataset_alias"};
inline constinit vx::Key guidance_status{"guidance_status"};
inline constinit vx::Key requires_permission_enum_validation{"requires_permission_enum_validation"};
inline constinit vx::Key component_lookup{"component_lookup"};
inline constinit vx::Key enum_resolution{"enum_resolution"};
inline constinit vx::Key status{"status"};
inline constinit vx::Key field_name{"field_name"};
inline constinit vx::Key platform_name{"platform_name"};

// Codes compared against.
inline constinit vx::Key candidate_ready{"candidate_ready"};
inline constinit vx::Key clarify_required{"clarify_required"};
inline constinit vx::Key permission_enum_only{"permission_enum_only"};
inline constinit vx::Key ready{"ready"};
inline constinit vx::Key not_applicable{"not_applicable"};

// Host call keywords.
inline constinit vx::Key query{"query"};
inline constinit vx::Key requested_fields{"requested_fields"};
inline constinit vx::Key build_guidance{"build_guidance"};

}  // namespace blueprint::core_keys
