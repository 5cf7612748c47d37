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

#include <algorithm>
#include <optional>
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


// A label written right after the one member the plan pins of its field
// (Temu平台, 澜岸品牌, 美国站点) names that member's field: it asks for no
// grouping by the field, whose rows would be that member alone, and would
// take the row limit a ranked group asks for (最少的2个部门). Members written
// with a joiner (Temu和Walmart平台), a count (两个品牌) or a label that
// groups (按品牌, 各品牌, 品牌分别) still group.
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_metrics{"metrics"};
constinit vx::Key k_order_by{"orderBy"};
constinit vx::Key k_limit{"limit"};
constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_dataset_query{"dataset_query"};
constinit vx::Key k_platform_name{"platform_name"};
constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_resolved_platform_values{"resolved_platform_values"};
constinit vx::Key k_platform_disclosures{"platform_scope_disclosures_zh"};
constinit vx::Key k_required_disclosures{"required_disclosures_zh"};

// The pin of one field the question writes one member of: the normal forms
// that member is written in (none for a platform, whose names the lexicon
// reads).
struct OnePin {
    nb::object field;
    std::vector<std::u32string> forms;
};

std::u32string normal_form(nb::handle text) {
    return vx::is_str(text) ? vx::code_points(vx::text_or_empty(op::_normalize(text))) : std::u32string();
}

// The fields the template pins to one member as written: a value of its
// own, or the Amazon accounts a bare 亚马逊 stands for.
std::vector<OnePin> pins_of_one_member(nb::handle contract, nb::handle execution, nb::handle template_) {
    std::vector<OnePin> pins;
    nb::object conditions = vx::get(template_, k_filters);
    if (!PyList_Check(conditions.ptr()))
        return pins;
    nb::object records = vx::get(execution, k_resolved_filters);
    for (nb::handle condition : vx::to_list(conditions)) {
        if (!PyDict_Check(condition.ptr()))
            continue;
        nb::object field = vx::get(condition, k_field);
        nb::object op_ = vx::get(condition, k_operator);
        nb::object value = vx::get(condition, k_value);
        if (!vx::is_str(field))
            continue;
        const bool platform = vx::str_equal(field, k_platform_name);
        bool one = vx::equal(op_, k_equals) && vx::is_str(value);
        if (!one && platform && vx::equal(op_, k_in) && vx::equal(value, vx::get(execution, k_resolved_platform_values))) {
            nb::object model_view = vx::get(contract, k_model_view);
            nb::object disclosures = PyDict_Check(model_view.ptr()) ? vx::get(model_view, k_platform_disclosures)
                                                                   : nb::none();
            one = PyList_Check(disclosures.ptr()) && vx::contains(disclosures, bare_amazon_default_text());
        }
        if (!one)
            continue;
        OnePin pin{field, {}};
        if (!platform) {
            pin.forms.push_back(normal_form(value));
            if (PyList_Check(records.ptr()))
                for (nb::handle record : vx::to_list(records))
                    if (PyDict_Check(record.ptr()) && vx::equal(vx::get(record, k_field_name), field))
                        pin.forms.push_back(normal_form(vx::get(record, k_requested_value)));
            std::erase_if(pin.forms, [](const std::u32string& form) { return form.empty(); });
            if (pin.forms.empty())
                continue;
        }
        pins.push_back(std::move(pin));
    }
    return pins;
}

// The label words of a field: its dimension's label, its component's label
// and label words.
std::vector<std::u32string> labels_of(nb::handle field, nb::handle label_zh) {
    std::vector<std::u32string> labels;
    auto add = [&](nb::handle word) {
        std::u32string form = normal_form(word);
        if (!form.empty() && std::find(labels.begin(), labels.end(), form) == labels.end())
            labels.push_back(std::move(form));
    };
    add(label_zh);
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get())
        if (vx::equal(vx::get(spec, k_field_name), field)) {
            add(vx::get(spec, k_label_zh));
            for (nb::handle term : vx::or_empty_tuple(vx::get(spec, k_label_terms)))
                add(term);
        }
    return labels;
}

