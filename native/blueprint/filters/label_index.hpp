// The label words of the enumerated component fields (渠道, 品牌, 渠道sku …),
// read once per planning call from the module's table and folded as the
// lexicon reads a text (full-width forms as ASCII, letters in lower case), so
// that every step that looks for a label word in the question finds the same
// words at the same places.
#pragma once

#include <string>
#include <vector>

#include "../core/question_forms.hpp"
#include "../recognisers/lexicon.hpp"

namespace blueprint::filters {

// A text as the lexicon reads its characters (full-width forms as ASCII,
// letters in lower case): the one folding label words, labels and the values
// compared with them go through.
inline std::u32string folded(nb::handle text) { return wording::keys_of(vx::code_points(text)); }

// One label word of a component field.
struct LabelWord {
    std::u32string form;
    nb::object field_name;
    nb::object spec;      // the field's entry, held: a callback may rebind the table
    bool verb;            // 销售, 开发: without a copula it sells or develops what follows
    bool reverse_lookup;  // the field's values are also found written bare
};

// One component field: its label (渠道SKU, 部门: the department has no label
// word) and its label words, folded.
struct LabelField {
    nb::object field_name;
    nb::object spec;             // the field's entry, held
    std::u32string label;        // empty where the entry has none
    std::vector<std::u32string> words;
};

class LabelIndex {
  public:
    explicit LabelIndex(nb::handle specs);

    // Every label word that is text, in the table's order.
    const std::vector<LabelWord>& words() const { return words_; }
    // Every field of the table, in its order.
    const std::vector<LabelField>& fields() const { return fields_; }
    // Whether `word` (folded) is a label word of a field.
    bool is_word(const std::u32string& word) const;
    // The label words of every field, then its label, field by field.
    std::vector<std::u32string> words_and_labels() const;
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
    std::vector<LabelField> fields_;
};

// The index of the call the forms belong to.
inline const LabelIndex& labels_of(QuestionForms& forms) { return forms.label_index(); }

}  // namespace blueprint::filters
