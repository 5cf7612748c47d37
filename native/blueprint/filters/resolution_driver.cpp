// The one entry of component filter resolution: ASINs literally, then the
// literals other parts of planning have claimed, then two passes over the
// enumerated component fields, labelled values first so that a value named with its
// label is claimed before any bare-value lookup runs. The first field that
// leaves the contract unplanned ends the run. Every step reads the question
// with its negated stretches and the members a correction takes back blanked;
// a field that only an exclusion names is sent to clarification at the end,
// and a value of the account that no step placed is asked about last.
#include "grouping_words.hpp"
#include "resolution_steps.hpp"

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_time_scope{"time_scope"};
constinit vx::Key k_asin{"asin"};
constinit vx::Key k_asin_label{"ASIN"};
constinit vx::Key k_asin_literal{"asin_literal_format"};
constinit vx::Key k_asin_disclosure{"商品 ID 按原文字面锁定为 "};
constinit vx::Key k_full_stop{"。"};
constinit vx::Key k_start{"start"};
constinit vx::Key k_end{"end"};
constinit vx::Key k_comparison_start{"comparison_start"};
constinit vx::Key k_comparison_end{"comparison_end"};

// An object member that is an object, or null.
nb::object dict_member(nb::handle owner, const vx::Key& key) {
    nb::object value = vx::get(owner, key);
    return PyDict_Check(value.ptr()) ? value : nb::none();
}

}  // namespace

nb::object resolve_component_filters(QuestionForms& forms, nb::handle contract, nb::handle query,
                                     nb::handle enum_fn, nb::handle auto_enum, nb::handle adapter) {
    vx::expect_dict(contract, "contract");
    vx::expect_str(query, "query");
    if (!is_planned(contract))
        return nb::borrow(contract);
    // Every recogniser reads the question without what it excludes, nor the
    // answers a ranking question offers for confirmation, nor the members the
    // user takes back (whose fields' values are enumerated into the run's cache).
    const Exclusions exclusions = read_exclusions(forms, query);
    nb::dict enum_cache;
    nb::object visible = without_corrected_members(forms, query,
                                                   grouping::without_offered_answers(forms, exclusions.visible),
                                                   contract, enum_fn, vx::truth(auto_enum), adapter, enum_cache);
    forms.read_as_question(visible);
    forms.set_exclusions(exclusions.stretches);
    nb::object current =
        expect_contract_result(op::_resolve_asin_filter(forms, contract, visible, adapter), "_resolve_asin_filter");
    nb::set consumed = vx::make_set(op::_time_literals_consumed(current));
    for (nb::handle literal : op::_currency_literals_consumed(query))
        consumed.add(literal);
    nb::object automatic = vx::py_bool(vx::truth(auto_enum));
    for (bool labeled_only : {true, false}) {
        for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
            if (!is_planned(current))
                return current;
            current = expect_contract_result(
                op::_resolve_enum_component_filter(forms, current, visible, spec, enum_fn, automatic, adapter,
                                                   enum_cache, vx::py_bool(labeled_only), consumed),
                "_resolve_enum_component_filter");
        }
    }
    if (!is_planned(current))
        return current;
    current = clarify_first_exclusion(forms, current, exclusions.stretches, adapter, enum_cache, consumed);
    return ask_unplaced_values(forms, {current, visible, enum_fn, adapter, enum_cache, consumed, vx::truth(auto_enum)});
}

nb::object resolve_asin_filter(QuestionForms& forms, nb::handle contract, nb::handle query, nb::handle adapter) {
    vx::expect_dict(contract, "contract");
    vx::expect_str(query, "query");
    nb::object execution = dict_member(contract, k_execution_ref);
    if (execution.is_none() || !op::_dataset_has_field(execution, k_asin, adapter))
        return nb::borrow(contract);
    nb::object found = op::_extract_asin_values(forms, query);
    if (!vx::truth(found))
        return nb::borrow(contract);
    nb::object template_ = dict_member(execution, k_query_template);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::list identifiers = vx::to_list(found);
    const bool one = identifiers.size() == 1;
    nb::object value = one ? nb::object(identifiers[0]) : nb::object(identifiers);
    nb::str listed = vx::join(k_list_mark, identifiers);
    append_to(template_, k_filters, vx::make_dict({{k_field, k_asin}, {k_operator, one ? k_equals : k_in}, {k_value, value}}));
    append_to(execution, k_resolved_filters,
              vx::make_dict({{k_field_name, k_asin},
                             {k_label_zh, k_asin_label},
                             {k_requested_value, listed},
                             {k_resolved_value, value},
                             {k_match_strategy, k_asin_literal}}));
    append_to(vx::item(contract, k_model_view), k_filter_disclosures,
              vx::concat({k_asin_disclosure, listed, k_full_stop}));
    return nb::borrow(contract);
}

// Dates of the execution window have the shape of channel SKU codes; they are
// reserved so that a window is never read as a SKU filter.
nb::object time_literals_consumed(nb::handle contract) {
    vx::expect_dict(contract, "contract");
    nb::set literals;
    nb::object execution = dict_member(contract, k_execution_ref);
    nb::object scope = execution.is_none() ? nb::none() : dict_member(execution, k_time_scope);
    if (scope.is_none())
        return literals;
    for (const vx::Key* key : {&k_start, &k_end, &k_comparison_start, &k_comparison_end}) {
        nb::object value = vx::get(scope, *key);
        if (vx::truth(value))
            literals.add(op::_normalize_component_value(vx::text_or_empty(value)));
    }
    return literals;
}

// Currency words are reserved so that 加拿大 inside 加拿大元 never becomes a
// country value.
nb::object currency_literals_consumed(nb::handle query) {
    vx::expect_str(query, "query");
    nb::list patterns =
        vx::concatenated(op::_CURRENCY_INTENT_PATTERNS.get(), op::_UNSUPPORTED_CURRENCY_PATTERNS.get());
    nb::set literals;
    for (nb::handle span : op::_currency_keyword_spans(query, patterns))
        literals.add(op::_normalize_component_value(vx::item(span, vx::py_int(3))));
    return literals;
}

}  // namespace blueprint
