#include "token_stream.hpp"

#include <algorithm>

namespace blueprint::wording {
namespace {

// Beyond this a number counts no rows: only how it compares matters.
constexpr long kLargest = 1'000'000'000'000L;

bool decimal(char32_t c) { return Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)); }

// The value of a run of numerals read whole (十二 12, 二十一 21, 两千 2000, 1万
// 10000, 一百零五 105), or -1 where it has none (一二, digits beside Chinese
// digits).
long value_of(std::u32string_view run) {
    long total = 0, section = 0, digit = -1;
    bool after_digit = false;  // the last character was a digit with no unit yet
    for (char32_t c : run) {
        const long v = numeral_value(c);
        if (v < 0)
            return -1;
        if (decimal(c)) {
            digit = after_digit && digit >= 0 ? std::min(kLargest, digit * 10 + v) : v;
            after_digit = true;
            continue;
        }
        if (v < 10) {
            if (after_digit && v != 0 && digit != 0)
                return -1;  // 一二: digits listed, not a number
            digit = v;
            after_digit = v != 0;
            continue;
        }
        after_digit = false;
        const long count = digit < 0 ? 1 : digit;
        if (v == 10000) {
            total = std::min(kLargest, total + (section + count) * v);
            section = 0;
        } else {
            section = std::min(kLargest, section + count * v);
        }
        digit = -1;
    }
    return std::min(kLargest, total + section + std::max(digit, 0L));
}

}  // namespace

bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

TokenStream::TokenStream(nb::handle text) : text_(nb::borrow<nb::str>(text)), points_(vx::code_points(text)) {
    const size_t n = points_.size();
    for (char32_t& c : points_) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == 0x3000)
            c = U' ';
    }
    const Lexicon& lexicon = wording::lexicon();
    starts_.reserve(n + 1);
    std::vector<uint32_t> ending(n + 2, 0);
    for (size_t i = 0; i < n; ++i) {
        starts_.push_back(static_cast<uint32_t>(words_.size()));
        lexicon.each_at(points_, i, [&](const Lexicon::Match& m) {
            words_.push_back({static_cast<uint32_t>(i), m.length, m.classes});
            ++ending[i + m.length + 1];
        });
    }
    starts_.push_back(static_cast<uint32_t>(words_.size()));
    for (size_t e = 1; e < ending.size(); ++e)
        ending[e] += ending[e - 1];
    ends_.assign(ending.begin(), ending.end() - 1);
    by_end_.resize(words_.size());
    for (uint32_t w = 0; w < words_.size(); ++w)
        by_end_[ending[words_[w].start + words_[w].length]++] = w;

    clause_end_.resize(n + 1);
    next_filled_.resize(n + 1);
    numerals_end_.resize(n + 1);
    counting_from_.resize(n + 1);
    clause_end_[n] = next_filled_[n] = numerals_end_[n] = counting_from_[n] = static_cast<uint32_t>(n);
    for (size_t i = n; i-- > 0;) {
        clause_end_[i] = char_is(i, W::clause_mark) ? static_cast<uint32_t>(i) : clause_end_[i + 1];
        next_filled_[i] = blank(points_[i]) ? next_filled_[i + 1] : static_cast<uint32_t>(i);
        numerals_end_[i] =
            numeral(points_[i]) || char_is(i, W::counting_numeral) ? numerals_end_[i + 1] : static_cast<uint32_t>(i);
        counting_from_[i] = char_is(i, W::counting_numeral) ? static_cast<uint32_t>(i) : counting_from_[i + 1];
    }
}

size_t TokenStream::word_at(size_t i, Classes classes) const {
    size_t longest = 0;
    if (i < size())
        for (uint32_t w = starts_[i]; w < starts_[i + 1]; ++w)
            if (words_[w].classes.meets(classes))
                longest = words_[w].length;
    return longest;
}

size_t TokenStream::shortest_at(size_t i, Classes classes) const {
    if (i < size())
        for (uint32_t w = starts_[i]; w < starts_[i + 1]; ++w)
            if (words_[w].classes.meets(classes))
                return words_[w].length;
    return 0;
}

