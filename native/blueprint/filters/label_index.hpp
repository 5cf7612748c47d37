// The label words of the enumerated component fields (渠道, 品牌, 渠道sku …),
// read once per planning call from the module's table and folded as the
// lexicon reads a text (full-width forms as ASCII, letters in lower case), so
// that every step that looks for a label word in the question finds the same
// words at the same places.
#pragma once

#include <string>
#include <vector>

#include "../core/question_forms.hpp"

namespace blueprint::filters {

// One label word of a component field.
struct LabelWord {
    std::u32string form;
    nb::object field_name;
    nb::object spec;      // the field's entry, held: a callback may rebind the table
    bool verb;            // 销售, 开发: without a copula it sells or develops what follows
    bool reverse_lookup;  // the field's values are also found written bare
};

class LabelIndex {
  public:
    explicit LabelIndex(nb::handle specs);

    // Every label word that is text, in the table's order.
    const std::vector<LabelWord>& words() const { return words_; }
    // The folded label words of one field.
    std::vector<std::u32string> of_field(nb::handle field_name) const;
    // Whether a label word of one of the fields is written in `text` (folded
    // as the lexicon reads it).
    bool any_in(const std::u32string& text) const;
    // The longest label word written at each place of `text`, null where none
    // starts; equal lengths keep the table's order.
    std::vector<const LabelWord*> longest_at(const std::u32string& text) const;

  private:
    std::vector<LabelWord> words_;
};

// The index of the call the forms belong to.
inline const LabelIndex& labels_of(QuestionForms& forms) { return forms.label_index(); }

}  // namespace blueprint::filters
