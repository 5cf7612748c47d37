#include "question_forms.hpp"

#include "../ops.hpp"
#include "../recognisers/lexicon.hpp"

#include <algorithm>

namespace blueprint {
namespace {
using wording::W;

constinit vx::Key k_negated_spans{"negated_spans"};

bool letter_or_digit(char32_t c) { return wording::latin(c) || (c >= U'0' && c <= U'9'); }

// Whether a blank at i stands between two Latin words, inside a name written
// in them (Amazon VC, TikTok Shop).
// Only a word of letters is part of a name: a blank before a code or an
// identifier (ASIN B0D7654321) parts it from the word before.
bool inside_latin_name(const std::u32string& text, size_t i) {
    if (i == 0 || i + 1 >= text.size() || !wording::blank(text[i]) || !wording::latin(text[i - 1]))
        return false;
    size_t k = i + 1;
    while (k < text.size() && wording::latin(text[k]))
        ++k;
    if (k == i + 1 || (k < text.size() && letter_or_digit(text[k])))
        return false;
    for (k = i; k > 0 && wording::latin(text[k - 1]);)
        --k;
    return k == 0 || !letter_or_digit(text[k - 1]);
}

// A stretch that begins or ends at a blank inside a name written in Latin
// words negates the whole name: a reading that stops at every blank
// (TikTok Shop除外 read from Shop, 不含Amazon VC read to Amazon) would leave
// the rest of it a name of its own, which a step could pin.
void whole_latin_names(const wording::TokenStream& stream, std::vector<QuestionForms::Range>& ranges) {
    const std::u32string& text = stream.points();
    for (QuestionForms::Range& range : ranges) {
        if (range.to > text.size())
            continue;
        while (range.from >= 2 && wording::latin(text[range.from]) && inside_latin_name(text, range.from - 1)) {
            range.from -= 1;
            while (range.from > 0 && letter_or_digit(text[range.from - 1]))
                --range.from;
        }
        bool cut = false;
        while (range.to < text.size() && inside_latin_name(text, range.to)) {
            cut = true;
            range.to += 1;
            while (range.to < text.size() && letter_or_digit(text[range.to]))
                ++range.to;
        }
        // A list the cut went on with (不含Amazon VC和Walmart) is negated with
        // it, to the end of its words: a clause mark, a blank that parts
        // words, or a word no name holds (的).
        if (!cut || stream.word_at(range.to, W::joiner) == 0)
            continue;
        while (range.to < text.size() && !stream.char_is(range.to, W::clause_mark) &&
               !(wording::blank(text[range.to]) && !inside_latin_name(text, range.to)) &&
               stream.word_at(range.to, W::not_in_name) == 0)
            ++range.to;
    }
}

bool same_text(nb::handle known, nb::handle text) {
    if (text.ptr() == known.ptr())
        return true;
    return PyUnicode_Check(text.ptr()) &&
           PyUnicode_GET_LENGTH(text.ptr()) == PyUnicode_GET_LENGTH(known.ptr()) && vx::str_equal(text, known);
}
}  // namespace

void QuestionForms::read_as_question(nb::handle text) {
    if (PyUnicode_Check(text.ptr()) && !question(text))
        questions_.push_back({nb::borrow(text), nb::object(), nb::object()});
}

QuestionForms::Question* QuestionForms::question(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        return nullptr;
    for (Question& known : questions_)
        if (same_text(known.text, text))
            return &known;
    return nullptr;
}

nb::str QuestionForms::nfkc(nb::handle text) {
    Question* known = question(text);
    if (!known)
        return vx::nfkc(text);
    if (!known->nfkc.is_valid())
        known->nfkc = vx::nfkc(known->text);
    return nb::borrow<nb::str>(known->nfkc);
}

nb::str QuestionForms::component_form(nb::handle text) {
    Question* known = question(text);
    if (!known)
        return vx::casefold(vx::strip(vx::nfkc(text)));
    if (!known->component.is_valid())
        known->component = vx::casefold(vx::strip(nfkc(known->text)));
    return nb::borrow<nb::str>(known->component);
}

const wording::TokenStream& QuestionForms::stream(nb::handle text) {
    for (const std::unique_ptr<wording::TokenStream>& known : streams_)
        if (same_text(known->text(), text))
            return *known;
    return *streams_.emplace_back(std::make_unique<wording::TokenStream>(text));
}

const QuestionReading& QuestionForms::reading(nb::handle text) {
    for (const std::unique_ptr<QuestionReading>& known : readings_)
        if (same_text(known->text(), text))
            return *known;
    // Made before it is kept: its reading may ask for negated stretches.
    auto made = std::make_unique<QuestionReading>(stream(text), *this);
    readings_.push_back(std::move(made));
    return *readings_.back();
}

nb::object QuestionForms::negated_spans(nb::handle text) {
    for (const auto& [known, spans] : negated_)
        if (same_text(known, text))
            return spans;
    nb::object spans = vx::call_method(op::time_scope.get(), k_negated_spans, text);
    // Every step of the call reads them: an iterable the host hands out once is kept as a list.
    if (!PyList_Check(spans.ptr()) && !PyTuple_Check(spans.ptr()))
        spans = vx::to_list(spans);
    negated_.emplace_back(nb::borrow(text), spans);
    return spans;
}

const std::vector<QuestionForms::Range>& QuestionForms::negated_ranges(nb::handle text) {
    for (const auto& [known, ranges] : ranges_)
        if (same_text(known, text))
            return ranges;
    nb::object spans = negated_spans(text);
    const Py_ssize_t length = vx::str_len(text);
    std::vector<Range> ranges;
    for (nb::handle span : spans) {
        auto [start, end] = vx::unpack<2>(span);
        nb::object bounds = vx::checked(PySlice_New(start.ptr(), end.ptr(), nullptr));
        Py_ssize_t from = 0, to = 0, step = 1;
        if (PySlice_Unpack(bounds.ptr(), &from, &to, &step) < 0)
            vx::rethrow();
        PySlice_AdjustIndices(length, &from, &to, step);
        if (to > from)
            ranges.push_back({static_cast<size_t>(from), static_cast<size_t>(to)});
    }
    if (!ranges.empty() && PyUnicode_Check(text.ptr()))
        whole_latin_names(stream(text), ranges);
    return ranges_.emplace_back(nb::borrow(text), std::move(ranges)).second;
}

nb::list QuestionForms::negated_pairs(nb::handle text) {
    nb::list pairs;
    for (const Range& range : negated_ranges(text))
        pairs.append(vx::make_tuple({vx::py_int(static_cast<long long>(range.from)),
                                     vx::py_int(static_cast<long long>(range.to))}));
    return pairs;
}

std::vector<QuestionForms::Range> merged(std::vector<QuestionForms::Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const QuestionForms::Range& a, const QuestionForms::Range& b) { return a.from < b.from; });
    std::vector<QuestionForms::Range> out;
    for (const QuestionForms::Range& range : ranges) {
        if (!out.empty() && range.from < out.back().to)
            out.back().to = std::max(out.back().to, range.to);
        else
            out.push_back(range);
    }
    return out;
}

}  // namespace blueprint
