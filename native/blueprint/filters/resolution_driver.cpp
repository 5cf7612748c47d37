// The one entry of component filter resolution: ASINs literally, then the
// literals other parts of planning have claimed, then two passes over the
// enumerated component fields, labelled values first so that a value named with its
// label is claimed before any bare-value lookup runs. The first field that
// leaves the contract unplanned ends the run. Every step reads the question
// with its negated stretches and the members a correction takes back blanked;
// a field that only an exclusion names is sent to clarification at the end,
// and a value of the account that no step placed is asked about last.
#include "grouping_words.hpp"
#include "label_index.hpp"
#include "resolution_steps.hpp"

#include "../recognisers/lexicon.hpp"
#include "../recognisers/token_stream.hpp"

#include <string>
#include <vector>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_time_scope{"time_scope"};
constinit vx::Key k_asin{"asin"};
constinit vx::Key k_asin_label{"ASIN"};
constinit vx::Key k_asin_literal{"asin_literal_format"};
constinit vx::Key k_asin_disclosure{"商品 ID 按原文字面锁定为 "};
constinit vx::Key k_literal_disclosure{" 按原文字面锁定为 "};
constinit vx::Key k_full_stop{"。"};
constinit vx::Key k_start{"start"};
constinit vx::Key k_end{"end"};
constinit vx::Key k_comparison_start{"comparison_start"};
constinit vx::Key k_comparison_end{"comparison_end"};

constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_verbose_name{"verbose_name"};

// A field of the chosen dataset whose label ends in the ASIN label and is
// longer (父ASIN): an identifier written right after that label, a copula
// between them or not, is a value of that field, not an ASIN.
struct LongerLabel {
    nb::object field_name;
    nb::str label;
    std::u32string form;
    nb::list identifiers;
};
std::vector<LongerLabel> longer_asin_labels(nb::handle execution, nb::handle adapter) {
    std::vector<LongerLabel> labels;
    nb::object alias = vx::get(execution, k_dataset_alias);
    if (adapter.is_none() || !vx::truth(alias))
        return labels;
    const std::u32string asin = folded(k_asin_label.get());
    nb::object rows = vx::call_method(adapter, k_fields_rows);
    for (nb::handle row : rows) {
        if (!vx::str_equal(vx::entry_text(row, k_dataset_alias), alias) ||
            vx::str_equal(vx::entry_text(row, k_field_name), k_asin))
            continue;
        nb::str label = vx::entry_text(row, k_verbose_name);
        std::u32string form = folded(label);
        if (form.size() > asin.size() && form.compare(form.size() - asin.size(), asin.size(), asin) == 0)
            labels.push_back({vx::entry_text(row, k_field_name), label, std::move(form), nb::list()});
    }
    return labels;
}

// The longer label written right before the identifier, or null.
LongerLabel* label_before(QuestionForms& forms, nb::handle query, nb::handle identifier,
                          std::vector<LongerLabel>& labels) {
    const wording::TokenStream& stream = forms.stream(query);
    const std::u32string text = wording::keys_of(stream.points());
    const std::u32string written = folded(identifier);
    for (size_t at = text.find(written); !written.empty() && at != std::u32string::npos;
         at = text.find(written, at + 1)) {
        size_t end = stream.skip_blanks_back(at);
        if (const size_t copula = stream.word_before(end, wording::W::copula))
            end = stream.skip_blanks_back(end - copula);
        for (LongerLabel& label : labels)
            if (end >= label.form.size() && text.compare(end - label.form.size(), label.form.size(), label.form) == 0)
                return &label;
    }
    return nullptr;
}

void pin(nb::handle contract, nb::handle execution, nb::handle template_, nb::handle field_name, nb::handle label,
         const nb::list& identifiers, nb::handle disclosure) {
    const bool one = identifiers.size() == 1;
    nb::object value = one ? nb::object(identifiers[0]) : nb::object(identifiers);
    nb::str listed = vx::join(k_list_mark, identifiers);
    append_to(template_, k_filters,
              vx::make_dict({{k_field, field_name}, {k_operator, one ? k_equals : k_in}, {k_value, value}}));
    append_to(execution, k_resolved_filters,
              vx::make_dict({{k_field_name, field_name},
                             {k_label_zh, label},
                             {k_requested_value, listed},
                             {k_resolved_value, value},
                             {k_match_strategy, k_asin_literal}}));
    append_to(vx::item(contract, k_model_view), k_filter_disclosures, vx::concat({disclosure, listed, k_full_stop}));
}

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
    std::vector<LongerLabel> longer = longer_asin_labels(execution, adapter);
    nb::list identifiers;
    for (nb::handle identifier : vx::to_list(found)) {
        if (LongerLabel* label = label_before(forms, query, identifier, longer))
            label->identifiers.append(identifier);
        else
            identifiers.append(identifier);
    }
    if (identifiers.size() > 0)
        pin(contract, execution, template_, k_asin, k_asin_label, identifiers, k_asin_disclosure);
    for (const LongerLabel& label : longer)
        if (label.identifiers.size() > 0)
            pin(contract, execution, template_, label.field_name, label.label, label.identifiers,
                vx::concat({label.label, k_literal_disclosure}));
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