size_t TokenStream::word_before(size_t end, Classes classes) const {
    size_t longest = 0;
    if (end <= size())
        for (uint32_t k = ends_[end]; k < (end < size() ? ends_[end + 1] : by_end_.size()); ++k)
            if (const Found& w = words_[by_end_[k]]; w.classes.meets(classes))
                longest = std::max<size_t>(longest, w.length);
    return longest;
}

bool TokenStream::inside_word(size_t i, Classes classes) const {
    const size_t reach = lexicon().longest();
    for (size_t start = i > reach ? i - reach : 0; start < i; ++start)
        for (uint32_t w = starts_[start]; w < starts_[start + 1]; ++w)
            if (start + words_[w].length > i && words_[w].classes.meets(classes))
                return true;
    return false;
}

bool TokenStream::holds(Classes classes) const {
    return std::any_of(words_.begin(), words_.end(), [&](const Found& w) { return w.classes.meets(classes); });
}

bool TokenStream::is(size_t i, size_t length, Classes classes) const {
    if (i < size())
        for (uint32_t w = starts_[i]; w < starts_[i + 1]; ++w)
            if (words_[w].length == length && words_[w].classes.meets(classes))
                return true;
    return false;
}

size_t TokenStream::skip_blanks(size_t i) const { return i < size() ? next_filled_[i] : i; }

size_t TokenStream::skip_blanks_back(size_t end) const {
    while (end > 0 && blank(points_[end - 1]))
        --end;
    return end;
}

size_t TokenStream::clause_start(size_t i) const {
    while (i > 0 && !char_is(i - 1, W::clause_mark))
        --i;
    return i;
}

Number TokenStream::number_at(size_t i) const {
    const size_t n = size();
    if (i >= n)
        return {};
    size_t j = i;
    bool quantity = false;
    // 好几, 上百, 数千: about that many; the hundred of 上百 is read below.
    const size_t approximate = word_at(i, W::approximate);
    if (approximate > 0) {
        j = i + approximate - (numeral(points_[i + approximate - 1]) ? 1 : 0);
        quantity = true;
    }
    const size_t digits = j;
    j = numerals_end_[j];
    if (j == digits && approximate == 0)
        return {};
    quantity = quantity || counting_from_[digits] < j;
    // No count or rank is written with more numerals than this.
    constexpr size_t kLongestValue = 24;
    const std::u32string_view run(points_.data() + digits, j - digits);
    Number number{j - i, quantity, approximate > 0 || run.size() > kLongestValue ? -1 : value_of(run)};
    // 500多部, 一千余部, 十来部: about that many.
    if (j > digits && j + 1 < n && char_is(j, W::about) && points_[j + 1] == U'部') {
        number.length += 1;
        number.quantity = true;
        number.value = -1;
    }
    return number;
}

size_t TokenStream::time_unit_at(size_t i) const { return word_at(i, W::time_unit); }

size_t TokenStream::time_word_at(size_t i) const {
    if (i >= size())
        return 0;
    if (char_is(i, W::time_prefix)) {
        size_t j = i + 1;
        if (j < size() && points_[j] == U'一' && time_unit_at(j + 1) > 0)
            ++j;
        if (const size_t unit = time_unit_at(j))
            return j + unit - i;
    }
    for (uint32_t w = starts_[i]; w < starts_[i + 1]; ++w) {
        if (!words_[w].classes.has(W::time_lead))
            continue;
        const size_t from = skip_blanks(i + words_[w].length);
        const Number number = number_at(from);
        if (number.length == 0)
            continue;
        const size_t after = skip_blanks(from + number.length);
        if (const size_t unit = time_unit_at(after))
            return after + unit - i;
    }
    return word_at(i, W::time_word);
}

bool TokenStream::time_at(size_t i) const {
    if (time_word_at(i) > 0)
        return true;
    const Number number = number_at(i);
    return number.length > 0 && time_unit_at(i + number.length) > 0;
}

bool TokenStream::ranks_on_its_own(size_t start) const {
    if (start == 0 || !char_is(start - 1, W::rank_blocker))
        return true;
    // After a whole time word it ranks again (上月前3部门, 本周前三), and after
    // a date written with a number (3月前3名, 2024年前5).
    constexpr size_t kLongestTimeWord = 8;
    for (size_t k = 2; k <= start && k <= kLongestTimeWord; ++k) {
        if (time_word_at(start - k) == k)
            return true;
        const Number number = number_at(start - k);
        if (number.length > 0 && number.length < k && time_unit_at(start - k + number.length) == k - number.length)
            return true;
    }
    return false;
}

