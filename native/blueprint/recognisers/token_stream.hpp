// One text of a planning call read once, left to right, with the lexicon:
// at every place the words that start there with their classes (a lattice:
// words that overlap are all kept, so each step takes the longest word of the
// classes it decides by), numbers read whole with their values, times, and
// where each clause ends. The steps that decide from the wording of a text
// read its stream; lexicon.hpp names the identifier shapes searched apart.
// Offsets count code points of the text.
#pragma once

#include "lexicon.hpp"

#include "vexlor/common.hpp"

#include <optional>
#include <string>
#include <vector>

namespace blueprint::wording {

// A number written at some place, read whole: 十二, 21, 一千, 两千, 几百, 上百,
// 好几, 500多 (before 部). A quantity is a number no department is named with
// (it holds 千, 万, 两 or 几, or is 上百, 数百, 500多): it counts items.
struct Number {
    size_t length = 0;
    bool quantity = false;
    long value = -1;  // -1 where it has none (几百, 一二)
};

// The words a plan's fields are written with (部门, 国家, 站点), each as the
// lexicon reads characters (key_of).
using Labels = std::vector<std::u32string>;

// A rank the question asks for by position: which member ranks N-th (第二高,
// 销量第二的部门是哪个, 第三的国家, 排第三, 倒数第二), the last N (排名后2,
// 末3名, 销量后两名) or the last place (排在最后, 销量末尾的店铺). `count` is
// the number of rows it reads (the largest position listed: 第二和第一 reads
// two; 0 where a last place writes none, -1 where it is out of range),
// `from_lowest` orders from the lowest; [start, end) holds its words, the
// count and its counter included; `last` where it asks for the last rows
// rather than one position.
struct PositionRank {
    long count;
    bool from_lowest;
    size_t start = 0, end = 0;
    bool last = false;
};

// A count of ranked rows written after 最高的 (最低的两个部门, 最多的3家店铺),
// 靠后的 (排名靠后的5个店铺) or 哪 (哪三个部门): its value, the words
// [start, end) and where the noun it counts would begin.
struct RowCount {
    long value;
    size_t start, end, noun;
};

// A share of the rows after a rank word (前10%, 后百分之五, top 5%, 前一半):
// it orders and counts no rows. [start, end) holds its words.
struct ShareRank {
    bool from_lowest;
    size_t start, end;
};

// 按 … 高低 (按高低排, 按销量高低, 按销售额大小排序): the key written between,
// [from, to), empty where none is.
struct HighLowOrder {
    size_t from, to;
};

// A row limit written as a count (前10名, 头3款式, top 5, top三, top-5, 只要20条,
// 最多50条): the count's value, -1 where no limit can be (前6000名, 前十五名:
// digits from 1 to 5000 or one of the limit count words), and [start, end)
// holding its words. A count followed by a time (前3个月, top 10天) or a
// measure (15寸, 3件) is none; 前 and 头 count only as words of their own
// (not in 目前, 之前, 提前) and top only as a Latin word of its own, or glued
// after letters where a count follows it (USDtop 5; not laptop 15寸).
struct RowLimit {
    long value;
    size_t start, end;
};

// The key an order phrase orders by (按销售额降序, 以毛利率从低到高排名):
// its label [from, to) and where the phrase ends.
struct OrderKey {
    size_t from, to, phrase_end;
};

// How a text asks for its rows to be ordered and counted, read in one pass:
// the first row limit, where the first word ordering from the highest (降序,
// 最高, top, desc) and from the lowest (升序, 最低, 倒数, asc) is written, the
// first key before an order phrase, and the first request to sort (排个序,
// 排一下; not in 安排).
struct OrderWords {
    std::optional<RowLimit> limit;
    std::optional<size_t> highest, lowest, sort;
    std::optional<OrderKey> key;
};

class TokenStream {
  public:
    explicit TokenStream(nb::handle text);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    const nb::str& text() const { return text_; }
    // The text's characters, full-width forms read as their ASCII forms and
    // the ideographic blank as a blank; each keeps its place.
    const std::u32string& points() const { return points_; }
    size_t size() const { return points_.size(); }
    char32_t operator[](size_t i) const { return points_[i]; }

    // The longest word of one of `classes` that starts at i (0 when none), and
    // the shortest.
    size_t word_at(size_t i, Classes classes) const;
    size_t shortest_at(size_t i, Classes classes) const;
    // The longest word of one of `classes` that ends at `end`.
    size_t word_before(size_t end, Classes classes) const;
    // Whether text[i] lies inside a word of one of `classes` that starts
    // before it (比 of 占比).
    bool inside_word(size_t i, Classes classes) const;
    // Whether a word of one of `classes` is written anywhere in the text.
    bool holds(Classes classes) const;
    // Whether text[i, i + length) is a word of one of `classes`.
    bool is(size_t i, size_t length, Classes classes) const;
    // Whether text[i] alone is a word of one of `classes`.
    bool char_is(size_t i, Classes classes) const { return is(i, 1, classes); }
    // Every word that starts at i, shortest first, or that ends at `end`:
    // found(length, classes).
    template <typename Found>
    void each_at(size_t i, Found&& found) const {
        if (i < size())
            for (uint32_t w = starts_[i]; w < starts_[i + 1]; ++w)
                found(size_t{words_[w].length}, words_[w].classes);
    }
    template <typename Found>
    void each_before(size_t end, Found&& found) const {
        if (end <= size())
            for (uint32_t k = ends_[end]; k < (end < size() ? ends_[end + 1] : by_end_.size()); ++k)
                found(size_t{words_[by_end_[k]].length}, words_[by_end_[k]].classes);
    }

