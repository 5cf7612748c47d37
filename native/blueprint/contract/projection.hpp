// The projection of an internal plan into the model contract, as steps of one
// call: the working values that the first phase settles and the second phase
// writes out. Nothing here is a module attribute.
#pragma once

#include "../ops.hpp"

namespace blueprint::projection {

// The working values of one build_model_contract call. Lists marked "itself"
// in the contract are these very objects.
struct Projection {
    explicit Projection(QuestionForms& call_forms) : forms(call_forms) {}

    // What the call reads of its question.
    QuestionForms& forms;

    // Arguments.
    nb::object internal, query, field_labels, names_zh, summaries_zh;

    // First phase: inputs, fields, window and the clarification outcome.
    nb::object selection, guidance, dataset, platform, resolution, component;
    // The question with the chosen dataset's own name and alias blanked out,
    // for the recognisers that read what the user asks for.
    nb::object request_query;
    nb::list clarification_reasons;
    nb::object status;
    bool data_ready = false;
    nb::object platform_state;
    nb::object dimensions, metrics, recommended_dims, recommended_mets;
    nb::object ambiguous_field_labels;
    nb::object scope;  // a parsed (possibly rewritten) window, or None
    nb::list date_fields;
    nb::list unknown_fields;
    nb::list pending_confirmations_zh;
    bool execution_path_ready = false;
    nb::object normalized_query_text;
    bool daily_grain_applied = false;
    nb::object period_grain;  // the unit of rows asked by period (月, 周, 季度, 年) once a date dimension serves it
    nb::object requested_metric_terms;
    nb::object field_alias_mappings;
    nb::object unsupported_currencies;
    nb::object metric_conditions;  // the conditions on a metric's value written, which no query applies
    nb::list snapshot_metrics;
    nb::object snapshot_policy;  // None until the snapshot rule narrows the window
    nb::object default_dataset_recommendation;
    bool default_dataset_auto_selected = false;
    bool date_scope_unavailable = false;

    // Second phase.
    nb::dict model_view;
    nb::object platform_disclosures;
    nb::object grain_coverage;
    nb::dict execution_ref;
    nb::object default_filter_refs;
    nb::object order_unresolved;

    // A decision that asks the user runs the plan through this gate.
    bool gate_open() const;
    // The chosen dataset has a table id: present, neither None nor "".
    bool has_table_id() const;
};

// First phase (field projection, with the decisions at their fixed points).
void settle_working_values(Projection& p);

// The decisions and window rewrites, each at its step of the first phase.
void decide_field_identity(Projection& p);
void decide_metric_not_in_dataset(Projection& p);
void decide_dimension_not_in_dataset(Projection& p);
void decide_metric_unresolved(Projection& p);
void decide_unsupported_currency(Projection& p);
void decide_snapshot_window(Projection& p);
void decide_default_dataset(Projection& p);
void rewrite_dimension_only_window(Projection& p);
void decide_dataset_without_date_field(Projection& p);
void decide_default_window(Projection& p);
void decide_recommended_fields(Projection& p);
void decide_unexplained_clarification(Projection& p);

// Second phase.
void build_model_view(Projection& p);
void build_execution_ref(Projection& p);
nb::object assemble_contract(Projection& p);

// Small readers shared by the steps.

// A new list of str(item) for every item.
nb::list texts(nb::handle items);
// The display label of each platform member code (its own text when unknown).
nb::list member_labels(nb::handle members);
// Whether some record of `dimensions` is a time-grain dimension.
bool names_time_grain(nb::handle dimensions);

}  // namespace blueprint::projection
