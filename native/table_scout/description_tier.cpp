// Description tier: a question that holds a dataset's complete Chinese
// description selects that dataset; nested hits keep only the longest.
#include "scout.hpp"
#include "naming.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace scout {
namespace {

struct Occurrence {
    Py_ssize_t start;
    Py_ssize_t end;
};

// Marks every occurrence that lies inside a strictly longer one, of any
// dataset. One sweep by start (longest first within a start) replaces the
// pairwise comparison: an occurrence is inside a longer one exactly when an
// earlier start reaches at least as far, or the same start reaches further.
std::vector<bool> nested(const std::vector<Occurrence>& occ) {
    std::vector<size_t> order(occ.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (occ[a].start != occ[b].start)
            return occ[a].start < occ[b].start;
        return occ[a].end > occ[b].end;
    });
    std::vector<bool> inside(occ.size(), false);
    Py_ssize_t reach_before = -1;  // furthest end among smaller starts
    for (size_t i = 0; i < order.size();) {
        const Py_ssize_t start = occ[order[i]].start;
        const Py_ssize_t reach_here = occ[order[i]].end;  // longest at this start
        size_t j = i;
        for (; j < order.size() && occ[order[j]].start == start; ++j) {
            const Py_ssize_t end = occ[order[j]].end;
            inside[order[j]] = reach_before >= end || reach_here > end;
        }
        reach_before = std::max(reach_before, reach_here);
        i = j;
    }
    return inside;
}

nb::object description_candidates(nb::object query, nb::object profiles) {
    vx::expect_str(query, "query");
    vx::expect_list(profiles, "profiles");
    // Datasets that share a description share its occurrences, and equal
    // extents never discard each other, so each distinct description is
    // searched and weighed once.
    nb::dict text_index;
    std::vector<size_t> first_occurrence{0};  // per distinct text, into `occurrences`
    std::vector<Occurrence> occurrences;
    std::vector<std::pair<nb::object, size_t>> described;  // profile, distinct text
    for (nb::handle profile : profiles) {
        nb::object card = vx::item(profile, "card");
        nb::object description = vx::get(card, "description");
        // A card without a description stays out of this tier.
        if (description.is_none())
            continue;
        nb::str text = normal_form(description);
        const Py_ssize_t len = vx::str_len(text);
        if (len == 0 || PyUnicode_IS_ASCII(text.ptr()))
            continue;
        nb::object known = vx::get(text_index, text);
        if (known.is_none()) {
            known = vx::py_int((long long)first_occurrence.size() - 1);
            text_index[text] = known;
            for (Py_ssize_t at = vx::find(query, text); at >= 0; at = vx::find(query, text, at + len))
                occurrences.push_back({at, at + len});
            first_occurrence.push_back(occurrences.size());
        }
        described.push_back({nb::borrow(profile), (size_t)vx::as_index(known)});
    }

    // A dataset is named when one of its occurrences lies inside no longer one.
    const std::vector<bool> inside = nested(occurrences);
    std::vector<bool> named(first_occurrence.size() - 1, false);
    for (size_t t = 0; t + 1 < first_occurrence.size(); ++t)
        for (size_t k = first_occurrence[t]; k < first_occurrence[t + 1] && !named[t]; ++k)
            named[t] = !inside[k];

    nb::object score = vx::global("EXPLICIT_DESCRIPTION_SCORE");
    nb::set seen;
    nb::list candidates;
    for (const auto& [profile, text] : described) {
        if (!named[text])
            continue;
        nb::object card = vx::item(profile, "card");
        nb::object alias = vx::item(card, "dataset_alias");
        if (vx::has_key(seen, alias))
            continue;
        seen.add(alias);
        candidates.append(vx::make_dict({
            {"dataset_alias", alias},
            {"dataset_name", vx::item(card, "dataset_name")},
            {"dataset_category", vx::item(card, "dataset_category")},
            {"score", score},
            {"reasons", vx::str_list({"explicit_chinese_description"})},
        }));
    }
    sort_candidates(candidates, false);
    return candidates;
}

nb::object description_candidate_profiles(nb::object candidates, nb::object profiles) {
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    nb::dict by_alias;
    for (nb::handle profile : profiles)
        by_alias[vx::item(vx::item(profile, "card"), "dataset_alias")] = profile;
    nb::list found;
    for (nb::handle candidate : candidates) {
        nb::object alias = vx::item(candidate, "dataset_alias");
        PyObject* profile = nullptr;
        int r = PyDict_GetItemRef(by_alias.ptr(), alias.ptr(), &profile);
        if (r < 0)
            vx::rethrow();
        if (r > 0)
            found.append(nb::steal(profile));
    }
    return found;
}

nb::object description_candidates_cover_constraints(nb::object candidates, nb::object profiles,
                                                    nb::object domains, nb::object slots,
                                                    nb::object rules) {
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_dict(rules, "rules");
    nb::object named = vx::call("_description_candidate_profiles", candidates, profiles);
    nb::str platform = vx::lit("platform");
    for (nb::handle profile : named) {
        if (!vx::truth(vx::call("_domains_are_covered", profile, domains, rules)))
            return vx::py_bool(false);
        // The platform a question names never fails a named dataset.
        nb::object entries = vx::items(slots);
        for (nb::handle entry : entries) {
            nb::object name = entry[0], requested = entry[1];
            if (vx::equal(name, platform))
                continue;
            if (!vx::truth(vx::call("_slot_is_covered", profile, name, requested, rules)))
                return vx::py_bool(false);
        }
    }
    return vx::py_bool(true);
}

}  // namespace

void define_description_tier(nb::module_& m) {
    m.def("_description_candidates", &description_candidates, vx::arg("query"), vx::arg("profiles"));
    m.def("_description_candidate_profiles", &description_candidate_profiles, vx::arg("candidates"),
          vx::arg("profiles"));
    m.def("_description_candidates_cover_constraints", &description_candidates_cover_constraints,
          vx::arg("candidates"), vx::arg("profiles"), vx::arg("domains"), vx::arg("slots"), vx::arg("rules"));
}

}  // namespace scout
