// Which of several values a question writes on their own, and not only as
// part of a longer one of them (美国 inside 栖禾-美国 is no request for 美国).
// Forms are taken longest first; the occurrences of the longer lengths mark,
// for every position, how far an occurrence starting there or before reaches,
// so each occurrence is judged in one lookup: O(text × (forms + distinct
// lengths)) at worst.
#include "resolution_steps.hpp"

#include <algorithm>
#include <numeric>

namespace blueprint::filters {
namespace {

constinit vx::Key k_exact{"exact"};
constinit vx::Key k_base{"base"};

// Calls found(start) for every occurrence of `form` in `text`, overlapping
// ones included, in O(text + form) whatever the text (Knuth-Morris-Pratt):
// a search restarted after each hit costs the form's length per hit.
template <typename Found>
void each_occurrence(const std::u32string& text, const std::u32string& form, std::vector<size_t>& border,
                     Found&& found) {
    const size_t m = form.size();
    border.assign(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && form[i] != form[k])
            k = border[k - 1];
        if (form[i] == form[k])
            ++k;
        border[i] = k;
    }
    for (size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != form[k])
            k = border[k - 1];
        if (text[i] == form[k])
            ++k;
        if (k == m) {
            found(i + 1 - m);
            k = border[k - 1];
        }
    }
}

}  // namespace

std::vector<bool> written_on_their_own(const std::u32string& text, const std::vector<std::u32string>& forms) {
    const size_t n = text.size();
    std::vector<size_t> order(forms.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return forms[a].size() > forms[b].size(); });
    // reach[p]: the farthest end of an occurrence of a longer form that
    // starts at p or before; ends[p]: the farthest end of one starting at p.
    std::vector<size_t> reach(n, 0), ends(n, 0);
    std::vector<bool> own(forms.size(), false);
    std::vector<size_t> starts, border;
    for (size_t i = 0; i < order.size();) {
        const size_t length = forms[order[i]].size();
        size_t j = i;
        starts.clear();
        for (; j < order.size() && forms[order[j]].size() == length; ++j) {
            const std::u32string& form = forms[order[j]];
            if (form.empty())
                continue;
            each_occurrence(text, form, border, [&](size_t at) {
                own[order[j]] = own[order[j]] || reach[at] < at + length;
                starts.push_back(at);
            });
        }
        if (!starts.empty()) {
            for (size_t at : starts)
                ends[at] = std::max(ends[at], at + length);
            size_t farthest = 0;
            for (size_t p = 0; p < n; ++p)
                reach[p] = farthest = std::max(farthest, ends[p]);
        }
        i = j;
    }
    return own;
}

nb::list written_whole(nb::handle text, nb::handle found, const Normalizer& normalize) {
    nb::list whole;
    if (!vx::equal(vx::item(found, vx::py_int(1)), k_exact))
        return whole;
    nb::list exact = vx::to_list(vx::item(found, vx::py_int(0)));
    std::vector<std::u32string> forms;
    for (nb::handle value : exact)
        forms.push_back(vx::code_points(vx::text_or_empty(normalize(value))));
    const std::u32string written = vx::code_points(vx::text_or_empty(normalize(text)));
    const std::vector<bool> own = written_on_their_own(written, forms);
    size_t i = 0;
    for (nb::handle value : exact)
        if (own[i++])
            whole.append(value);
    return whole;
}

nb::list unclaimed(nb::handle values, const Normalizer& normalize, nb::handle consumed) {
    nb::list left;
    for (nb::handle value : values)
        if (!op::_value_already_consumed(vx::text_or_empty(normalize(value)), consumed))
            left.append(value);
    return left;
}

LookupHits unclaimed_hits(QuestionForms& forms, nb::handle text, nb::handle values, nb::handle normalize_fn,
                          const Normalizer& normalize, nb::handle consumed) {
    nb::object found = op::_reverse_lookup_component_matches(forms, text, values, normalize_fn);
    nb::object kind = vx::item(found, vx::py_int(1));
    LookupHits hits;
    hits.exact = vx::equal(kind, k_exact);
    hits.by_head = vx::equal(kind, k_base);
    // A value written only inside a longer one was not asked for.
    hits.whole = written_whole(text, found, normalize);
    hits.matched = unclaimed(hits.exact ? nb::handle(hits.whole) : vx::item(found, vx::py_int(0)), normalize, consumed);
    return hits;
}

}  // namespace blueprint::filters
