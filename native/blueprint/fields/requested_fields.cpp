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
        const Py_ssize_t first = is_empty_text(label) ? -1 : vx::find(normalized, label);
        if (!named && (first < 0 || op::_label_is_negated(normalized, label, negated)))
            continue;
        if (!named && label_inside_departments(forms, normalized, label))
            continue;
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
