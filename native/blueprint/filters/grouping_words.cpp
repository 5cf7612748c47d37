#include "grouping_words.hpp"

#include "filters.hpp"
#include "keys.hpp"
#include "label_index.hpp"
#include "resolution_steps.hpp"

#include <algorithm>
#include <optional>

namespace blueprint::grouping {
namespace {

using wording::W;

// The end of the clause `at` is in, blanks before it left out.
size_t clause_end(const TokenStream& text, size_t at) {
    return std::max(at, text.skip_blanks_back(text.clause_end(at)));
}

// After a label word ending at `end`, the answer a yes/no question offers
// (是美国吗, 是不是美国, 是否为美国): from the character after 是 to the end of
// the clause, so that what the copula leaves (不是, 否为) and the 吗 that ends
// the question go with it.
std::optional<Span> offered_answer(const TokenStream& text, size_t end) {
    size_t at = text.skip_blanks(end);
    // 销量最高的站点，是美国吗: the answer may be offered after a comma.
    if (text.char_is(at, W::comma))
        at = text.skip_blanks(at + 1);
    if (const size_t whether = text.word_at(at, W::whether)) {
        const size_t from = text.skip_blanks(at + whether);
        size_t to = clause_end(text, from);
        const size_t clause = to;
        while (to > from && text.char_is(to - 1, W::yes_no_end))
            --to;
        return to > from ? std::optional<Span>({at + 1, clause}) : std::nullopt;
    }
    if (!text.char_is(at, W::be))
        return std::nullopt;
    const size_t from = text.skip_blanks(at + 1);
    const size_t to = clause_end(text, from);
    if (to <= from + 1 || !text.char_is(to - 1, W::yes_no_end))
        return std::nullopt;
    return Span{at + 1, to};
}

// Whether the clause ending at `end` is the last one and ends in a question
// mark (哪个店铺最高？澜岸-美国？).
bool last_question(const TokenStream& text, size_t end) {
    const size_t mark = text.skip_blanks(end);
    return text.char_is(mark, W::question_mark) && text.skip_blanks(mark + 1) == text.size();
}

// A guess written inside a clause, at `at` (最高的店铺应该是栖禾-美国吧, 最高的
// 店铺是不是栖禾-英国): from after 是 of 是不是, or from the guess word, to the
// end of the clause.
constexpr size_t kLongestOfferedClause = 16;
std::optional<Span> guess_at(const TokenStream& text, size_t at) {
    size_t from = std::u32string::npos;
    if (text.word_at(at, W::whether) > 0)
        from = at + 1;
    else if (text.word_at(at, W::guess) > 0)
        from = at;
    if (from == std::u32string::npos)
        return std::nullopt;
    const size_t end = clause_end(text, at);
    return end - at <= kLongestOfferedClause ? std::optional<Span>(Span{from, end}) : std::nullopt;
}

// A clause of its own, after a clause mark ending at `start`, that offers
// the answer to a question asking which (哪个国家销售额最高，是美国吗 / ？是不是
// 三部 / ，栖禾-美国吗 / ，三部对吧 / ？二部？): what follows 是 or 是不是, or
// the whole clause where a short one ends in 吗 or 吧, or, in a question
// that asks which (`which`), is the last and asked (前十的ASIN，美国站？ names
// the site).
std::optional<Span> offered_clause(const TokenStream& text, size_t start, bool which) {
    const size_t at = text.skip_blanks(start);
    const size_t end = clause_end(text, at);
    if (end <= at)
        return std::nullopt;
    if (std::optional<Span> guess = guess_at(text, at))
        return guess;
    if (!text.char_is(end - 1, W::yes_no_end) && !(which && last_question(text, end)))
        return std::nullopt;
    if (text.char_is(at, W::be))
        return Span{at + 1, end};
    return end - at <= kLongestOfferedClause ? std::optional<Span>(Span{at, end}) : std::nullopt;
}

// Whether a clause of its own made of a guess tag (，对吧 / ，是吗？) follows
// the clause mark at `mark`: it makes the clause before it a guess.
bool guess_tag_after(const TokenStream& text, size_t mark) {
    if (mark >= text.size())
        return false;
    const size_t at = text.skip_blanks(mark + 1);
    const size_t tag = text.word_at(at, W::guess_tag);
    return tag > 0 && text.skip_blanks(at + tag) == text.clause_end(at);
}

// Whether a label word of `labels` ends at `end`.
bool label_before(const std::u32string& folded, size_t end, const std::vector<std::u32string>& labels) {
    for (const std::u32string& word : labels)
        if (word.size() <= end && folded.compare(end - word.size(), word.size(), word) == 0)
            return true;
    return false;
}

// In X里… or X中… (国家里, 部门中, 一部里) the answer a clause guesses: what
// follows 是 up to the end of a guessed clause (国家里销售额最低的是加拿大吧,
// 一部里销量最高的店铺是栖禾-美国吧), or, where X is a label word and no 是
// follows, all that follows 里 (部门里九部的销量最低吧, 国家里美国卖得最好，对吧).
// X itself stays: a member written before 里 still scopes the question.
std::optional<Span> guess_within(const TokenStream& text, const std::u32string& folded, size_t at,
                                 const std::vector<std::u32string>& labels) {
    const size_t end = clause_end(text, at);
    if (!guessed_clause(text, end))
        return std::nullopt;
    for (size_t be = at + 1; be < end; ++be)
        if (text.char_is(be, W::be))
            return be + 1 < end ? std::optional<Span>(Span{be + 1, end}) : std::nullopt;
    if (at + 1 < end && label_before(folded, at, labels))
        return Span{at + 1, end};
    return std::nullopt;
}

// Whether a question word begins text[from, to): what follows asks for a
// value instead of naming one (站点是哪个).
bool asks_at(const TokenStream& text, size_t from, size_t to) {
    const size_t word = text.shortest_at(from, W::question_word);
    return word > 0 && from + word <= to;
}

// Whether the label word ending at `end` labels the value written after it
// (站点是美国): not a question for one (站点是哪个, 站点是美国吗).
bool labels_a_value(const TokenStream& text, size_t end) {
    const size_t at = text.skip_blanks(end);
    const size_t copula = text.word_at(at, W::copula);
    if (copula == 0)
        return false;
    if (offered_answer(text, end))
        return false;
    const size_t from = text.skip_blanks(at + copula);
    const size_t to = std::min(clause_end(text, from), from + 4);
    return to <= from || !asks_at(text, from, to);
}

bool groups_at(const TokenStream& text, size_t at, size_t end) {
    return text.word_before(at, W::groups_before) > 0 || text.word_at(end, W::groups_after) > 0;
}

}  // namespace

bool guessed_clause(const TokenStream& text, size_t end) {
    return (end > 0 && text.char_is(end - 1, W::yes_no_end)) || text.word_before(end, W::guess_tag) > 0 ||
           guess_tag_after(text, text.clause_end(end));
}

std::vector<std::u32string> label_words(QuestionForms& forms) { return filters::labels_of(forms).words_and_labels(); }

bool each_of_them(const TokenStream& text, size_t at) {
    return at < text.size() && text[at] == U'各' && text.word_at(at + 1, W::each_after) > 0;
}

bool ranks(QuestionForms& forms, nb::handle normalized) {
    const TokenStream& text = forms.stream(normalized);
    const wording::OrderWords words = text.order_words();
    return words.highest || words.lowest || words.limit || text.position_rank();
}

void Stretches::add(size_t from, size_t to) {
    if (from < reach_.size())
        reach_[from] = std::max(reach_[from], to);
}

void Stretches::settle() {
    for (size_t i = 1; i < reach_.size(); ++i)
        reach_[i] = std::max(reach_[i], reach_[i - 1]);
}

Stretches negated_stretches(QuestionForms& forms, nb::handle text, size_t length) {
    Stretches negated(length);
    for (const QuestionForms::Range& range : forms.negated_ranges(text))
        negated.add(range.from, range.to);
    negated.settle();
    return negated;
}

const Stretches& LongerLabels::longer_than(size_t length) {
    for (const auto& [shortest, stretches] : by_length_)
        if (shortest == length)
            return stretches;
    if (!found_) {
        for (const std::u32string& label : labels_) {
            if (label.empty())
                continue;
            for (size_t at = text_.find(label); at != std::u32string::npos; at = text_.find(label, at + 1))
                occurrences_.emplace_back(at, at + label.size());
        }
        found_ = true;
    }
    Stretches longer(text_.size());
    for (const auto& [from, to] : occurrences_)
        if (to - from > length)
            longer.add(from, to);
    longer.settle();
    return by_length_.emplace_back(length, std::move(longer)).second;
}

bool names_for_grouping(const TokenStream& text, const std::u32string& term, Ranking& ranked,
                        const Stretches* negated, LongerLabels* longer) {
    if (term.empty())
        return false;
    const std::u32string& points = text.points();
    for (size_t at = points.find(term); at != std::u32string::npos; at = points.find(term, at + 1)) {
        const size_t end = at + term.size();
        if (labels_a_value(text, end) || (negated && negated->hold(at, end)))
            continue;
        if (longer && longer->longer_than(term.size()).hold(at, end))
            continue;
        if (groups_at(text, at, end) || ranked())
            return true;
    }
    return false;
}

nb::object without_offered_answers(QuestionForms& forms, nb::handle text) {
    const TokenStream& stream = forms.stream(text);
    // An answer is offered after 是 or 为, or with a guess, a 吗 or a question mark.
    bool offers = false, which = false;
    for (size_t at = 0; at < stream.size(); ++at) {
        offers = offers || stream.word_at(at, W::be | W::whether | W::guess | W::yes_no_end | W::question_mark) > 0;
        which = which || stream.char_is(at, W::which);
    }
    // Only a question that ranks, or asks which, offers its answer.
    if (!offers || (!which && !ranks(forms, op::_normalize(text))))
        return nb::borrow(text);
    // Label words are matched as the lexicon reads the question.
    const std::u32string folded = wording::keys_of(stream.points());
    std::vector<Span> answers;
    const std::vector<std::u32string> labels = label_words(forms);
    for (const std::u32string& word : labels)
        for (size_t at = folded.find(word); at != std::u32string::npos; at = folded.find(word, at + 1))
            if (std::optional<Span> answer = offered_answer(stream, at + word.size()))
                answers.push_back(*answer);
    // The first 里 or 中 of a clause after what it scopes; its clause is read once.
    for (size_t at = 1, read_to = 0; at < stream.size(); ++at) {
        if (at < read_to || !stream.char_is(at, W::within) || stream.char_is(at - 1, W::clause_mark) ||
            wording::blank(stream[at - 1]))
            continue;
        read_to = stream.clause_end(at);
        if (std::optional<Span> answer = guess_within(stream, folded, at, labels))
            answers.push_back(*answer);
    }
    for (size_t at = 0; at < stream.size(); ++at) {
        std::optional<Span> answer =
            stream.char_is(at, W::clause_mark) ? offered_clause(stream, at + 1, which) : guess_at(stream, at);
        if (answer)
            answers.push_back(*answer);
    }
    if (answers.empty())
        return nb::borrow(text);
    // Answers overlap (我猜我猜…): each place is blanked once.
    std::sort(answers.begin(), answers.end());
    std::u32string written = vx::code_points(text);
    size_t blanked = 0;
    for (const auto& [from, to] : answers) {
        for (size_t at = std::max(from, blanked); at < to; ++at)
            written[at] = U' ';
        blanked = std::max(blanked, to);
    }
    return filters::text_of(written);
}

}  // namespace blueprint::grouping
