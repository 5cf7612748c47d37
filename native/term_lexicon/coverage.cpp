// Whether a dataset card covers a metric word. Cards carry both Chinese
// labels and technical names, so the word is tried first and then the
// canonical field it is an alias of ("销量" against "order_qty").
#include "ops.hpp"

namespace lexicon {
namespace {

// The card's terms in normal form; non-str and blank items drop out.
nb::set normalized_card_terms(nb::handle card_terms) {
    nb::set terms;
    for (nb::handle item : card_terms) {
        nb::object term = op::normalize(item);
        if (vx::truth(term))
            terms.add(term);
    }
    return terms;
}

}  // namespace

bool metric_term_is_covered(nb::handle requested_term, nb::handle card_terms) {
    static constinit vx::Key items{"items"};
    vx::expect_str(requested_term, "requested_term");
    nb::set card = normalized_card_terms(card_terms);
    nb::object requested = op::normalize(requested_term);
    if (vx::contains(card, requested))
        return true;

    // Only the first field that lists the word is consulted, and only its
    // technical name counts: sibling aliases never stand for each other.
    for (nb::handle entry : vx::call_method(op::FIELD_QUERY_TERMS.get(), items)) {
        for (nb::handle term : entry[1])
            if (vx::equal(op::normalize(term), requested))
                return vx::contains(card, op::normalize(entry[0]));
    }
    return false;
}

}  // namespace lexicon
