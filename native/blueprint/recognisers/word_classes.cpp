/*
 * Reads Chinese planning wording from a string of code points with plain scans, using no lattice:
 * word matches at or ending at a place, blanks, whole numbers, time units and time words, rank
 * words and the first rank asked by position. number_at feeds time_word and rank_count, and
 * rank_count feeds position_rank. ranks_on_its_own calls time_word, so a leading 前, 后, 末 or 头
 * ranks again after a whole time word. Every offset is an index into that string.
 */
#include "word_classes.hpp"

#include "vexlor/common.hpp"

namespace blueprint::words {
namespace {

bool one_of(char32_t c, std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; }

bool latin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Numerals that only count: no department is named with them.
constexpr std::u32string_view kCountingNumerals = U"千万两几";

// 后, 末 and 头 rank only on their own, not as the end of a longer word
// (之后, 月末, 周末); 前 likewise (目前, 之前, 以前).
// After a whole time word it ranks again (上月前3部门, 本周前三).
bool ranks_on_its_own(const std::u32string& text, size_t start) {
    // Ranks at once at the start or where the character before cannot end a longer word; 目前
    // instead goes on to the time-word check.
    if (start == 0 || !one_of(text[start - 1], U"之以然目此当从向提日月周年季期龙"))
        return true;
    // Tries each time word of length 2 to 8 that ends exactly at start: in 上月前3, start is 2 and
    // time_word(text, 0) returns 2, so 前 ranks.
    constexpr size_t kLongestTimeWord = 8;
    for (size_t k = 2; k <= start && k <= kLongestTimeWord; ++k)
        if (time_word(text, start - k) == k)
            return true;
    return false;
}

}  // namespace

// False where the word would run past the end of the text.
bool at(const std::u32string& text, size_t i, std::u32string_view word) {
    return i + word.size() <= text.size() && std::u32string_view(text).substr(i, word.size()) == word;
}

bool ends_at(const std::u32string& text, size_t end, std::u32string_view word) {
    return end >= word.size() && end <= text.size() && at(text, end - word.size(), word);
}

// Uses Python's whitespace test, so the ideographic blank counts as a blank too.
bool blank(char32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }

size_t skip_blanks(const std::u32string& text, size_t i) {
    while (i < text.size() && blank(text[i]))
        ++i;
    return i;
}

size_t skip_blanks_back(const std::u32string& text, size_t end) {
    while (end > 0 && blank(text[end - 1]))
        --end;
    return end;
}

// Chinese numerals plus any Unicode decimal digit; 几 is not a numeral here, so callers that read
// it test for it apart.
bool numeral(char32_t c) {
    return one_of(c, U"零〇一二三四五六七八九十百千万两") || Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c));
}

// Leaves the value at its default and returns only the length and whether the number is a
// quantity. 上百 gives length 2: the prefix moves j to i + 1 and the loop reads 百. 好几 gives length 2
// with nothing after the prefix.
Number number_at(const std::u32string& text, size_t i) {
    const size_t n = text.size();
    size_t j = i;
    bool quantity = false;
    if (at(text, j, U"好几")) {
        j += 2;
        quantity = true;
    } else if (j + 1 < n && one_of(text[j], U"上数") && one_of(text[j + 1], U"十百千万")) {
        ++j;  // 上百, 数千
        quantity = true;
    }
    const size_t digits = j;
    while (j < n && (numeral(text[j]) || text[j] == U'几')) {
        quantity = quantity || one_of(text[j], kCountingNumerals);
        ++j;
    }
    // Nothing was read, or a prefix stands alone; only 好几 may stand alone.
    if (j == i || (j == digits && !at(text, i, U"好几")))
        return {};
    // 500多部, 一千余部, 十来部: about that many.
    if (j > digits && j + 1 < n && one_of(text[j], U"多余来") && text[j + 1] == U'部') {
        ++j;
        quantity = true;
    }
    return {j - i, quantity};
}

size_t time_unit(const std::u32string& text, size_t i) {
    // Longer units are tried first so 个月 gives 2, not 0 at 个.
    for (std::u32string_view unit : {U"个星期", U"个季度", U"个月", U"季度", U"半年", U"星期"})
        if (at(text, i, unit))
            return unit.size();
    if (i < text.size() && one_of(text[i], U"天日周月年"))
        return 1;
    return 0;
}

size_t time_word(const std::u32string& text, size_t i) {
    if (i >= text.size())
        return 0;
    if (one_of(text[i], U"本上下今昨明去前这当")) {
        size_t j = i + 1;
        // Allows 一 between the lead and its unit: 上一个月 reads 4 places.
        if (at(text, j, U"一") && time_unit(text, j + 1) > 0)
            ++j;
        if (const size_t unit = time_unit(text, j))
            return j + unit - i;
    }
    // A lead with a number and a unit, blanks allowed between (近 7 天, 前3天). 前 directly before a
    // unit (前天) was already taken by the branch above.
    for (std::u32string_view lead : {U"最近", U"过去", U"近", U"前"}) {
        if (!at(text, i, lead))
            continue;
        const size_t from = skip_blanks(text, i + lead.size());
        const Number number = number_at(text, from);
        if (number.length == 0)
            continue;
        const size_t after = skip_blanks(text, from + number.length);
        if (const size_t unit = time_unit(text, after))
            return after + unit - i;
    }
    return 0;
}

