// What one planning call reads of its question, made once and handed down to
// every step that reads it (their context): the NFKC and the component normal
// form of the question as the steps read it, each text's token stream and
// the departments it writes, and the stretches of each text the user negated,
// asked of the host once per text. A planning call asks for these dozens of times (every field,
// both passes of the resolution, the field checks); they are pure functions
// of the text and are only handed out for an equal text, so results never
// change; nothing outlives the call. Called from Python, an operation gets
// forms of its own: every text is then read as it comes.
#pragma once

#include "vexlor/common.hpp"

#include "../recognisers/question_reading.hpp"
#include "../recognisers/token_stream.hpp"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace blueprint {

namespace filters {
class LabelIndex;
}

class QuestionForms {
  public:
    QuestionForms() = default;
    explicit QuestionForms(nb::handle question) { read_as_question(question); }
    QuestionForms(const QuestionForms&) = delete;
    QuestionForms& operator=(const QuestionForms&) = delete;

    // Makes `text` one of the texts whose normal forms are kept: the question,
    // and the question with its negated stretches blanked.
    void read_as_question(nb::handle text);

    // unicodedata.normalize("NFKC", text)
    nb::str nfkc(nb::handle text);
    // NFKC, then trimming, then full case folding.
    nb::str component_form(nb::handle text);

    // A text of the call (the question, its normal forms, each negated
    // stretch) read once into its token stream.
    const wording::TokenStream& stream(nb::handle text);
    // The departments a text of the call writes, read once per text.
    const QuestionReading& reading(nb::handle text);

    // time_scope.negated_spans(text), asked of the host once per text.
    nb::object negated_spans(nb::handle text);
    // The same stretches as offsets into the text, bounded as slicing the
    // text bounds them (a missing end is the text's end, a negative offset
    // counts from the end, offsets are clipped), empty ones left out, in the
    // host's order. Every step reads the host's stretches this way. The
    // reference stays valid for the whole call: later texts never move it.
    struct Range {
        size_t from, to;
    };
    const std::vector<Range>& negated_ranges(nb::handle text);
    // The same ranges as a list of (start, end) pairs, for the steps that
    // take the host's form.
    nb::list negated_pairs(nb::handle text);

    // The corrections a text writes (上月Walmart，不对，Temu; 换成一部): each
    // takes back what is written in [back_from, back_to), the words before
    // it in the clause that says more than a correction, and puts what is
    // written in [put_from, put_to) instead. Read once per text.
    struct Retraction {
        size_t back_from, back_to, put_from, put_to;
    };
    const std::vector<Retraction>& retractions(nb::handle text);

    // The names a correction puts instead of a member that no field holds
    // (李娜，不对，王芳): each with the component entry of the field of the
    // member taken back, as written. The run asks about them.
    std::vector<std::pair<nb::object, nb::object>>& unheld_replacements() { return unheld_; }

    // The stretches of the question the user negated, each as its own text;
    // the component filter resolution reads the question with them blanked,
    // and no value they name is pinned.
    void set_exclusions(std::vector<nb::object> stretches) { stretches_ = std::move(stretches); }
    const std::vector<nb::object>& exclusions() const { return stretches_; }
    // The label words of the component fields, read once (filters/label_index.hpp).
    const filters::LabelIndex& label_index();

  private:
    struct Question {
        nb::object text, nfkc, component;
    };
    Question* question(nb::handle text);

    std::vector<Question> questions_;
    std::vector<nb::object> stretches_;
    std::shared_ptr<const filters::LabelIndex> label_index_;
    std::vector<std::pair<nb::object, nb::object>> unheld_;
    std::vector<std::unique_ptr<wording::TokenStream>> streams_;
    std::vector<std::unique_ptr<QuestionReading>> readings_;
    std::vector<std::pair<nb::object, nb::object>> negated_;
    // A deque: the ranges handed out stay where they are as more are read.
    std::deque<std::pair<nb::object, std::vector<Range>>> ranges_;
    std::deque<std::pair<nb::object, std::vector<Retraction>>> retractions_;
};

// The ranges merged where they overlap, in text order: each place of the
// text is read once however the host's stretches overlap.
std::vector<QuestionForms::Range> merged(std::vector<QuestionForms::Range> ranges);

// An operation that reads the question within a planning call.
template <auto Fn>
using RunOp = vx::ContextOp<QuestionForms, Fn>;

namespace filters {
using blueprint::QuestionForms;
}  // namespace filters

}  // namespace blueprint
