// Helpers shared by the dataset selection planner's naming tiers, identity
// masking and coverage checks. Only table_scout uses them.
#pragma once

#include "vexlor/common.hpp"

namespace scout {

// The planner's normal form of one value: the module's `_normalize`, read at
// call time. A None result reads as the empty text; any other non-text result
// is a TypeError, since every later step compares texts.
nb::str normal_form(nb::handle value);

// Sorts dataset candidates in place, stably: by `score`, highest first, when
// `by_score` is set, then by the case-folded `dataset_alias` in code-point
// order.
void sort_candidates(nb::list candidates, bool by_score);

}  // namespace scout