// Where the question writes departments: where each name ends, and the
// stretches written with a label (市场部门), read once.
struct DepartmentMarks {
    std::vector<bool> ends;
    grouping::Stretches written;
    DepartmentMarks(QuestionForms& forms, nb::handle normalized, size_t length)
        : ends(length + 1, false), written(length) {
        for (const DepartmentSpan& span : forms.reading(normalized).departments()) {
            if (span.name.end <= length)
                ends[span.name.end] = true;
            written.add(span.written.start, span.written.end);
        }
        written.settle();
    }
    // Whether a department's name ends at `end`, or one written with its
    // label holds the label word at `at`.
    bool before(size_t at, size_t end) const {
        return ends[std::min(end, ends.size() - 1)] || (at > 0 && written.hold(at - 1, at + 1));
    }
};

// Whether the member the pin names is written right before `at`, blanks
// between them or not.
bool member_before(const wording::TokenStream& text, size_t at, const OnePin& pin,
                   const DepartmentMarks* departments) {
    const size_t end = text.skip_blanks_back(at);
    if (pin.forms.empty())
        return text.word_before(end, wording::W::platform_name) > 0;
    const std::u32string& points = text.points();
    for (const std::u32string& form : pin.forms)
        if (end >= form.size() && points.compare(end - form.size(), form.size(), form) == 0)
            return true;
    return departments && departments->before(at, end);
}

// Whether the question writes the field's label, and only right after the
// member pinned: outside every negated stretch and every longer label word,
// with no word after it that groups by it.
bool labels_only_the_member(const wording::TokenStream& text, const std::vector<std::u32string>& labels,
                            const OnePin& pin, const DepartmentMarks* departments,
                            const grouping::Stretches& negated, grouping::LongerLabels& longer) {
    const std::u32string& points = text.points();
    bool labelled = false;
    for (const std::u32string& label : labels)
        for (size_t at = points.find(label); at != std::u32string::npos; at = points.find(label, at + 1)) {
            const size_t end = at + label.size();
            if (negated.hold(at, end) || longer.longer_than(label.size()).hold(at, end))
                continue;
            const size_t after = text.skip_blanks(end);
            if (!member_before(text, at, pin, departments) ||
                text.word_at(after, wording::W::groups_after | wording::W::fen) > 0)
                return false;
            labelled = true;
        }
    return labelled;
}

