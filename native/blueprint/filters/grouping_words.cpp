#include "grouping_words.hpp"

#include "../recognisers/word_classes.hpp"

#include "filters.hpp"
#include "keys.hpp"
#include "resolution_steps.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace blueprint::grouping {
namespace {

constinit vx::Key k_label_terms{"label_terms"};

// After 各: what makes it ask about each of what is named before it.
constexpr std::u32string_view kEachOfThem[] = {U"自",   U"是",   U"为",   U"有",   U"多少", U"几",
                                               U"卖了", U"卖出", U"卖得", U"占",   U"达到", U"完成",
                                               U"增长", U"下降", U"贡献", U"花了", U"赚了", U"做了"};
// Words around a label word that group by its field.
constexpr std::u32string_view kGroupsBefore[] = {U"按", U"各", U"每个", U"每", U"哪个", U"哪些", U"哪", U"分"};
constexpr std::u32string_view kGroupsAfter[] = {U"维度", U"分组", U"汇总", U"排行", U"排名"};
// A label word, a copula, then the value it labels (站点是美国).
constexpr std::u32string_view kCopulas[] = {U"为", U"是", U"=", U"＝", U"：", U":", U"等于"};
// After a label word and 是: asking whether it is the value written next.
constexpr std::u32string_view kWhetherItIs[] = {U"是不是", U"是否是", U"是否为", U"是否"};
// The end of a yes/no question or of a guess (是美国吗, 三部对吧).
constexpr std::u32string_view kYesNoEnds = U"吗么吧";
// Words that open a guess at the answer (我猜是英国, 应该是栖禾-美国吧).
constexpr std::u32string_view kGuesses[] = {U"我猜是", U"我猜", U"猜是", U"应该是", U"估计是",
                                            U"可能是", U"大概是", U"也许是"};

using words::skip_blanks;

// The end of the clause `at` is in, blanks before it left out.
size_t clause_end(const std::u32string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && !words::clause_mark(text[end]))
        ++end;
    return std::max(at, words::skip_blanks_back(text, end));
}

// After a label word ending at `end`, the answer a yes/no question offers
// (是美国吗, 是不是美国, 是否为美国): from the character after 是 to the end of
// the clause, so that what the copula leaves (不是, 否为) and the 吗 that ends
// the question go with it.
std::optional<Span> offered_answer(const std::u32string& text, size_t end) {
    size_t at = skip_blanks(text, end);
    // 销量最高的站点，是美国吗: the answer may be offered after a comma.
    if (at < text.size() && (text[at] == U'，' || text[at] == U','))
        at = skip_blanks(text, at + 1);
    for (std::u32string_view whether : kWhetherItIs) {
        if (!words::at(text, at, whether))
            continue;
        const size_t from = skip_blanks(text, at + whether.size());
        size_t to = clause_end(text, from);
        const size_t clause = to;
        while (to > from && kYesNoEnds.find(text[to - 1]) != std::u32string_view::npos)
            --to;
        return to > from ? std::optional<Span>({at + 1, clause}) : std::nullopt;
    }
    if (!words::at(text, at, U"是") && !words::at(text, at, U"为"))
        return std::nullopt;
    const size_t from = skip_blanks(text, at + 1);
    const size_t to = clause_end(text, from);
    if (to <= from + 1 || kYesNoEnds.find(text[to - 1]) == std::u32string_view::npos)
        return std::nullopt;
    return Span{at + 1, to};
}

// Whether the clause ending at `end` is the last one and ends in a question
// mark (哪个店铺最高？澜岸-美国？).
bool last_question(const std::u32string& text, size_t end) {
    const size_t mark = skip_blanks(text, end);
    return mark < text.size() && (text[mark] == U'？' || text[mark] == U'?') &&
           skip_blanks(text, mark + 1) == text.size();
}

