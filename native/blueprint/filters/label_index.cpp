/*
 * Builds a lookup of the label words of the enumerated component fields from a sequence of spec
 * dicts, and lets a QuestionForms build it once and reuse it. The constructor fills two views of
 * the same specs: a flat list of LabelWord entries in table order and one LabelField per dict
 * spec. The query methods all scan those lists linearly, so their results keep the table's order.
 */
#include "label_index.hpp"

#include "../ops.hpp"
#include "../recognisers/lexicon.hpp"

namespace blueprint {
namespace filters {
namespace {

constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_field_name{"field_name"};
constinit vx::Key k_reverse_lookup{"reverse_lookup"};
constinit vx::Key k_label_zh{"label_zh"};

}  // namespace

// Entries that are not dicts are skipped. Every dict adds a LabelField, even one with no usable
// terms. Only string terms whose folded form is non-empty become LabelWords, so fields_ can list a
// field that has no word in words_.
LabelIndex::LabelIndex(nb::handle specs) {
    for (nb::handle spec : specs) {
        if (!PyDict_Check(spec.ptr()))
            continue;
        nb::object field = vx::get(spec, k_field_name);
        const bool reverse = vx::truth(vx::get(spec, k_reverse_lookup));
        nb::object label = vx::get(spec, k_label_zh);
        // emplace_back returns a reference to the new field, which the term loop below fills.
        // Nothing else is added to fields_ while that loop runs, so the reference stays valid.
        LabelField& entry = fields_.emplace_back(
            LabelField{field, nb::borrow(spec), vx::is_str(label) ? folded(label) : std::u32string(), {}});
        for (nb::handle term : vx::or_empty_tuple(vx::get(spec, k_label_terms))) {
            if (!vx::is_str(term))
                continue;
            std::u32string form = folded(term);
            if (form.empty())
                continue;
            entry.words.push_back(form);
            // The verb flag is looked up on the folded form, so it matches the way the lexicon
            // reads the text.
            const bool verb = wording::lexicon().is(form, wording::W::label_verb);
            words_.push_back({std::move(form), field, nb::borrow(spec), verb, reverse});
        }
    }
}

// Duplicate forms are kept, and a field with no words gives an empty vector.
std::vector<std::u32string> LabelIndex::of_field(nb::handle field_name) const {
    std::vector<std::u32string> forms;
    for (const LabelWord& word : words_)
        if (vx::equal(word.field_name, field_name))
            forms.push_back(word.form);
    return forms;
}

bool LabelIndex::is_word(const std::u32string& word) const {
    for (const LabelWord& entry : words_)
        if (entry.form == word)
            return true;
    return false;
}

// For a field with words a and b and label L, this adds a, b, L. A field with an empty label adds
// only its words.
std::vector<std::u32string> LabelIndex::words_and_labels() const {
    std::vector<std::u32string> all;
    for (const LabelField& field : fields_) {
        all.insert(all.end(), field.words.begin(), field.words.end());
        if (!field.label.empty())
            all.push_back(field.label);
    }
    return all;
}

// Empty forms are never stored, so an empty word cannot match every text.
bool LabelIndex::any_in(const std::u32string& text) const {
    for (const LabelWord& word : words_)
        if (text.find(word.form) != std::u32string::npos)
            return true;
    return false;
}

// Example: for text "abcd" with words "ab" then "abc", at[0] first holds "ab" and then "abc". The
// strict < keeps the earlier word when two words have the same length. Searching again from k+1
// finds overlapping occurrences. The pointers refer into words_, so they are valid only while this
// index lives.
std::vector<const LabelWord*> LabelIndex::longest_at(const std::u32string& text) const {
    std::vector<const LabelWord*> at(text.size(), nullptr);
    for (const LabelWord& word : words_)
        for (size_t k = text.find(word.form); k != std::u32string::npos; k = text.find(word.form, k + 1))
            if (!at[k] || at[k]->form.size() < word.form.size())
                at[k] = &word;
    return at;
}

}  // namespace filters

// The index is built from the spec table on the first call and reused afterwards. A later change
// to the table is not seen by this forms object.
const filters::LabelIndex& QuestionForms::label_index() {
    if (!label_index_)
        label_index_ = std::make_shared<const filters::LabelIndex>(op::_ENUM_COMPONENT_SPECS.get());
    return *label_index_;
}

}  // namespace blueprint
