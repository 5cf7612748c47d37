/*
 * Computes the question's NFKC form and its component form (NFKC, trimmed, case-folded) only once,
 * and keeps one QuestionReading per distinct text. For any text that is not the question, the
 * normal forms are recomputed on each call.
 */
#include "question_forms.hpp"

namespace blueprint::filters {
namespace {
nb::str computed_component_form(nb::handle text) { return vx::casefold(vx::strip(vx::nfkc(text))); }
}  // namespace

// Forms built with no question never match, so nothing is cached for them. Comparing pointers
// first, then lengths, avoids a full string comparison in most calls.
bool QuestionForms::is_question(nb::handle text) const {
    if (!question_.is_valid() || !PyUnicode_Check(text.ptr()))
        return false;
    if (text.ptr() == question_.ptr())
        return true;
    if (PyUnicode_GET_LENGTH(text.ptr()) != PyUnicode_GET_LENGTH(question_.ptr()))
        return false;
    return vx::str_equal(text, question_);
}

nb::str QuestionForms::nfkc(nb::handle text) {
    if (!is_question(text))
        return vx::nfkc(text);
    if (!nfkc_.is_valid())
        nfkc_ = vx::nfkc(question_);
    return nb::borrow<nb::str>(nfkc_);
}

nb::str QuestionForms::component_form(nb::handle text) {
    if (!is_question(text))
        return computed_component_form(text);
    // The component form is built from the cached NFKC form, so the question is normalized only
    // once.
    if (!component_.is_valid())
        component_ = vx::casefold(vx::strip(nfkc(question_)));
    return nb::borrow<nb::str>(component_);
}

// Readings are found by text equality through a linear search. Each reading is held by a
// unique_ptr, so references already handed out stay valid when the vector grows.
const QuestionReading& QuestionForms::reading(nb::handle text) {
    for (const std::unique_ptr<QuestionReading>& known : readings_)
        if (vx::str_equal(known->text(), text))
            return *known;
    readings_.push_back(std::make_unique<QuestionReading>(text));
    return *readings_.back();
}

}  // namespace blueprint::filters
