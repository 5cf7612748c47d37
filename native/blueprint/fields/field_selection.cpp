// Which dimensions and metrics the model contract presents as the user's
// request: what the guidance reports, else the authorized labels the
// question names, else a few recommendations to confirm; then one field per
// piece of text, in question order, and never one phrase as both kinds.
#include "../ops.hpp"
#include "records.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace blueprint {
using namespace fields;

namespace {
constinit vx::Key k_authorized_query_label{"authorized_query_label"};
constinit vx::Key k_recommended{"recommended"};

struct Selected {
    nb::object record;
    nb::object label;
};

// A shallow copy with selection_source set; an existing key keeps its place.
nb::object marked_copy(nb::handle record, const vx::Key& source) {
    nb::dict copy = vx::dict_copy(record);
    copy[k_selection_source.get()] = source;
    return copy;
}

// Entries of the authorized lists must be records: a None entry fails as a
// lookup on None would, anything else as a record of the wrong kind.
nb::object require_record(nb::handle entry) {
    nb::object record = as_record(entry);
    if (!record.is_none())
        return record;
    if (entry.is_none())
        vx::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'get'");
    vx::raise_wrong_kind("item", "dict", entry);
}

struct Question {
    QuestionForms& forms;
    nb::object normalized;
    nb::object negated;
};

bool authorized_hit(nb::handle record, bool dimensions, const Question& q) {
    if (dimensions && op::_is_broad_sales_dimension_false_positive(record, q.normalized))
        return false;
    nb::object label = label_of(record);
    if (is_empty_text(label) || vx::find(q.normalized, label) < 0)
        return false;
    return !op::_label_is_negated(q.normalized, label, q.negated) &&
           !label_inside_departments(q.forms, q.normalized, label);
}

// The guidance cuts its lists short; the account's full label list recovers
// a field the question names.
nb::list authorized_fallback(nb::handle authorized, const vx::Key& field_type, const Question& q) {
    nb::list out;
    const bool dimensions = &field_type == &k_dimensions;
    for (nb::handle entry : vx::or_empty_tuple(vx::get(authorized, field_type))) {
        nb::object record = require_record(entry);
        if (authorized_hit(record, dimensions, q))
            out.append(marked_copy(record, k_authorized_query_label));
    }
    return out;
}

// The first entries are taken before non-records are dropped.
nb::list recommendations(nb::handle guidance, const vx::Key& field_type) {
    nb::list out;
    const Py_ssize_t cap = vx::as_index(op::MAX_RECOMMENDED_FIELDS.get());
    for (nb::handle entry : vx::head(guidance_list(guidance, field_type), cap)) {
        nb::object record = as_record(entry);
        if (!record.is_none())
            out.append(marked_copy(record, k_recommended));
    }
    return out;
}

// Unique by identity, without swallowed labels, then in the order the
// question names them; a label the question lacks sorts first.
std::vector<Selected> in_question_order(nb::handle records, const Question& q) {
    struct Placed {
        Py_ssize_t offset;
        Selected field;
    };
    std::vector<Placed> placed;
    for (nb::handle record : op::_longest_unique_labels(records, q.normalized)) {
        nb::object label = label_of(record);
        placed.push_back({vx::find(q.normalized, label), {nb::borrow(record), label}});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    std::vector<Selected> out;
    for (Placed& p : placed)
        out.push_back(std::move(p.field));
    return out;
}

bool contained_in_any(nb::handle label, const std::vector<nb::handle>& others, bool strictly_longer) {
    for (nb::handle other : others)
        if ((!strictly_longer || !vx::str_equal(other, label)) && vx::contains(other, label))
            return true;
    return false;
}

// A dimension whose label is part of a non-explicit metric's label is that
// metric's wording (equal labels included), unless it is the sales-person
// dimension the question asks for.
std::vector<Selected> without_swallowed_dimensions(std::vector<Selected> dims, const std::vector<Selected>& mets,
                                                   const Question& q) {
    std::vector<nb::handle> metric_labels;
    for (const Selected& m : mets)
        if (!is_explicit(m.record))
            metric_labels.push_back(m.label);
    std::vector<Selected> kept;
    for (Selected& d : dims) {
        const bool keep = is_explicit(d.record) ||
                          (op::_is_sales_person_dimension(d.record) && sales_person_dimension_requested(q.normalized)) ||
                          !contained_in_any(d.label, metric_labels, false);
        if (keep)
            kept.push_back(std::move(d));
    }
    return kept;
}

// Only a strictly longer dimension label swallows a metric.
nb::list without_swallowed_metrics(const std::vector<Selected>& mets, const std::vector<Selected>& dims) {
    std::vector<nb::handle> dimension_labels;
    for (const Selected& d : dims)
        dimension_labels.push_back(d.label);
    nb::list out;
    for (const Selected& m : mets)
        if (is_explicit(m.record) || !contained_in_any(m.label, dimension_labels, true))
            out.append(m.record);
    return out;
}

nb::list records_of(const std::vector<Selected>& fields) {
    nb::list out;
    for (const Selected& f : fields)
        out.append(f.record);
    return out;
}

}  // namespace

nb::object selected_fields(QuestionForms& forms, nb::handle guidance, nb::handle query,
                           nb::handle authorized_field_labels) {
    vx::expect_dict(guidance, "guidance");
    vx::expect_str(query, "query");
    vx::expect_dict(authorized_field_labels, "authorized_field_labels");
    nb::object dims = op::_requested_fields(forms, guidance, k_dimensions, query);
    nb::object mets = op::_requested_fields(forms, guidance, k_metrics, query);
    nb::object normalized = op::_normalize(query);
    const Question q{forms, normalized, forms.negated_pairs(normalized)};

    if (!vx::truth(dims))
        dims = authorized_fallback(authorized_field_labels, k_dimensions, q);
    if (!vx::truth(mets))
        mets = authorized_fallback(authorized_field_labels, k_metrics, q);

    nb::list recommended_dims, recommended_mets;
    if (!vx::truth(dims) && !vx::truth(mets)) {
        recommended_dims = recommendations(guidance, k_dimensions);
        recommended_mets = recommendations(guidance, k_metrics);
    }

    std::vector<Selected> ordered_dims = in_question_order(dims, q);
    const std::vector<Selected> ordered_mets = in_question_order(mets, q);
    ordered_dims = without_swallowed_dimensions(std::move(ordered_dims), ordered_mets, q);
    nb::list kept_mets = without_swallowed_metrics(ordered_mets, ordered_dims);
    return vx::make_tuple({records_of(ordered_dims), kept_mets, recommended_dims, recommended_mets});
}

}  // namespace blueprint
