// Candidates, profiles by alias and slot readings: the pieces every tier
// shares.
#include "ops.hpp"

#include <algorithm>
#include <vector>

namespace scout {

// Copies only the card's alias, name and category, then adds the given score and reasons.
nb::dict candidate_of(nb::handle card, nb::handle score, nb::handle reasons) {
    return vx::make_dict({
        {word::dataset_alias, vx::item(card, word::dataset_alias)},
        {word::dataset_name, vx::item(card, word::dataset_name)},
        {word::dataset_category, vx::item(card, word::dataset_category)},
        {word::score, score},
        {word::reasons, reasons},
    });
}

// Sorts the Python list in place by descending score, then by ascending case-folded alias. Each
// key is read once per candidate. With scores 5, 5, 3 and aliases "b", "A", "c", the order becomes
// "A", "b", "c".
void sort_candidates(nb::handle candidates) {
    struct Keyed {
        nb::object score;
        nb::object folded;
        nb::object candidate;
    };
    std::vector<Keyed> keyed;
    for (nb::handle c : candidates)
        keyed.push_back({vx::item(c, word::score), vx::casefold(vx::item(c, word::dataset_alias)), nb::borrow(c)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (!vx::equal(a.score, b.score))
            return vx::less(b.score, a.score);
        return vx::less(a.folded, b.folded);
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        if (PyList_SetItem(candidates.ptr(), (Py_ssize_t)i, keyed[i].candidate.release().ptr()) != 0)
            vx::rethrow();
}

nb::dict profiles_by_alias(nb::handle profiles) {
    nb::dict by_alias;
    for (nb::handle profile : profiles)
        by_alias[vx::item(vx::item(profile, word::card), word::dataset_alias)] = profile;
    return by_alias;
}

nb::dict slot_reading(nb::handle host_slots) {
    nb::dict reading;
    for_each_item(host_slots,
                  [&](nb::handle name, nb::handle values) { reading[name] = vx::make_set(values); });
    return reading;
}

}  // namespace scout
