// Term semantics: stable Chinese business wording mapped to canonical metric
// fields, plus the sales-intent detectors built on the same normal form.
#pragma once

#include "vexlor/common.hpp"

namespace lexicon {

// Load steps, in the order the module runs them.
void bind_host();
void build_tables();
void compile_patterns();

nb::str normalize(nb::handle value);
bool metric_term_is_covered(nb::handle requested_term, nb::handle card_terms);
bool has_broad_sales_metric_intent(nb::handle query);
bool sales_person_dimension_requested(nb::handle query);
nb::dict requested_canonical_fields(nb::handle query);

// The module's own `normalize`, read from its namespace at call time so a
// replacement installed by the host is honoured by every operation.
nb::object normalized(nb::handle value);

}  // namespace lexicon
