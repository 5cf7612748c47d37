// Term semantics: stable Chinese business wording mapped to canonical metric
// fields, plus the sales-intent detectors built on the same normal form.
#pragma once

#include "vexlor/common.hpp"

namespace lexicon {

// Tables and patterns, built at load.
nb::object field_query_terms();
nb::object derived_metric_components();
nb::object broad_sales_metric_fields();
nb::object broad_sales_metric_pattern();
nb::str sales_person_noun();
nb::object sales_person_context_pattern(nb::handle noun);

// Operations.
nb::str normalize(nb::handle value);
bool has_broad_sales_metric_intent(nb::handle query);
bool sales_person_dimension_requested(nb::handle query);
nb::dict requested_canonical_fields(nb::handle query);
bool metric_term_is_covered(nb::handle requested_term, nb::handle card_terms);

}  // namespace lexicon
