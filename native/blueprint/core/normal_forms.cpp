// The normal forms every comparison of the planner goes through, and the one
// de-duplication rule of the lists it builds.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key empty{""};
}  // namespace

// NFKC, full case folding, then trimming of Unicode whitespace; anything that
// is not text has the empty normal form.
nb::object normalize(nb::handle value) {
    if (!vx::is_str(value))
        return nb::borrow(empty.get());
    return vx::fold(value);
}

// Enumeration values compare without any whitespace at all, so "Amazon SC"
// and "amazonsc" are one value.
nb::object normalize_enum(nb::handle value) {
    vx::expect_str(value, "value");
    nb::str folded = vx::casefold(vx::nfkc(value));
    return vx::join(empty, vx::split(folded));
}

// First occurrences in input order; empty values (by truth) are dropped
// before they are hashed.
nb::object deduplicate(nb::handle values) {
    nb::list result;
    nb::set seen;
    for (nb::handle item : values) {
        if (!vx::truth(item) || vx::contains(seen, item))
            continue;
        seen.add(item);
        result.append(item);
    }
    return result;
}

}  // namespace blueprint