// 后 right after a Latin letter, a clause mark or a blank begins a word of
// its own (ACOS后两名, ，后两名).
bool TokenStream::after_own_word(size_t i) const {
    return i == 0 || latin(key_of(points_[i - 1])) || char_is(i - 1, W::clause_mark) || blank(points_[i - 1]);
}

// A Latin word of `classes` glued right after other letters (CADtop 5,
// laptop): its length, or 0. Such a word ranks only where a row count follows
// it (USDtop 5), never on its own (desktop, stopwatch) nor before a measure
// (laptop 15寸).
size_t TokenStream::glued_word_at(size_t i, Classes classes) const {
    if (i == 0 || i >= size() || !latin(points_[i - 1]) || !latin(points_[i]))
        return 0;
    size_t e = i;
    while (e < size() && latin(points_[e]))
        ++e;
    return lexicon().is(std::u32string_view(points_.data() + i, e - i), classes) ? e - i : 0;
}

std::optional<RowLimit> TokenStream::row_limit_at(size_t i) const {
    size_t j = 0;
    bool lead = false, cap = false;
    if (const size_t word = std::max(word_at(i, W::limit_lead), glued_word_at(i, W::limit_lead))) {
        const bool character = is(i, word, W::rank_char);
        // 目前3部, 之前, 提前: 前 inside another word ranks nothing.
        if (character && !ranks_on_its_own(i))
            return std::nullopt;
        lead = true;
        j = skip_blanks(i + word);
        // top-5
        if (!character && j < size() && points_[j] == U'-')
            j = skip_blanks(j + 1);
    } else if (const size_t take = word_at(i, W::take_rows | W::row_cap)) {
        cap = !is(i, take, W::take_rows);
        j = skip_blanks(i + take);
        // 最多给我30条, 最多显示25条: a verb between the cap and its count.
        if (cap)
            j = skip_blanks(j + word_at(j, W::cap_verb));
    } else {
        return std::nullopt;
    }
    // The count, read whole: ASCII digits, or numerals one of the limit count
    // words must write (一千 and 十五 are no limit).
    size_t k = j;
    long value = -1;
    if (k < size() && points_[k] >= U'0' && points_[k] <= U'9') {
        value = 0;
        for (; k < size() && points_[k] >= U'0' && points_[k] <= U'9'; ++k)
            value = std::min(value * 10 + static_cast<long>(points_[k] - U'0'), 5001L);
        if (value < 1 || value > 5000)
            value = -1;
    } else {
        while (k < size() && !decimal(points_[k]) && lexicon().value_of(points_[k]) >= 0)
            ++k;
        if (k > j && is(j, k - j, W::limit_count))
            value = value_of(std::u32string_view(points_.data() + j, k - j));
    }
    if (k == j)
        return std::nullopt;
    // 前3个月, top 10天, 15寸, 3件: a time span or a measure, never rows.
    const size_t after = skip_blanks(k);
    if (word_at(after, W::count_time | W::measure_unit) > 0)
        return std::nullopt;
    // 前3分, 前2时: a time; 分别, 分开, and 分 before a label after digits
    // (top100分平台, 前10分部门), are no time (十分 stays the word "very").
    if (char_is(after, W::clock_unit) && word_at(after, W::fen) == 0 &&
        !(decimal(points_[k - 1]) && char_is(after, W::divide) &&
          word_at(after + 1, W::field_label | W::department_label) > 0))
        return std::nullopt;
    const size_t unit = word_at(after, cap ? Classes(W::line_unit) : Classes(W::limit_unit));
    if (unit > 0 && word_at(after + unit, W::count_time) > 0)
        return std::nullopt;
    if (unit == 0 && !lead)
        return std::nullopt;
    return RowLimit{value, i, unit > 0 ? after + unit : k};
}

