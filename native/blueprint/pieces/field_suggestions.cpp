// Did-you-mean hints for requested fields the dataset lacks: authorized labels
// ranked by the character pairs they share with the requested name.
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
    for (nb::handle field : fields)
        if (vx::is_dict(field))
            labels.append(vx::text_form(vx::get(field, k_verbose_name, k_empty)));
}

Py_ssize_t shared_count(nb::handle target, nb::handle other) {
    Py_ssize_t n = 0;
    for (nb::handle pair : target)
        n += vx::contains(other, pair) ? 1 : 0;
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
    std::vector<Ranked> ranking;
    for (nb::handle label : labels) {
        label_pairs.push_back(op::_bigrams(label));
        ranking.push_back(Ranked{0, label});
    }
    nb::list suggestions;
    for (nb::handle item : unknown_fields) {
        nb::str name = vx::text_form(item);
        nb::object target = op::_bigrams(name);
        if (vx::length(target) == 0)
            continue;
        for (size_t i = 0; i < ranking.size(); ++i)
            ranking[i].score = shared_count(target, label_pairs[i]);
        std::vector<Ranked> order = ranking;
        std::stable_sort(order.begin(), order.end(), ranks_before);
        nb::list kept;
        for (size_t i = 0; i < order.size() && i < (size_t)max_suggestions && order[i].score > 0; ++i)
            kept.append(order[i].label);
        suggestions.append(vx::make_dict({{k_requested, name}, {k_candidates_zh, kept}}));
    }
    return suggestions;
}

}  // namespace blueprint
