// The question's normal forms, made once per resolution run. A run asks for
// the NFKC and the component normal form of the same 4096-character question
// dozens of times (every field, both passes); the driver opens a run for its
// thread and the recognisers ask it first. The forms are pure functions of
// the text and are only handed out for an equal text, so results never
// change; nothing outlives the run.
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::filters {

class QuestionForms {
  public:
    explicit QuestionForms(nb::handle question);
    ~QuestionForms();
    QuestionForms(const QuestionForms&) = delete;
    QuestionForms& operator=(const QuestionForms&) = delete;

    // unicodedata.normalize("NFKC", text)
    static nb::str nfkc(nb::handle text);
    // NFKC, then trimming, then full case folding.
    static nb::str component_form(nb::handle text);

  private:
    static QuestionForms* run_for(nb::handle text);

    nb::object question_;
    nb::object nfkc_;
    nb::object component_;
    QuestionForms* previous_;
};

}  // namespace blueprint::filters
