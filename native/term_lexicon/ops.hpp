// The lexicon's module globals and operations, called by name: each reads the
// module's namespace at call time, so a replacement installed by the host is
// honoured by every operation.
#pragma once

#include "lexicon.hpp"

namespace lexicon::op {

// Bindings.
inline constinit vx::Global re{"re"};
inline constinit vx::Global unicodedata{"unicodedata"};
inline constinit vx::Global Iterable{"Iterable"};

// Tables and patterns.
inline constinit vx::Global FIELD_QUERY_TERMS{"FIELD_QUERY_TERMS"};
inline constinit vx::Global DERIVED_METRIC_COMPONENTS{"DERIVED_METRIC_COMPONENTS"};
inline constinit vx::Global BROAD_SALES_METRIC_FIELDS{"BROAD_SALES_METRIC_FIELDS"};
inline constinit vx::Global _BROAD_SALES_METRIC_RE{"_BROAD_SALES_METRIC_RE"};
inline constinit vx::Global _SALES_PERSON_NOUN{"_SALES_PERSON_NOUN"};
inline constinit vx::Global _SALES_PERSON_CONTEXT_RE{"_SALES_PERSON_CONTEXT_RE"};

// Operations.
inline constinit vx::Op<&lexicon::normalize> normalize{"normalize"};
inline constinit vx::Op<&lexicon::metric_term_is_covered> metric_term_is_covered{"metric_term_is_covered"};
inline constinit vx::Op<&lexicon::has_broad_sales_metric_intent> has_broad_sales_metric_intent{
    "has_broad_sales_metric_intent"};
inline constinit vx::Op<&lexicon::sales_person_dimension_requested> sales_person_dimension_requested{
    "sales_person_dimension_requested"};
inline constinit vx::Op<&lexicon::requested_canonical_fields> requested_canonical_fields{
    "requested_canonical_fields"};

}  // namespace lexicon::op
