// The internal plan entry: readiness, rules, cards, selection, the chosen
// dataset's guidance, the platform scope and the next action, in one call.
#include "../ops.hpp"
#include "keys.hpp"

namespace blueprint {
namespace {

namespace k = core_keys;

constinit vx::Key k_refresh_failed{"refresh_failed"};
constinit vx::Key k_validate_rules{"validate_rules"};
constinit vx::Key k_load_authorized_cards{"load_authorized_cards"};
constinit vx::Key k_plan_query{"plan_query"};
constinit vx::Key k_recommend_default_dataset{"recommend_default_dataset"};
constinit vx::Key k_default_dataset_recommendation{"default_dataset_recommendation"};
constinit vx::Key k_fingerprint{"fingerprint"};
constinit vx::Key k_metadata_source{"metadata_source"};
constinit vx::Key k_backend_query_metadata{"backend_query_metadata"};
constinit vx::Key k_upgrade_performed_this_call{"upgrade_performed_this_call"};
constinit vx::Key k_metadata_fingerprint{"metadata_fingerprint"};
// The returned plan always carries this empty text as its metadata_version.
constinit vx::Key k_empty{""};

// What one call plans with; the adapter is the one readiness settled on.
struct Planning {
    // None until readiness supplies the adapter; every later call uses that one, not the argument.
    nb::object adapter;
    // Handles to the call's own arguments, not owned, valid only for the call.
    nb::handle query;
    nb::handle requested_fields;
    nb::object cards;
    nb::object validated_rules;
    // The integer integer_arg checked, passed on to plan_query unchanged.
    nb::object top_n;
};

bool candidate_ready(nb::handle selection) {
    return vx::equal(vx::get(selection, k::planner_status), k::candidate_ready);
}

nb::object first_alias(nb::handle candidates) {
    // Reads the first candidate with item, so it must exist and carry dataset_alias; callers first
    // check that the candidates are non-empty.
    return vx::item(vx::item(candidates, vx::py_int(0)), k::dataset_alias);
}

// The guidance of the selection's first candidate, or null when nothing
// was chosen.
nb::object selected_guidance(const Planning& p, nb::handle selection) {
    if (!candidate_ready(selection))
        return nb::none();
    nb::object candidates = vx::get(selection, k::dataset_candidates);
    if (!vx::truth(candidates))
        return nb::none();
    // The adapter and first alias go positionally; query and requested_fields go by keyword.
    nb::object guidance =
        vx::call_method(op::dataset_guidance.get(), k::build_guidance, {p.adapter, first_alias(candidates)},
                        {{k::query, p.query}, {k::requested_fields, p.requested_fields}});
    // Any other result raises TypeError naming its type, so later reads of guidance only ever meet
    // a dict or None.
    if (!guidance.is_none() && !vx::is_dict(guidance))
        vx::raise_format(PyExc_TypeError, "dataset guidance must be a dict or None, not %.200s",
                         Py_TYPE(guidance.ptr())->tp_name);
    return guidance;
}

nb::object select(const Planning& p, bool recommend_default_dataset) {
    nb::object planner = op::planner.get();
    // Called without the keyword, so the planner's own default for recommend_default_dataset
    // applies; the other branch passes False explicitly.
    if (recommend_default_dataset)
        return vx::call_method(planner, k_plan_query, p.query, p.cards, p.validated_rules, p.top_n);
    return vx::call_method(planner, k_plan_query, {p.query, p.cards, p.validated_rules, p.top_n},
                           {{k_recommend_default_dataset, Py_False}});
}

// A recommended default dataset whose guidance asks for clarification is
// never shown: the question is planned again without the recommendation.
bool replan_needed(nb::handle selection, nb::handle guidance) {
    // A selection with a truthy default_dataset_recommendation and guidance_status
    // "clarify_required" makes build_blueprint plan once more without the recommendation; the
    // second result is kept even if it too asks.
    return vx::truth(vx::get(selection, k_default_dataset_recommendation)) && !guidance.is_none() &&
           vx::equal(vx::get(guidance, k::guidance_status), k::clarify_required);
}

void enforce_size(nb::handle plan) {
    const Py_ssize_t limit = vx::as_index(op::MAX_OUTPUT_BYTES.get());
    // Measured over the whole plan, selection and guidance included, so an oversized plan is never
    // returned.
    if (vx::compact_json_size(plan) > limit)
        vx::raise_runtime("blueprint_output_too_large");
}

}  // namespace

nb::object build_blueprint(QuestionForms& forms, nb::handle adapter, nb::handle query,
                           nb::handle requested_fields,
                           nb::handle authorized_platform_values, nb::handle rules, nb::handle top_n,
                           nb::handle refresh_fn) {
    vx::expect_str(query, "query");
    // rules may be None; the resource loader then supplies them.
    vx::expect_dict(rules, "rules", true);
    Planning p{nb::none(), query, requested_fields, nb::none(), nb::none(), vx::integer_arg(top_n, "top_n")};

    // Exactly three items: the adapter to plan with, whether it is ready, and the upgrade flag
    // copied into the plan.
    auto readiness = vx::unpack<3>(op::_ensure_ready_adapter(adapter, refresh_fn));
    p.adapter = readiness[0];
    if (!vx::truth(readiness[1]))
        return op::_refresh_contract(k_refresh_failed);

    // The unvalidated rules object, not validated_rules, is what _platform_scope receives below.
    nb::object rules_object = rules.is_none() ? op::_load_rules_resource() : nb::borrow(rules);
    p.validated_rules = vx::call_method(op::schema.get(), k_validate_rules, rules_object);
    p.cards = vx::call_method(op::planner.get(), k_load_authorized_cards, p.adapter);
    nb::object selection = select(p, true);
    nb::object guidance = selected_guidance(p, selection);
    if (replan_needed(selection, guidance)) {
        selection = select(p, false);
        guidance = selected_guidance(p, selection);
    }

    nb::object scope = op::_platform_scope(forms, selection, rules_object, authorized_platform_values, query);
    if (candidate_ready(selection)) {
        nb::object candidates = vx::get(selection, k::dataset_candidates, vx::empty_tuple());
        // Only a candidate_ready selection with candidates and a scope that requires enum
        // validation gets a component lookup, written into scope before _next_action reads it.
        if (vx::truth(candidates) && vx::truth(vx::get(scope, k::requires_permission_enum_validation))) {
            nb::object lookup = op::_platform_component_lookup(p.adapter, first_alias(candidates), query);
            scope[k::component_lookup.get()] = lookup;
        }
    }

    nb::object fingerprint = vx::call_method(p.adapter, k_fingerprint);
    nb::object action = op::_next_action(selection, guidance, scope);
    // A returned plan always has query_execution_allowed False and data_state "ready".
    nb::dict plan = vx::make_dict({
        {k::contract, op::INTERNAL_CONTRACT.get()},
        {k::query_execution_allowed, Py_False},
        {k::data_state, k::ready},
        {k_metadata_source, k_backend_query_metadata},
        {k_upgrade_performed_this_call, readiness[2]},
        {k_metadata_fingerprint, fingerprint},
        {k::metadata_version, k_empty},
        {k::selection, selection},
        {k::selected_dataset_guidance, guidance},
        {k::requested_platform_scope, scope},
        {k::next_action, action},
    });
    enforce_size(plan);
    return plan;
}

}  // namespace blueprint