    // Blanks.
    size_t skip_blanks(size_t i) const;
    size_t skip_blanks_back(size_t end) const;
    // The first clause mark at or after i (the text's end when none), and
    // where the clause that holds i begins.
    size_t clause_end(size_t i) const { return i < clause_end_.size() ? clause_end_[i] : size(); }
    size_t clause_start(size_t i) const;

    // The number written at i, read whole.
    Number number_at(size_t i) const;
    // The length of the time unit at i (天, 周, 个月, 季度 …), or 0.
    size_t time_unit_at(size_t i) const;
    // The length of the time word at i (上月, 上个月, 近7天, 过去30天, 前3天,
    // 近两周, 同期), or 0. 前 before a number and a time unit is a time;
    // before a number alone it ranks (前3, 前三名).
    size_t time_word_at(size_t i) const;
    // Whether a time is written at i: a time word, or a number with a time
    // unit (30天, 3月).
    bool time_at(size_t i) const;

    // Whether a rank word ends at `end`, blanks skipped: 前, 后, 末, 头, 倒数,
    // top, 排名, 排行, or 最…的 (最高的). A number right after one counts
    // ranks (前3部门, 最高的三部门, top3), never names a department.
    bool rank_word_before(size_t end) const;
    // Whether 第 at i, with the number after it, asks which member ranks at
    // that position (第二高, 毛利第一, 排第三, 第二的, 第二部门是哪个); 第N部门
    // and 第N部 name the department N部 unless the question asks right after
    // them which one it is (or ranks before 第). `end` receives where the
    // number ends.
    bool ordinal_asks_rank(size_t i, size_t* end = nullptr) const;
    // The first rank the text asks for by position. A last N or a last place
    // written after a metric (销量后两部门, 销量末尾的店铺) is one where a
    // counter or one of `labels` follows.
    std::optional<PositionRank> position_rank(const Labels& labels = {}) const;
    // The first count of ranked rows after 最高的, 靠后的 or 哪, with a counter
    // or one of `labels` after it (最高的3个国家, 最高的三部门, 哪两个国家).
    std::optional<RowCount> superlative_count(const Labels& labels = {}) const;
    // The order and row limit the text writes (OrderWords).
    OrderWords order_words() const;
    // The first share of the rows asked for after a rank word.
    std::optional<ShareRank> share_rank() const;
    // The first 按 … 高低 (多少 only where 排 follows: 按销量多少排).
    std::optional<HighLowOrder> high_low_order() const;
    // The length of the longest of `labels` written at i, or 0.
    size_t label_at(size_t i, const Labels& labels) const;
    // Whether a question for a member (是哪, 是什么, 是谁, 为哪) stands at i,
    // blanks skipped.
    bool asks_which_at(size_t i) const;
    // The length of the metric word at i, or 0; whether one ends at `end`.
    size_t metric_at(size_t i) const { return word_at(i, W::metric); }
    bool metric_before(size_t end) const { return word_before(end, W::metric) > 0; }

  private:
    struct Found {
        uint32_t start;
        uint8_t length;
        Classes classes;
    };
    size_t rank_count(size_t i) const;
    std::optional<RowLimit> row_limit_at(size_t i) const;
    std::optional<OrderKey> order_key_at(size_t i) const;
    bool after_own_word(size_t i) const;
    size_t glued_word_at(size_t i, Classes classes) const;
    std::optional<RowCount> counted_rows_at(size_t i, const Labels& labels) const;
    std::optional<PositionRank> last_place_at(size_t i, size_t word, const Labels& labels) const;
    bool after_event(size_t i) const;
    bool ranked_or_measured_before(size_t i) const;
    bool ranks_on_its_own(size_t start) const;
    bool asks_which_in_clause(size_t from) const;

    nb::str text_;
    std::u32string points_;
    // The words starting at each place, shortest first: starts_[i] to starts_[i + 1].
    std::vector<uint32_t> starts_;
    std::vector<Found> words_;
    // The same words by where they end: ends_[e] to ends_[e + 1] in by_end_.
    std::vector<uint32_t> ends_;
    std::vector<uint32_t> by_end_;
    std::vector<uint32_t> clause_end_;
    std::vector<uint32_t> next_filled_;  // the first place at or after i that is no blank
    std::vector<uint32_t> numerals_end_;  // where the run of numerals (and 几) from i ends
    std::vector<uint32_t> counting_from_;  // the first numeral that only counts (千万两几) at or after i
    mutable std::vector<uint32_t> next_which_;  // the first question for a member at or after i
};

// Character classes the readers share.
bool ascii_alnum(char32_t c);
bool cjk(char32_t c);

}  // namespace blueprint::wording
