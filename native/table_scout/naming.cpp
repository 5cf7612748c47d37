/*
 * Two helpers for the planner. normal_form turns a value into the str that later text comparisons
 * need. sort_candidates reorders a candidate list in place through a keyed copy, so each score and
 * each folded alias is read once rather than on every comparison.
 */
#include "naming.hpp"

#include <algorithm>
#include <vector>

namespace scout {

nb::str normal_form(nb::handle value) {
    nb::object r = vx::call("_normalize", value);
    if (r.is_none())
        return vx::lit("");
    if (!vx::is_str(r)) {
        PyErr_Format(PyExc_TypeError, "normal form must be str or None, not %.200s",
                     Py_TYPE(r.ptr())->tp_name);
        vx::rethrow();
    }
    return nb::borrow<nb::str>(r);
}

void sort_candidates(nb::list candidates, bool by_score) {
    struct Keyed {
        nb::object score;
        nb::str folded;
        nb::object candidate;
    };
    std::vector<Keyed> keyed;
    Py_ssize_t n = (Py_ssize_t)nb::len(candidates);
    keyed.reserve((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object c = candidates[i];
        nb::object score = by_score ? vx::item(c, "score") : nb::object(nb::none());
        keyed.push_back({score, vx::casefold(vx::item(c, "dataset_alias")), c});
    }
    // The sort is stable, so candidates with equal score and equal folded alias keep their
    // incoming order. For example, scores 90, 100, 90 with aliases b, x, a end as x, a, b.
    std::stable_sort(keyed.begin(), keyed.end(), [by_score](const Keyed& a, const Keyed& b) {
        if (by_score && !vx::equal(a.score, b.score))
            return vx::less(b.score, a.score);
        return vx::less(a.folded, b.folded);
    });
    for (Py_ssize_t i = 0; i < n; ++i)
        candidates[i] = keyed[(size_t)i].candidate;
}

}  // namespace scout