// A guess written inside a clause, at `at` (最高的店铺应该是栖禾-美国吧, 最高的
// 店铺是不是栖禾-英国): from after 是 of 是不是, or from the guess word, to the
// end of the clause.
constexpr size_t kLongestOfferedClause = 16;
std::optional<Span> guess_at(const std::u32string& text, size_t at) {
    size_t from = std::u32string::npos;
    for (std::u32string_view whether : kWhetherItIs)
        if (from == std::u32string::npos && words::at(text, at, whether))
            from = at + 1;
    for (std::u32string_view guess : kGuesses)
        if (from == std::u32string::npos && words::at(text, at, guess))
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
std::optional<Span> offered_clause(const std::u32string& text, size_t start, bool which) {
    const size_t at = skip_blanks(text, start);
    const size_t end = clause_end(text, at);
    if (end <= at)
        return std::nullopt;
    if (std::optional<Span> guess = guess_at(text, at))
        return guess;
    if (kYesNoEnds.find(text[end - 1]) == std::u32string_view::npos && !(which && last_question(text, end)))
        return std::nullopt;
    if (words::at(text, at, U"是") || words::at(text, at, U"为"))
        return Span{at + 1, end};
    return end - at <= kLongestOfferedClause ? std::optional<Span>(Span{at, end}) : std::nullopt;
}

// Whether the label word ending at `end` labels the value written after it
// (站点是美国): not a question for one (站点是哪个, 站点是美国吗).
bool labels_a_value(const std::u32string& text, size_t end) {
    const size_t at = skip_blanks(text, end);
    for (std::u32string_view copula : kCopulas) {
        if (!words::at(text, at, copula))
            continue;
        if (offered_answer(text, end))
            return false;
        const size_t from = skip_blanks(text, at + copula.size());
        const size_t to = std::min(clause_end(text, from), from + 4);
        return to <= from || !asks_for_value(filters::text_of(text.substr(from, to - from)));
    }
    return false;
}

bool groups_at(const std::u32string& text, size_t at, size_t end) {
    for (std::u32string_view word : kGroupsBefore)
        if (words::ends_at(text, at, word))
            return true;
    for (std::u32string_view word : kGroupsAfter)
        if (words::at(text, end, word))
            return true;
    return false;
}

char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

}  // namespace

std::vector<std::u32string> label_words() {
    std::vector<std::u32string> words;
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        auto add = [&](nb::handle word) {
            std::u32string form = vx::code_points(vx::text_or_empty(op::_normalize(word)));
            if (!form.empty())
                words.push_back(std::move(form));
        };
        for (nb::handle word : vx::or_empty_tuple(vx::get(spec, k_label_terms)))
            add(word);
        add(vx::get(spec, filters::k_label_zh));
    }
    return words;
}

bool each_of_them(const std::u32string& text, size_t at) {
    if (at >= text.size() || text[at] != U'各')
        return false;
    for (std::u32string_view word : kEachOfThem)
        if (words::at(text, at + 1, word))
            return true;
    return false;
}

bool ranks(nb::handle normalized) {
    return vx::found(op::_DESC_RE.get(), normalized) || vx::found(op::_ASC_RE.get(), normalized) ||
           vx::found(op::_LIMIT_RE.get(), normalized) || words::position_rank(vx::code_points(normalized));
}

void Stretches::add(size_t from, size_t to) {
    if (from < reach_.size())
        reach_[from] = std::max(reach_[from], to);
}

void Stretches::settle() {
    for (size_t i = 1; i < reach_.size(); ++i)
        reach_[i] = std::max(reach_[i], reach_[i - 1]);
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

bool names_for_grouping(const std::u32string& text, const std::u32string& term, Ranking& ranked,
                        const Stretches* negated, LongerLabels* longer) {
    if (term.empty())
        return false;
    for (size_t at = text.find(term); at != std::u32string::npos; at = text.find(term, at + 1)) {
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

nb::object without_offered_answers(nb::handle text) {
    std::u32string written = vx::code_points(text);
    if (written.find_first_of(U"是为吗么吧猜？?") == std::u32string::npos)
        return nb::borrow(text);
    // Only a question that ranks, or asks which, offers its answer.
    const bool which = written.find(U'哪') != std::u32string::npos;
    if (!which && !ranks(op::_normalize(text)))
        return nb::borrow(text);
    // Label words are matched as the normal form writes them: CJK as it is,
    // ASCII letters in lower case.
    std::u32string folded = written;
    std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
    std::vector<Span> answers;
    for (const std::u32string& word : label_words())
        for (size_t at = folded.find(word); at != std::u32string::npos; at = folded.find(word, at + 1))
            if (std::optional<Span> answer = offered_answer(folded, at + word.size()))
                answers.push_back(*answer);
    for (size_t at = 0; at < folded.size(); ++at) {
        std::optional<Span> answer =
            words::clause_mark(folded[at]) ? offered_clause(folded, at + 1, which) : guess_at(folded, at);
        if (answer)
            answers.push_back(*answer);
    }
    if (answers.empty())
        return nb::borrow(text);
    for (const auto& [from, to] : answers)
        std::fill(written.begin() + static_cast<std::ptrdiff_t>(from), written.begin() + static_cast<std::ptrdiff_t>(to),
                  U' ');
    return filters::text_of(written);
}

}  // namespace blueprint::grouping
