// The question's normal forms, made once per resolution run. A run asks for
// the NFKC and the component normal form of the same 4096-character question
// dozens of times (every field, both passes), so the driver makes one
// QuestionForms and hands it down to the operations that read the question
// (their context). The forms are pure functions of the text and are only
// handed out for an equal text, so results never change; nothing outlives
// the run. The run's negated stretches travel with them. Called from Python,
// an operation gets forms of its own with no question and no stretches: every
// text is then normalized as it comes.
#pragma once

#include "vexlor/common.hpp"

#include "../recognisers/question_reading.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace blueprint::filters {

class QuestionForms {
  public:
    QuestionForms() = default;
    explicit QuestionForms(nb::handle question) : question_(nb::borrow(question)) {}
    QuestionForms(const QuestionForms&) = delete;
    QuestionForms& operator=(const QuestionForms&) = delete;

    // unicodedata.normalize("NFKC", text)
    nb::str nfkc(nb::handle text);
    // NFKC, then trimming, then full case folding.
    nb::str component_form(nb::handle text);

    // The departments a text of the run writes, read once per text (the
    // question, its normal form, each negated stretch).
    const QuestionReading& reading(nb::handle text);

    // The stretches of the question the user negated, each as its own text;
    // the run reads the question with them blanked, and no value they name
    // is pinned.
    void set_exclusions(std::vector<nb::object> stretches) { stretches_ = std::move(stretches); }
    const std::vector<nb::object>& exclusions() const { return stretches_; }

  private:
    bool is_question(nb::handle text) const;

    nb::object question_;
    nb::object nfkc_;
    nb::object component_;
    std::vector<nb::object> stretches_;
    std::vector<std::unique_ptr<QuestionReading>> readings_;
};

}  // namespace blueprint::filters

namespace blueprint {
// An operation that reads the question within a resolution run.
template <auto Fn>
using RunOp = vx::ContextOp<filters::QuestionForms, Fn>;
}  // namespace blueprint
