// Whether a dataset card covers a metric word. Cards carry both Chinese
// labels and technical names, so the word is tried first and then the
// canonical field it is an alias of ("销量" against "order_qty").
#include "lexicon.hpp"

namespace lexicon {

namespace {

// The card's terms in normal form; non-str and blank items drop out.
nb::set normalized_card_terms(nb::handle card_terms) {
    nb::set terms;
    for (nb::handle item : card_terms) {
        nb::object term = normalized(item);
        if (vx::truth(term))
            terms.add(term);
    }
    return terms;
}

bool has(const nb::set& terms, nb::handle term) {
    int r = PySet_Contains(terms.ptr(), term.ptr());
    if (r < 0)
        vx::rethrow();
    return r == 1;
}

}  // namespace

bool metric_term_is_covered(nb::handle requested_term, nb::handle card_terms) {
    vx::expect_str(requested_term, "requested_term");
    nb::set card = normalized_card_terms(card_terms);
    nb::object requested = normalized(requested_term);
    if (has(card, requested))
        return true;

    // Only the first field that lists the word is consulted, and only its
    // technical name counts: sibling aliases never stand for each other.
    nb::object table = vx::global("FIELD_QUERY_TERMS");
    for (nb::handle entry : table.attr("items")()) {
        nb::object field = entry[0];
        for (nb::handle term : entry[1]) {
            if (vx::equal(normalized(term), requested))
                return has(card, normalized(field));
        }
    }
    return false;
}

}  // namespace lexicon
