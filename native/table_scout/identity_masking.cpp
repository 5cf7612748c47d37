// Identity masking: the named datasets' own identity text (alias, name,
// description, field terms) must not be read as requested slot values, so it
// is blanked out of the question before the slots are read.
#include "ops.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace scout {

nb::object semantic_query_without_candidate_identity(Plan& plan, nb::handle query, nb::handle candidates,
                                                     nb::handle profiles) {
    static constinit const vx::Key* identity_keys[] = {&word::dataset_alias, &word::dataset_name,
                                                       &word::description};
    vx::expect_str(query, "query");
    vx::expect_list(candidates, "candidates");
    vx::expect_list(profiles, "profiles");
    nb::object named = op::_description_candidate_profiles(candidates, profiles);
    nb::object term_keys = op::FIELD_TERM_KEYS.get();

    // Distinct normal forms, in the order first met.
    std::vector<nb::str> terms;
    nb::set seen;
    auto collect = [&](nb::handle raw) {
        if (!vx::truth(raw))
            return;
        nb::str term = plan.normal_form(raw);
        if (vx::str_len(term) == 0 || seen.contains(term))
            return;
        seen.add(term);
        terms.push_back(term);
    };
    for (nb::handle profile : named) {
        nb::object card = vx::item(profile, word::card);
        for (const vx::Key* key : identity_keys)
            collect(vx::get(card, *key, word::empty));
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
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    nb::object text = nb::borrow(query);
    for (const auto& [len, index] : order) {
        nb::str blank = vx::lit(std::string((size_t)len, ' '));
        text = vx::replace(text, terms[index], blank);
    }
    return text;
}

}  // namespace scout
