// Identity masking: the named datasets' own identity text (alias, name,
// description, field terms) must not be read as requested slot values, so it
// is blanked out of the question before the slots are read.
#include "scout.hpp"
#include "naming.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace scout {
namespace {

constexpr const char* kIdentityKeys[] = {"dataset_alias", "dataset_name", "description"};

nb::object semantic_query_without_candidate_identity(nb::object query, nb::object candidates,
                                                     nb::object profiles) {
    vx::expect_str(query, "query");
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    nb::object named = vx::call("_description_candidate_profiles", candidates, profiles);
    nb::object term_keys = vx::global("FIELD_TERM_KEYS");

    // Distinct normal forms, in the order first met.
    std::vector<nb::str> terms;
    nb::set seen;
    auto collect = [&](nb::handle raw) {
        if (!vx::truth(raw))
            return;
        nb::str term = normal_form(raw);
        if (vx::str_len(term) == 0 || vx::has_key(seen, term))
            return;
        seen.add(term);
        terms.push_back(term);
    };
    for (nb::handle profile : named) {
        nb::object card = vx::item(profile, "card");
        for (const char* key : kIdentityKeys)
            collect(vx::get(card, key, vx::lit("")));
        for (nb::handle key : term_keys) {
            nb::object values = vx::get(card, key);
            if (values.is_none())
                continue;
            for (nb::handle value : values)
                collect(value);
        }
    }

    // Longest first, so that a shorter term no longer matches inside a stretch
    // a longer one already blanked; equal lengths keep the order first met.
    std::vector<std::pair<Py_ssize_t, size_t>> order;
    for (size_t i = 0; i < terms.size(); ++i)
        order.push_back({vx::str_len(terms[i]), i});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    nb::object text = query;
    for (const auto& [len, index] : order) {
        nb::str blank = vx::lit(std::string((size_t)len, ' '));
        PyObject* r = PyUnicode_Replace(text.ptr(), terms[index].ptr(), blank.ptr(), -1);
        if (!r)
            vx::rethrow();
        text = nb::steal(r);
    }
    return text;
}

}  // namespace

void define_identity_masking(nb::module_& m) {
    m.def("_semantic_query_without_candidate_identity", &semantic_query_without_candidate_identity,
          vx::arg("query"), vx::arg("candidates"), vx::arg("profiles"));
}

}  // namespace scout