// The order and row limit read again over the dimensions left: the reason a
// count went unapplied with the dropped dimension is taken back, and the
// one that holds now is told.
void order_again(QuestionForms& forms, nb::handle contract, nb::handle query, nb::handle template_,
                 nb::handle before, nb::handle after, nb::handle metrics) {
    nb::object text = forms.nfkc(query);
    nb::object was = op::_resolve_order_and_limit(forms, text, before, metrics);
    nb::object now = op::_resolve_order_and_limit(forms, text, after, metrics);
    auto [old_order, old_limit, old_reason] = vx::unpack_listed<3>(was);
    auto [order, limit, reason] = vx::unpack_listed<3>(now);
    // The template keeps its keys: an order or limit it lacks is null.
    if (vx::truth(order))
        template_[k_order_by.get()] = order;
    else if (vx::truth(old_order) || vx::truth(reason))
        template_[k_order_by.get()] = nb::none();
    template_[k_limit.get()] = vx::truth(limit) ? nb::object(limit) : nb::none();
    nb::object answer = vx::get(contract, k_answer_contract);
    nb::object disclosures = PyDict_Check(answer.ptr()) ? vx::get(answer, k_required_disclosures) : nb::none();
    if (vx::truth(old_reason) && !vx::equal(old_reason, reason) && PyList_Check(disclosures.ptr()))
        drop_entries(answer, k_required_disclosures, [&](nb::handle entry) { return vx::equal(entry, old_reason); });
    if (vx::truth(reason))
        add_required_disclosure(contract, reason);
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

nb::object labelled_members_ungrouped(QuestionForms& forms, nb::handle contract, nb::handle query) {
    if (!is_planned(contract) || !vx::equal(vx::get(contract, k_query_mode), k_dataset_query))
        return nb::borrow(contract);
    nb::object execution = dict_member(contract, k_execution_ref);
    nb::object template_ = execution.is_none() ? nb::none() : dict_member(execution, k_query_template);
    if (template_.is_none())
        return nb::borrow(contract);
    nb::object dimensions = vx::get(execution, k_dimensions);
    if (!PyList_Check(dimensions.ptr()) || PyList_GET_SIZE(dimensions.ptr()) == 0)
        return nb::borrow(contract);
    const std::vector<OnePin> pins = pins_of_one_member(contract, execution, template_);
    if (pins.empty())
        return nb::borrow(contract);
    nb::list before = vx::to_list(dimensions);
    // The dimensions a pin names the field of, each with its pin; held: host
    // calls run while the fields are read. Most plans group by no field they pin.
    std::vector<std::pair<nb::object, const OnePin*>> grouped;
    for (nb::handle record : before) {
        if (!PyDict_Check(record.ptr()))
            continue;
        nb::object field = vx::get(record, k_field_name);
        for (const OnePin& pin : pins)
            if (vx::equal(pin.field, field)) {
                grouped.emplace_back(nb::borrow(record), &pin);
                break;
            }
    }
    if (grouped.empty())
        return nb::borrow(contract);
    nb::object normalized = op::_normalize(query);
    const wording::TokenStream& text = forms.stream(normalized);
    const grouping::Stretches negated = grouping::negated_stretches(forms, normalized, text.size());
    const std::vector<std::u32string> words = grouping::label_words(forms);
    std::vector<std::pair<nb::object, nb::object>> dropped;
    for (const auto& [record, pin] : grouped) {
        nb::object field = vx::get(record, k_field_name);
        const std::vector<std::u32string> labels = labels_of(field, vx::get(record, k_label_zh));
        std::vector<std::u32string> all = words;
        all.insert(all.end(), labels.begin(), labels.end());
        grouping::LongerLabels longer(text, std::move(all));
        std::optional<DepartmentMarks> departments;
        if (vx::str_equal(field, k_dept_name))
            departments.emplace(forms, normalized, text.size());
        if (labels_only_the_member(text, labels, *pin, departments ? &*departments : nullptr, negated, longer))
            dropped.emplace_back(field, vx::text_or_empty(vx::get(record, k_label_zh)));
    }
    if (dropped.empty())
        return nb::borrow(contract);
    auto is_dropped = [&](nb::handle field) {
        return std::any_of(dropped.begin(), dropped.end(), [&](const auto& d) { return vx::equal(d.first, field); });
    };
    drop_entries(template_, k_dimensions, [&](nb::handle entry) {
        return PyDict_Check(entry.ptr()) && is_dropped(vx::get(entry, k_field));
    });
    drop_entries(execution, k_dimensions, [&](nb::handle entry) {
        return PyDict_Check(entry.ptr()) && is_dropped(vx::get(entry, k_field_name));
    });
    nb::object model_view = vx::get(contract, k_model_view);
    if (PyDict_Check(model_view.ptr()))
        drop_entries(model_view, k_dimensions, [&](nb::handle label) {
            return std::any_of(dropped.begin(), dropped.end(),
                               [&](const auto& d) { return vx::str_len(d.second) > 0 && vx::equal(d.second, label); });
        });
    order_again(forms, contract, query, template_, before, vx::get(execution, k_dimensions),
                vx::or_empty_tuple(vx::get(execution, k_metrics)));
    return nb::borrow(contract);
}

}  // namespace blueprint
