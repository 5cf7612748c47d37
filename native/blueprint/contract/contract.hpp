// The model contract projection and the planning entry.
#pragma once

#include "vexlor/common.hpp"

#include "../core/question_forms.hpp"

namespace blueprint {

// Operations.
nb::object build_model_blueprint(nb::handle adapter, nb::handle query, nb::handle requested_fields,
                                 nb::handle authorized_platform_values, nb::handle refresh_fn,
                                 nb::handle enum_fn, nb::handle auto_enum, nb::handle rules,
                                 nb::handle top_n);        // build_model_blueprint
nb::object attach_fallback_guidance(nb::handle contract);  // _attach_fallback_guidance
// forms is stored in the Projection and used to read the question's token stream, negated ranges
// and NFKC form. An empty authorized_field_labels is turned into empty dimension and metric lists.
nb::object build_model_contract(QuestionForms& forms, nb::handle internal, nb::handle query,
                                nb::handle authorized_field_labels,
                                nb::handle dataset_names_zh,
                                nb::handle dataset_summaries_zh);  // build_model_contract

}  // namespace blueprint
