// Steps of one resolution run that no caller outside the run reaches: the
// question with its exclusions blanked, the clarification of an exclusion,
// the values a question writes whole, and the writes and disclosures that
// tell a narrower or looser match from complete equality.
#pragma once

#include <string>
#include <vector>

#include "keys.hpp"

namespace blueprint::filters {

// The question as every recogniser reads it, each negated stretch replaced
// by blanks of the same length, and the stretches themselves, each read on
// its own as the platform scope reads it.
struct Exclusions {
    nb::object visible;
    std::vector<nb::object> stretches;
};
Exclusions read_exclusions(nb::handle query);

// After both passes of a planned run: the first field (ASIN, then the enum
// component specs in order) that is not written and whose value a negated
// stretch names is sent to clarification, because a filter can only pin
// values, never leave one out. Returns the contract.
nb::object clarify_first_exclusion(QuestionForms& forms, nb::handle contract,
                                   const std::vector<nb::object>& stretches, nb::handle adapter,
                                   nb::handle enum_cache, nb::handle consumed);

// Whether a filter on the field is already written.
bool field_written(nb::handle execution, nb::handle field_name);

// For each form, whether it occurs in `text` at least once outside every
// occurrence of a longer one of the forms.
std::vector<bool> written_on_their_own(const std::u32string& text, const std::vector<std::u32string>& forms);

// The values a reverse lookup found written whole ("exact") that `text`
// writes on their own, not only inside a longer one of them; none for any
// other kind of hit.
nb::list written_whole(nb::handle text, nb::handle found, const Normalizer& normalize);

// The values, in order, whose normal form nothing in the run has claimed.
nb::list unclaimed(nb::handle values, const Normalizer& normalize, nb::handle consumed);

// What the reverse lookup of the authorized values finds in `text`: every
// value written whole on its own (`whole`), and those of the hits that
// nothing has claimed yet (`matched`): the values written whole, or else
// those found by their head or inside a longer word.
struct LookupHits {
    nb::list matched;
    nb::list whole;
    bool exact = false;    // the hits are values written whole
    bool by_head = false;  // the hits are values found by their head
};
LookupHits unclaimed_hits(QuestionForms& forms, nb::handle text, nb::handle values, nb::handle normalize_fn,
                          const Normalizer& normalize, nb::handle consumed);

// Writes one value found by the head the question writes, recorded and
// disclosed as such, not as complete equality.
void write_head_match_filter(nb::handle contract, nb::handle execution, nb::handle field_name,
                             nb::handle label_zh, nb::handle requested, nb::handle resolved, nb::handle head);

// A value the question names beside the pinned ones that the account does
// not hold: the answer must not present the result as the whole request.
void disclose_unheld_value(nb::handle contract, nb::handle label_zh, nb::handle value, nb::handle pinned);

}  // namespace blueprint::filters