std::optional<OrderKey> TokenStream::order_key_at(size_t i) const {
    // A label longer than this is no key of an order phrase.
    constexpr size_t kLongestLabel = 40;
    const size_t key = word_at(i, W::order_by);
    if (key == 0)
        return std::nullopt;
    auto in_label = [](char32_t c) {
        return cjk(c) || ascii_alnum(c) || c == U'_' || c == U'(' || c == U')' || c == U'%' || c == U'.' ||
               c == U'-';
    };
    const size_t from = skip_blanks(i + key);
    for (size_t e = from; e < size() && e - from < kLongestLabel && in_label(points_[e]); ++e) {
        const size_t at = skip_blanks(e + 1);
        if (const size_t phrase = word_at(at, W::order_phrase))
            return OrderKey{from, e + 1, at + phrase};
    }
    return std::nullopt;
}

OrderWords TokenStream::order_words() const {
    OrderWords found;
    for (size_t i = 0; i < size(); ++i) {
        if (!found.limit)
            found.limit = row_limit_at(i);
        // USDtop 5: a glued top orders where it counts rows.
        const bool glued_limit = found.limit && found.limit->start == i && glued_word_at(i, W::highest_first) > 0;
        if (!found.highest && (word_at(i, W::highest_first) > 0 || glued_limit))
            found.highest = i;
        if (!found.lowest && word_at(i, W::lowest_first) > 0)
            found.lowest = i;
        if (!found.sort && word_at(i, W::sort_ask) > 0 && !inside_word(i, W::not_sorting))
            found.sort = i;
        if (!found.key)
            found.key = order_key_at(i);
    }
    return found;
}

bool TokenStream::rank_word_before(size_t end) const {
    const size_t e = skip_blanks_back(end);
    if (word_before(e, W::rank_word) > 0)
        return true;
    if (e >= 1 && char_is(e - 1, W::rank_char) && ranks_on_its_own(e - 1))
        return true;
    // 最高的, 最多的, 最不好的
    if (e >= 1 && points_[e - 1] == U'的')
        for (size_t k = 2; k <= 4 && e - 1 >= k; ++k)
            if (char_is(e - 1 - k, W::superlative))
                return true;
    return false;
}

size_t TokenStream::rank_count(size_t i) const {
    // 百分之十, 10% and 一半 are shares of the rows, never a count of them.
    if (word_at(i, W::percent_before | W::half) > 0)
        return 0;
    const Number number = number_at(i);
    if (number.length == 0 || number.quantity || time_unit_at(i + number.length) > 0 ||
        word_at(skip_blanks(i + number.length), W::percent_after) > 0)
        return 0;
    return number.length;
}

size_t TokenStream::label_at(size_t i, const Labels& labels) const {
    size_t longest = 0;
    for (const std::u32string& label : labels) {
        if (label.size() <= longest || i + label.size() > size())
            continue;
        size_t k = 0;
        while (k < label.size() && key_of(points_[i + k]) == label[k])
            ++k;
        if (k == label.size())
            longest = label.size();
    }
    return longest;
}

// A count of rows at i: a number any numerals write (两 too) and a counter
// (3个, 两名, 三家) or a label (两部门); never a time (3个月, 两周) or a share.
std::optional<RowCount> TokenStream::counted_rows_at(size_t i, const Labels& labels) const {
    if (word_at(i, W::percent_before | W::half) > 0)
        return std::nullopt;
    const Number number = number_at(i);
    if (number.length == 0 || number.value < 1 || number.value > 5000)
        return std::nullopt;
    const size_t k = skip_blanks(i + number.length);
    if (time_unit_at(k) > 0 || word_at(k, W::percent_after) > 0)
        return std::nullopt;
    if (const size_t counter = word_at(k, W::row_counter))
        return RowCount{number.value, i, k + counter, skip_blanks(k + counter)};
    if (label_at(k, labels) > 0 || is(k, 2, W::department_label))
        return RowCount{number.value, i, k, k};
    return std::nullopt;
}

// 活动后3天, 上新后两周: 后 after an event is a time.
bool TokenStream::after_event(size_t i) const { return word_before(skip_blanks_back(i), W::event) > 0; }

// 排名后, 排在最后, 销量后, 销售额末尾: a place written after 排 or a metric ranks.
bool TokenStream::ranked_or_measured_before(size_t i) const {
    const size_t before = skip_blanks_back(i);
    return word_before(before, W::rank_verb) > 0 || metric_before(before);
}

