// How a question asks about what it names: about each member (一部和二部各多少,
// 各自, 一部PK二部, 差多少), or ranked and grouped by a field it names with a
// label word (销量前三的站点, 站点维度, 站点是哪个), read over the question's
// token stream for the component-filter steps and the group-term check.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlor/common.hpp"

#include "../core/question_forms.hpp"

namespace blueprint::grouping {

using Span = std::pair<size_t, size_t>;  // [from, to) in code points
using wording::TokenStream;

// Whether the 各 at `at` asks about each of what the question names before
// it (一部和二部各多少, 各自, 各卖了多少) instead of grouping by a field (各店铺).
bool each_of_them(const TokenStream& text, size_t at);

// The label words and labels of every component field, from the call's index
// of label words (label_index.hpp).
std::vector<std::u32string> label_words(QuestionForms& forms);

// Whether the clause that ends at `end` (blanks left out) is a guess: it ends
// in 吧, 吗 or a guess tag (…是栖禾-英国对不对), or a guess tag follows it.
bool guessed_clause(const TokenStream& text, size_t end);

// Whether the question ranks what it asks for: an order word (最高, 从高到低,
// 降序 ...), a row count (前三, top5) or a position (第二高, 排名后2), as the
// order and limit read them.
bool ranks(QuestionForms& forms, nb::handle normalized);

// The same, read when first needed.
class Ranking {
  public:
    Ranking(QuestionForms& forms, nb::handle normalized) : forms_(forms), normalized_(normalized) {}
    bool operator()() {
        if (!ranked_)
            ranked_ = ranks(forms_, normalized_);
        return *ranked_;
    }

  private:
    QuestionForms& forms_;
    nb::handle normalized_;
    std::optional<bool> ranked_;
};

// Stretches of a text: whether one of them holds a span is one look-up,
// however many there are.
class Stretches {
  public:
    explicit Stretches(size_t length) : reach_(length + 1, 0) {}
    void add(size_t from, size_t to);
    // Once every stretch is added.
    void settle();
    // Whether a stretch starts at or before `at` and ends at or after `end`.
    bool hold(size_t at, size_t end) const { return reach_[std::min(at, reach_.size() - 1)] >= end; }

  private:
    std::vector<size_t> reach_;  // the farthest end of the stretches starting at or before each position
};

// Where a dataset's labels occur in a question, found once: the occurrences
// of the labels longer than a label word hide the word inside them (销售 in
// 销售额).
class LongerLabels {
  public:
    LongerLabels(const std::u32string& text, std::vector<std::u32string> labels)
        : text_(text), labels_(std::move(labels)) {}
    LongerLabels(const TokenStream& text, std::vector<std::u32string> labels)
        : LongerLabels(text.points(), std::move(labels)) {}
    const Stretches& longer_than(size_t length);

  private:
    const std::u32string& text_;
    std::vector<std::u32string> labels_;
    std::vector<Span> occurrences_;
    bool found_ = false;
    std::deque<std::pair<size_t, Stretches>> by_length_;  // stays put as it grows
};

// Whether the question names a field by the label word `term` (in the
// question's normal form: ASCII letters in lower case) where it ranks or
// groups by it: an occurrence that labels no value (站点是美国; 站点是哪个 does
// ask), outside every negated stretch and every longer label (either may be
// null), in a ranking question or beside a grouping word (按站点, 站点维度).
// Linear in the question.
bool names_for_grouping(const TokenStream& text, const std::u32string& term, Ranking& ranked,
                        const Stretches* negated, LongerLabels* longer);

// The negated stretches of a text as the host marks them, for a look-up.
Stretches negated_stretches(QuestionForms& forms, nb::handle text, size_t length);

// The question with the answers a question that ranks or asks which offers
// for confirmation blanked (销量最多的站点是美国吗, 销量最高的部门是不是一部,
// 哪个国家销售额最高，是美国吗): what follows a label word and 是 up to 吗, or
// follows 是不是, and a clause of its own after a clause mark that offers one.
// The ranking answers them, so no recogniser reads them as values to pin. The
// text itself when there are none.
nb::object without_offered_answers(QuestionForms& forms, nb::handle text);

}  // namespace blueprint::grouping
