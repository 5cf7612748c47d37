// Did-you-mean hints for requested fields the dataset lacks: authorized labels
// ranked by the character pairs they share with the requested name.
#include "../fields/records.hpp"
#include "../ops.hpp"

#include <algorithm>
#include <vector>

namespace blueprint {
namespace {
constinit vx::Key k_empty{""};
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_metrics{"metrics"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_requested{"requested"};
constinit vx::Key k_candidates_zh{"candidates_zh"};

constexpr Py_ssize_t max_suggestions = 3;

// The verbose names of the mapping entries of one field list, in order.
void add_labels(nb::list& labels, nb::handle authorized, const vx::Key& kind) {
    nb::object fields = vx::get(authorized, kind);
    if (fields.is_none())
        return;
    for (nb::handle entry : fields) {
        nb::object field = fields::as_record(entry);
        if (!field.is_none())
            labels.append(vx::text_form(vx::get(field, k_verbose_name, k_empty)));
    }
}

// The pairs of the smaller set are probed in the larger one, so a long name
// costs one pass over its pairs, not one per label.
Py_ssize_t shared_count(nb::handle target, Py_ssize_t target_size, nb::handle other) {
    const Py_ssize_t other_size = vx::length(other);
    nb::handle walked = other_size < target_size ? other : target;
    nb::handle probed = other_size < target_size ? target : other;
    Py_ssize_t n = 0;
    for (nb::handle pair : walked)
        n += vx::contains(probed, pair) ? 1 : 0;
    return n;
}

struct Ranked {
    Py_ssize_t score;
    nb::handle label;
};

// Highest score first; equal scores by the label as spelt, in code-point order.
bool ranks_before(const Ranked& a, const Ranked& b) {
    if (a.score != b.score)
        return a.score > b.score;
    return vx::less(a.label, b.label);
}
}  // namespace

nb::object bigrams(nb::handle text) {
    vx::expect_str(text, "text");
    nb::object normal = op::_normalize(text);
    const Py_ssize_t n = vx::str_len(normal);
    nb::set pairs;
    if (n < 2) {
        if (n == 1)
            pairs.add(normal);
        return pairs;
    }
    for (Py_ssize_t i = 0; i + 1 < n; ++i)
        pairs.add(vx::slice(normal, i, i + 2));
    return pairs;
}

nb::object field_suggestions(nb::handle unknown_fields, nb::handle authorized_field_labels) {
    vx::expect_dict(authorized_field_labels, "authorized_field_labels");
    nb::list spelt;
    add_labels(spelt, authorized_field_labels, k_dimensions);
    add_labels(spelt, authorized_field_labels, k_metrics);
    nb::object labels = op::_deduplicate(spelt);
    // Each label's pairs are made once, whatever the number of names.
    std::vector<nb::object> label_pairs;
    std::vector<nb::object> label_texts;
    for (nb::handle label : labels) {
        label_pairs.push_back(op::_bigrams(label));
        label_texts.push_back(nb::borrow(label));
    }
    nb::list suggestions;
    for (nb::handle item : unknown_fields) {
        nb::str name = vx::text_form(item);
        nb::object target = op::_bigrams(name);
        const Py_ssize_t target_size = vx::length(target);
        if (target_size == 0)
            continue;
        // Only labels that share a pair can be suggested, and only the best
        // few are ordered.
        std::vector<Ranked> order;
        for (size_t i = 0; i < label_texts.size(); ++i) {
            const Py_ssize_t score = shared_count(target, target_size, label_pairs[i]);
            if (score > 0)
                order.push_back(Ranked{score, label_texts[i]});
        }
        const size_t shown = std::min(order.size(), (size_t)max_suggestions);
        std::partial_sort(order.begin(), order.begin() + (std::ptrdiff_t)shown, order.end(), ranks_before);
        nb::list kept;
        for (size_t i = 0; i < shown; ++i)
            kept.append(order[i].label);
        suggestions.append(vx::make_dict({{k_requested, name}, {k_candidates_zh, kept}}));
    }
    return suggestions;
}

}  // namespace blueprint