// 最后, 末尾 at i: the last place after 排 (排名最后, 排在末尾的两个部门), the
// last N with a count (最后两名, 末尾三名), or after a metric where a counter
// or a label follows (销量末尾的店铺). Followed by a verb it is "finally"
// (最后按从高到低排), by a time a time (最后一周).
std::optional<PositionRank> TokenStream::last_place_at(size_t i, size_t word, const Labels& labels) const {
    const size_t j = skip_blanks(i + word);
    if (word_at(j, W::finally_verb) > 0 || time_at(j))
        return std::nullopt;
    size_t k = j;
    if (k < size() && points_[k] == U'的')
        k = skip_blanks(k + 1);
    // 最后的那个部门
    if (char_is(k, W::determiner))
        k = skip_blanks(k + 1);
    if (const std::optional<RowCount> rows = counted_rows_at(k, labels))
        return PositionRank{rows->value, true, i, rows->end, true};
    const size_t before = skip_blanks_back(i);
    if (word_before(before, W::rank_verb) > 0)
        return PositionRank{0, true, i, i + word, true};
    if (metric_before(before) && (label_at(k, labels) > 0 || word_at(k, W::row_counter) > 0))
        return PositionRank{0, true, i, i + word, true};
    return std::nullopt;
}

bool TokenStream::asks_which_at(size_t i) const { return word_at(skip_blanks(i), W::asks_which) > 0; }

bool TokenStream::asks_which_in_clause(size_t from) const {
    if (next_which_.empty()) {
        next_which_.resize(size() + 1);
        next_which_[size()] = static_cast<uint32_t>(size());
        for (size_t i = size(); i-- > 0;)
            next_which_[i] = word_at(i, W::asks_which) > 0 ? static_cast<uint32_t>(i) : next_which_[i + 1];
    }
    return from < size() && next_which_[from] < clause_end(from);
}

bool TokenStream::ordinal_asks_rank(size_t i, size_t* end) const {
    if (!char_is(i, W::ordinal))
        return false;
    const size_t length = rank_count(i + 1);
    if (length == 0)
        return false;
    const size_t e = i + 1 + length;
    if (end)
        *end = e;
    const size_t before = skip_blanks_back(i);
    const bool ranked_before = word_before(before, W::rank_verb) > 0;
    // 第N部门 and 第N部 name the department N部: they rank only where 排 comes
    // before them or a question for the member right after them.
    if (e < size() && points_[e] == U'部')
        return ranked_before || asks_which_at(e + (is(e, 2, W::department_label) ? 2 : 1));
    // 毛利第一: right after a metric.
    return char_is(e, W::position_ask) || ranked_before || metric_before(before) || asks_which_in_clause(e);
}

std::optional<PositionRank> TokenStream::position_rank(const Labels& labels) const {
    auto count_at = [&](size_t i) {
        const long value = number_at(i).value;
        return value >= 1 && value <= 5000 ? value : -1;
    };
    for (size_t i = 0; i < size(); ++i) {
        size_t end = 0;
        if (ordinal_asks_rank(i, &end)) {
            const size_t before = skip_blanks_back(i);
            PositionRank rank{count_at(i + 1), char_is(end, W::low) || word_before(before, W::countdown) > 0, i, end};
            // 第二和第一差多少: the rows run to the largest position listed.
            for (size_t k = skip_blanks(end); k < size();) {
                const size_t joined = word_at(k, W::joiner);
                const size_t next = skip_blanks(k + joined);
                const size_t more = joined > 0 && char_is(next, W::ordinal) ? rank_count(next + 1) : 0;
                if (more == 0)
                    break;
                rank.count = std::max(rank.count, count_at(next + 1));
                k = skip_blanks(next + 1 + more);
                rank.end = k;
            }
            return rank;
        }
        if (const size_t word = word_at(i, W::last_place))
            if (const std::optional<PositionRank> last = last_place_at(i, word, labels))
                return last;
        // 排名后2, 末3名, 倒数3: the last N.
        if (const size_t word = word_at(i, W::from_last | W::countdown)) {
            const bool countdown = is(i, word, W::countdown);
            if (!countdown && after_event(i))
                continue;
            const size_t from = skip_blanks(i + word);
            const std::optional<RowCount> rows = counted_rows_at(from, labels);
            if (const size_t length = rank_count(from); length > 0 && (countdown || ranks_on_its_own(i)))
                return PositionRank{count_at(from), true, i, rows ? rows->end : from + length, true};
            // 销量后两名, 排名后两部门, 倒数两名, ACOS后两名, ，后两名: 两 counts
            // rows where the place plainly ranks or 后 begins a word of its own.
            if (rows && (countdown || ranked_or_measured_before(i) || after_own_word(i)))
                return PositionRank{rows->value, true, i, rows->end, true};
        }
    }
    return std::nullopt;
}

