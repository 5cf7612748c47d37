#include "question_forms.hpp"

namespace blueprint::filters {
namespace {
thread_local QuestionForms* current = nullptr;

nb::str computed_component_form(nb::handle text) { return vx::casefold(vx::strip(vx::nfkc(text))); }
}  // namespace

QuestionForms::QuestionForms(nb::handle question) : question_(nb::borrow(question)), previous_(current) {
    current = this;
}

QuestionForms::~QuestionForms() { current = previous_; }

QuestionForms* QuestionForms::run_for(nb::handle text) {
    QuestionForms* run = current;
    if (!run || !PyUnicode_Check(text.ptr()))
        return nullptr;
    if (text.ptr() == run->question_.ptr())
        return run;
    if (PyUnicode_GET_LENGTH(text.ptr()) != PyUnicode_GET_LENGTH(run->question_.ptr()))
        return nullptr;
    return vx::str_equal(text, run->question_) ? run : nullptr;
}

nb::str QuestionForms::nfkc(nb::handle text) {
    QuestionForms* run = run_for(text);
    if (!run)
        return vx::nfkc(text);
    if (!run->nfkc_)
        run->nfkc_ = vx::nfkc(run->question_);
    return nb::borrow<nb::str>(run->nfkc_);
}

nb::str QuestionForms::component_form(nb::handle text) {
    QuestionForms* run = run_for(text);
    if (!run)
        return computed_component_form(text);
    if (!run->component_)
        run->component_ = vx::casefold(vx::strip(nfkc(run->question_)));
    return nb::borrow<nb::str>(run->component_);
}

}  // namespace blueprint::filters
