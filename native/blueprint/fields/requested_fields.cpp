// The fields of one guidance list that the user really asked for, the guard
// against reading broad sales wording as the sales-person dimension, and the
// labels that stand for several physical fields.
#include "../ops.hpp"
#include "records.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace blueprint {
using namespace fields;

namespace {
constinit vx::Key k_team_username{"team_username"};
constinit vx::Key k_sales_label{"销售"};
constinit vx::Key k_sales_person_label{"销售人员"};

struct Hit {
    Py_ssize_t position;
    nb::object record;
};

// Where the question first writes a word for the sales people, or -1.
Py_ssize_t sales_person_written(QuestionForms& forms, nb::handle normalized) {
    const wording::TokenStream& text = forms.stream(normalized);
    for (size_t i = 0; i < text.size(); ++i)
        if (text.word_at(i, wording::W::sales_person) > 0)
            return static_cast<Py_ssize_t>(i);
    return -1;
}

}  // namespace

// Explicit and alias-matched records always count; the others only when
// their label occurs in the question outside every negation. Fields come in
// the order the question names them; those it does not name come last, in
// guidance order.
nb::object requested_fields(QuestionForms& forms, nb::handle guidance, nb::handle field_type, nb::handle query) {
    vx::expect_dict(guidance, "guidance");
    vx::expect_str(field_type, "field_type");
    vx::expect_str(query, "query");
    nb::object fields = guidance_list(guidance, field_type);
    nb::object normalized = op::_normalize(query);
    nb::object negated = forms.negated_pairs(normalized);
    const bool dimensions = vx::str_equal(field_type, k_dimensions);
    const Py_ssize_t end = vx::str_len(normalized);
    std::optional<GroupedBy> grouped;  // read when a dimension label is first written inside a department

    // 各国, 各店: a one-character group term names the one label it begins.
    std::vector<std::pair<size_t, char32_t>> one_character;
    std::vector<std::u32string> labels;
    if (dimensions) {
        one_character = one_character_group_terms(forms, normalized);
        if (!one_character.empty())
            for (nb::handle entry : fields)
                if (nb::object item = as_record(entry); !item.is_none())
                    labels.push_back(vx::code_points(vx::text_or_empty(label_of(item))));
    }

    std::vector<Hit> hits;
    for (nb::handle entry : fields) {
        nb::object item = as_record(entry);
        if (item.is_none())
            continue;
        nb::object source = vx::get(item, k_selection_source);
        nb::object label = label_of(item);
        if (dimensions && op::_is_broad_sales_dimension_false_positive(item, normalized))
            continue;
        const bool named = vx::str_equal(source, k_explicit) || vx::str_equal(source, k_semantic_alias);
        Py_ssize_t first = is_empty_text(label) ? -1 : vx::find(normalized, label);
        const bool label_written = first >= 0;
        // 业务员, 销售员, 销售人员 name the sales-person dimension whatever its label.
        if (!label_written && dimensions && op::_is_sales_person_dimension(item))
            first = sales_person_written(forms, normalized);
        if (!label_written && !one_character.empty() && vx::str_len(label) > 1) {
            const char32_t c = static_cast<char32_t>(vx::char_at(label, 0));
            for (const auto& [at, term] : one_character)
                if (term == c && labels_beginning(labels, c) == 1) {
                    first = static_cast<Py_ssize_t>(at);
                    break;
                }
        }
        if (!named && (first < 0 || op::_label_is_negated(normalized, label, negated)))
            continue;
        if (!named && label_written && label_inside_departments(forms, normalized, label)) {
            if (!dimensions)
                continue;
            if (!grouped)
                grouped.emplace(forms, normalized, guidance);
            if (!grouped->names(label))
                continue;
        }
        hits.push_back({first < 0 ? end : first, item});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.position < b.position; });
    nb::list out;
    for (const Hit& h : hits)
        out.append(h.record);
    return out;
}

// A natural-language label reached by two or more field names cannot be
// bound by the planner; explicitly passed fields are never questioned.
nb::object ambiguous_natural_field_labels(QuestionForms& forms, nb::handle guidance, nb::handle query) {
    vx::expect_dict(guidance, "guidance");
    vx::expect_str(query, "query");
    nb::dict names_by_label;
    std::vector<std::pair<nb::object, nb::object>> seen;  // display label, its field names
    for (const vx::Key* field_type : {&k_dimensions, &k_metrics}) {
        for (nb::handle record : op::_requested_fields(forms, guidance, *field_type, query)) {
            if (is_explicit(record))
                continue;
            nb::object label = label_of(record);
            nb::object name = field_name_of(record);
            if (is_empty_text(label) || is_empty_text(name))
                continue;
            nb::object names = vx::get(names_by_label, label);
            if (names.is_none()) {
                names = nb::set();
                names_by_label[label] = names;
                seen.emplace_back(vx::entry_text(record, k_verbose_name), names);
            }
            vx::set_add(names, name);
        }
    }
    nb::list out;
    for (const auto& [display, names] : seen)
        if (vx::length(names) >= 2)
            out.append(display);
    return out;
}

bool is_sales_person_dimension(nb::handle item) {
    vx::expect_dict(item, "item");
    if (vx::str_equal(vx::get(item, k_field_name), k_team_username))
        return true;
    nb::object label = label_of(item);
    return vx::str_equal(label, k_sales_label) || vx::str_equal(label, k_sales_person_label);
}

// Under 上周销售情况怎么样 the 销售 of the sales-person dimension is part of
// the sales wording; a question that also names the person (按销售看...) is
// left to the usual tests.
bool is_broad_sales_dimension_false_positive(nb::handle item, nb::handle query) {
    vx::expect_dict(item, "item");
    vx::expect_str(query, "query");
    if (!op::_is_sales_person_dimension(item))
        return false;
    if (!has_broad_sales_metric_intent(query))
        return false;
    return !sales_person_dimension_requested(query);
}

}  // namespace blueprint