bool rank_word_before(const std::u32string& text, size_t end) {
    const size_t e = skip_blanks_back(text, end);
    for (std::u32string_view word : {U"倒数", U"排名", U"排行"})
        if (ends_at(text, e, word))
            return true;
    if (e >= 1 && one_of(text[e - 1], U"前后末头") && ranks_on_its_own(text, e - 1))
        return true;
    // Matches top in any letter case and not after a Latin letter, so laptop does not rank.
    if (e >= 3 && (text[e - 3] | 0x20) == U't' && (text[e - 2] | 0x20) == U'o' && (text[e - 1] | 0x20) == U'p' &&
        (e == 3 || !latin(text[e - 4])))
        return true;
    // 最高的, 最多的, 最不好的
    if (e >= 1 && text[e - 1] == U'的')
        for (size_t k = 2; k <= 4 && e - 1 >= k; ++k)
            if (text[e - 1 - k] == U'最')
                return true;
    return false;
}

namespace {

// A whole number at i that counts no items and starts no time word.
size_t rank_count(const std::u32string& text, size_t i) {
    const Number number = number_at(text, i);
    // 第3天 gives 0 because a time unit follows; 第两 gives 0 because 两 makes a quantity.
    if (number.length == 0 || number.quantity || time_unit(text, i + number.length) > 0)
        return 0;
    return number.length;
}

bool asks_which_in_clause(const std::u32string& text, size_t from) {
    // Looks only up to the next clause mark.
    for (size_t k = from; k < text.size() && !clause_mark(text[k]); ++k)
        if (at(text, k, U"是哪") || at(text, k, U"是什么") || at(text, k, U"是谁"))
            return true;
    return false;
}

}  // namespace

std::optional<PositionRank> position_rank(const std::u32string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Returns the first match scanning left to right. In 倒数第二, the 倒数 branch finds no number
        // at 第, and the 第 branch then orders from the lowest because 倒数 ends right before it.
        if (text[i] == U'第') {
            const size_t length = rank_count(text, i + 1);
            const size_t end = i + 1 + length;
            if (length == 0)
                continue;
            const char32_t next = end < text.size() ? text[end] : U'\0';
            const size_t before = skip_blanks_back(text, i);
            // 毛利第一: right after a metric, unless a department follows (销量第二部门 asks
            // only with 是哪个).
            const bool asks = one_of(next, U"高多大好低少小差名位的") || ends_at(text, before, U"排") ||
                              (metric_word_before(text, before) && next != U'部') ||
                              ends_at(text, before, U"排名") || ends_at(text, before, U"排行") ||
                              asks_which_in_clause(text, end);
            if (!asks)
                continue;
            // Holds the count's span [i + 1, end) and whether it orders from the lowest.
            PositionRank rank{i + 1, end, one_of(next, U"低少小差") || ends_at(text, before, U"倒数")};
            // 第一和第二差多少: the rows run to the last position listed.
            for (size_t k = skip_blanks(text, end); k < text.size();) {
                // Each 和, 与, 跟, 及, 、 or 以及 followed by another 第N moves the count span to that
                // later number.
                const size_t joined = at(text, k, U"以及") ? 2 : one_of(text[k], U"和与跟及、") ? 1 : 0;
                const size_t next_rank = skip_blanks(text, k + joined);
                const size_t more = joined > 0 && at(text, next_rank, U"第") ? rank_count(text, next_rank + 1) : 0;
                if (more == 0)
                    break;
                rank.count_start = next_rank + 1;
                rank.count_end = next_rank + 1 + more;
                k = skip_blanks(text, rank.count_end);
            }
            return rank;
        }
        // 排名后2, 末3名, 倒数3: the last N.
        if (one_of(text[i], U"后末") || at(text, i, U"倒数")) {
            const size_t word = text[i] == U'倒' ? 2 : 1;
            const size_t from = skip_blanks(text, i + word);
            const size_t length = rank_count(text, from);
            // 后 and 末 must stand on their own; 倒数 needs no check.
            if (length > 0 && (word == 2 || ranks_on_its_own(text, i)))
                return PositionRank{from, from + length, true};
        }
    }
    return std::nullopt;
}

bool connecting_char(char32_t c) {
    // Only the one-character entries of kConnecting count.
    for (std::u32string_view word : kConnecting)
        if (word.size() == 1 && word[0] == c)
            return true;
    return false;
}

bool clause_mark(char32_t c) { return one_of(c, kClauseMarks); }

// The longest of kMetricWords written at i, or 0.
size_t metric_word_at(const std::u32string& text, size_t i) {
    size_t best = 0;
    for (std::u32string_view word : kMetricWords)
        if (word.size() > best && at(text, i, word))
            best = word.size();
    return best;
}

bool metric_word_before(const std::u32string& text, size_t end) {
    for (std::u32string_view word : kMetricWords)
        if (ends_at(text, end, word))
            return true;
    return false;
}

}  // namespace blueprint::words
