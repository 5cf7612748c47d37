// The classes of words the question is read with, each listed once: what a
// numeral is and how a number is read whole, what a time word is, which
// words rank what follows them, which words connect two names, and which
// words name a metric. Every step that needs one of these asks here, so a
// word added to a class is seen by all of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace blueprint::words {

bool at(const std::u32string& text, size_t i, std::u32string_view word);
bool ends_at(const std::u32string& text, size_t end, std::u32string_view word);
bool blank(char32_t c);
size_t skip_blanks(const std::u32string& text, size_t i);
size_t skip_blanks_back(const std::u32string& text, size_t end);

// Digits and the Chinese numerals: 零〇一二三四五六七八九十百千万两.
bool numeral(char32_t c);

// A number written at i, read whole: 十二, 21, 一千, 两千, 几百, 上百, 好几,
// 500多 (before 部). A quantity is a number no department is named with (it
// holds 千, 万, 两, 几, or is 上百, 数百, 500多): it counts items.
struct Number {
    size_t length = 0;
    bool quantity = false;
};
Number number_at(const std::u32string& text, size_t i);

// The length of a time unit at i (天, 周, 个月, 季度 …), or 0.
size_t time_unit(const std::u32string& text, size_t i);
// The length of a time word at i (上月, 上个月, 近7天, 过去30天, 前3天, 近两周),
// or 0. 前 before a number and a time unit is a time; before a number alone
// it ranks (前3, 前三名).
size_t time_word(const std::u32string& text, size_t i);

// Whether a rank word ends at `end`, blanks skipped: 前, 后, 末, 头, 倒数,
// top, 排名, 排行, or 最…的 (最高的). A number right after one counts ranks
// (前3部门, 最高的三部门, top3), never names a department.
bool rank_word_before(const std::u32string& text, size_t end);

// A rank the question asks for by position: which member ranks N-th (第二高,
// 销量第二的部门是哪个, 第三的国家, 排第三, 倒数第二) or the last N (排名后2, 末3名).
// `count` is where the number is written; `from_lowest` orders from the
// lowest. 第一周, 第二季度 and 第二部门的销量 ask no rank.
struct PositionRank {
    size_t count_start, count_end;
    bool from_lowest;
};
std::optional<PositionRank> position_rank(const std::u32string& text);

// The connecting words: each ends a name and stands between two members
// (八部和人事部, 部门比市场部, 部门为三部).
inline constexpr std::u32string_view kConnecting[] = {
    U"和", U"与", U"及", U"以及", U"或", U"或者", U"还有", U"跟", U"同", U"比", U"对", U"的",
    U"对比", U"比较", U"相比", U"为", U"是", U"等于", U"、"};
// Whether one of the one-character connecting words is c.
bool connecting_char(char32_t c);

// Marks that end a clause: 、 and blanks do not.
inline constexpr std::u32string_view kClauseMarks = U"，,。；;！!？?\n";
bool clause_mark(char32_t c);

// Words that name a metric, enough to tell a count after them (销量过千部)
// and a label before them (哪部销量最高).
inline constexpr std::u32string_view kMetricWords[] = {
    U"销量", U"单量", U"订单量", U"订单数", U"订单", U"销售额", U"销售金额", U"营业额", U"业绩",
    U"毛利", U"利润", U"收入", U"广告费", U"广告花费", U"采购成本", U"成本", U"件数", U"数量"};
// The length of the metric word at i, or 0.
size_t metric_word_at(const std::u32string& text, size_t i);
// Whether a metric word ends at `end`.
bool metric_word_before(const std::u32string& text, size_t end);

}  // namespace blueprint::words