std::optional<RowCount> TokenStream::superlative_count(const Labels& labels) const {
    for (size_t i = 0; i + 1 < size(); ++i) {
        size_t from = 0;
        const bool which = char_is(i, W::which);
        const size_t side = word_at(i, W::ranked_side);
        if (char_is(i, W::superlative) && i + 2 < size() && char_is(i + 1, W::extreme) && points_[i + 2] == U'的')
            from = skip_blanks(i + 3);
        else if (side > 0 && i + side < size() && points_[i + side] == U'的')
            from = skip_blanks(i + side + 1);
        else if (which)
            from = skip_blanks(i + 1);
        else
            continue;
        // 最高的那三个国家
        if (!which && char_is(from, W::determiner))
            from = skip_blanks(from + 1);
        // 哪一个 is 哪个: which one, no count.
        if (std::optional<RowCount> rows = counted_rows_at(from, labels); rows && !(which && rows->value == 1)) {
            rows->start = i;
            return rows;
        }
    }
    return std::nullopt;
}

std::optional<ShareRank> TokenStream::share_rank() const {
    for (size_t i = 0; i < size(); ++i) {
        const size_t word = word_at(i, W::rank_word | W::rank_char);
        // 排名 and 排行 say no side; 前 after 之, 以, 日 and 后 after an event
        // are no rank words.
        if (word == 0 || is(i, word, W::rank_verb) || (is(i, word, W::rank_char) && !ranks_on_its_own(i)))
            continue;
        const bool from_lowest = is(i, word, W::from_last | W::countdown);
        if (from_lowest && !is(i, word, W::countdown) && after_event(i))
            continue;
        const size_t j = skip_blanks(i + word);
        if (const size_t share = word_at(j, W::half))
            return ShareRank{from_lowest, i, j + share};
        if (const size_t share = word_at(j, W::percent_before)) {
            const size_t from = skip_blanks(j + share);
            if (const Number number = number_at(from); number.length > 0)
                return ShareRank{from_lowest, i, from + number.length};
            continue;
        }
        const Number number = number_at(j);
        if (number.length == 0)
            continue;
        size_t k = j + number.length;
        // 0.5%
        if (k + 1 < size() && points_[k] == U'.')
            if (const Number fraction = number_at(k + 1); fraction.length > 0)
                k += 1 + fraction.length;
        k = skip_blanks(k);
        if (const size_t share = word_at(k, W::percent_after))
            return ShareRank{from_lowest, i, k + share};
    }
    return std::nullopt;
}

std::optional<HighLowOrder> TokenStream::high_low_order() const {
    // A key longer than this is no key of 高低.
    constexpr size_t kLongestKey = 20;
    for (size_t i = 0; i < size(); ++i) {
        const size_t key = word_at(i, W::order_key);
        if (key == 0)
            continue;
        const size_t from = skip_blanks(i + key);
        const size_t end = std::min(clause_end(from), from + kLongestKey);
        for (size_t k = from; k < end; ++k) {
            // 按 again begins a key of its own.
            if (k > from && word_at(k, W::order_key) > 0)
                break;
            const size_t word = word_at(k, W::high_low);
            if (word == 0)
                continue;
            // 按国家看销量多少 asks how much: 多少 orders only before 排.
            if (is(k, word, W::question_word) && word_at(skip_blanks(k + word), W::rank_verb) == 0)
                break;
            size_t to = skip_blanks_back(k);
            if (to > from && points_[to - 1] == U'的')
                to = skip_blanks_back(to - 1);
            return HighLowOrder{from, std::max(from, to)};
        }
    }
    return std::nullopt;
}

}  // namespace blueprint::wording
