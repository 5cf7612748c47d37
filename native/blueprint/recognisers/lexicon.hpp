// The planner's lexicon: every word it decides by, with its classes. Each
// class is one table of words (lexicon.cpp), and a word is one row, under its
// narrowest class: a class that is a subset of another implies it (every
// joiner connects, 倒数 is a rank word). At load the tables are compiled
// into one longest-match table, so a word added to a class is seen by every
// step that reads that class, and a word may belong to several classes (是
// connects, labels a value and introduces the other side of a comparison).
// Texts are read through the token stream (token_stream.hpp). The only
// patterns still searched over a question find the shapes of identifiers,
// not words: chart identifiers (recognisers/chart_references.cpp) and the
// codes and labelled values of the component fields
// (filters/value_recognition.cpp, where a labelled value ends at the first
// word the lexicon reads). The label words of the component fields are read
// from one index per call (filters/label_index.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blueprint::wording {

// The word classes. A comment gives a few words of each; lexicon.cpp holds
// the tables.
enum class W : uint8_t {
    counting_numeral,   // 千万两几: a number with one counts items, never names a department
    approximate,        // 好几, 上百, 数千: about that many
    about,              // 多余来 after a number: 500多部
    time_unit,          // 天, 周, 个月, 季度, 半年
    time_prefix,        // 本上下今昨明去前这当 before a time unit: 上月, 这个月
    time_lead,          // 最近, 过去, 近, 前 before a number and a time unit: 近7天
    time_word,          // whole time words a prefix and a unit do not make: 同期, 上季, 历史
    daily_grain,        // 按日, 每天, 趋势, 走势, daily: a series over days
    period_grain,       // 每月, 按周, 各季度, 逐月, 每年: rows by month, week, quarter or year
    target,             // 目标, 预算, KPI: the other side of a comparison that is no member
    period_comparison,  // 同比, 环比
    rank_word,          // 倒数, 排名, 排行, top: a number after one counts ranks
    limit_lead,         // 前, 头, top: the count right after one is a row limit (前10名, top 5)
    limit_count,        // 三, 两, 十, 二十, 一百: the numeral words a row limit is written with
    limit_unit,         // 名, 行, 条, 个, 款式 after a row limit's count
    line_unit,          // 条, 行: the rows a cap counts (最多50条)
    take_rows,          // 只要, 只取, 返回, 取 before a count and its unit: that many rows
    cap_verb,           // 给我, 要, 显示 between a row cap and its count (最多给我30条)
    row_cap,            // 最多, 不超过 before a count of lines: at most that many rows
    count_time,         // 天, 月, 周, 小时 after a count: a time span, never a row limit
    clock_unit,         // 时, 分, 秒 right after a count: a time, never a row limit (前3分; not 分别)
    measure_unit,       // 寸, 件, 件套, cm after a count: a measure of an item, never a row limit
    highest_first,      // 降序, 最高, 从高到低, top, desc: orders from the highest
    lowest_first,       // 升序, 最低, 从低到高, 倒数, asc: orders from the lowest
    rank_char,          // 前后末头, ranking only on their own
    rank_blocker,       // 之以然目 …: before 前后末头 they make a longer word (之后, 目前, 月末)
    ordinal,            // 第
    position_ask,       // 高多大好低少小差名位的 after 第N: which member ranks N-th
    low,                // 低少小差: ranked from the lowest
    rank_verb,          // 排, 排名, 排行, 排在 before 第N or 最后 (排第三, 排在最后)
    from_last,          // 后, 末 before a number: the last N (排名后2, 末3名)
    countdown,          // 倒数: counted from the last (倒数第二, 倒数3)
    joiner,             // 和, 与, 及, 以及, 跟, 、: joins the members of a list
    connecting,         // 和, 的, 是, 比, 对比 …: ends a name, stands between two members
    clause_mark,        // ，。；！？ and their ASCII forms, line breaks
    metric,             // 销量, 销售额, 毛利 …
    amount,             // 利润, 营业额, 流水, 业绩, 收入: money asked, whatever metric holds it
    copula,             // 为, 是, =, ：, 等于: a label, then the value it labels
    whether,            // 是不是, 是否: asking whether it is the value written next
    yes_no_end,         // 吗么吧: the end of a yes/no question or a guess
    guess,              // 我猜, 应该是, 大概是: a guess at the answer
    question_word,      // 多少, 几, 什么, 哪, 谁, 怎么 …: asks for a value instead of naming one
    asks_which,         // 是哪, 是什么, 是谁, 为哪: asks which member
    lists_members,      // 有哪些, 哪些, 列出, 清单, 名单: asks only which members there are
    which,              // 哪: the question asks which
    be,                 // 是, 为 before an answer offered for confirmation (是美国吗)
    comma,              // ，,: an answer may be offered after one
    question_mark,      // ？?
    superlative,        // 最 (最高的)
    request,            // 麻烦, 帮我, 查一下, 按, 把 …: requests and function words, no part of a name
    request_verb,       // 统计, 查, 查询, 查看, 看: before 部 with less than two characters left, they begin the name (统计部)
    name_noise,         // 汇总, 地, 的, 和: cut from the start of a department name, as requests and request verbs are
    name_filler,        // 只, 也, 其中, 经过: no part of a name written before a department's number (只看二部)
    numeral_word,       // 统一, 每一, 周三: a word that ends in a numeral, no number of a department
    field_label,        // 平台, 品牌, 国家, 店铺: another field's label, never part of a department's name (Temu平台一部)
    platform_name,      // 亚马逊VC, 沃尔玛, walmart: a platform's name, a held value though no component lists it (亚马逊VC三部)
    small_talk,         // hi, ok, pls, thanks, excel, csv: greetings and output words, never a name
    // What a question about a saved chart asks of it, tried in this order.
    chart_document,     // chart-doc, api文档, 调用文档: the chart's call documentation
    chart_dry_run,      // dry-run, 生成sql: the chart's queries written out, none run
    chart_structure,    // 查询结构, 只看结构, 不执行: the chart's stored structure only
    chart_run,          // 数据, 结果, 执行, 导出, 保存: the chart's queries run
    name_end,           // 团队, 他们, 负责, 站, 仓, 市场: written right after a name, they end it (张伟团队, 美国站)
    region,             // 北美, 欧洲, 东南亚, 中东: several countries, never one of them
    country_initial,    // 美英德法日中 …: one country each, written in a run (美英两国, 中美)
    negation_cue,       // 不要, 排除, 除了, 以外 …: no part of what they exclude
    fen,                // 分别, 分开, 分组, 分列, 分析: words that begin with 分
    not_joining,        // 对应: holds a connecting character and connects nothing
    measure_before,     // 超过, 破, 卖出, 低于 … before a number: it counts items
    selling,            // 卖, 卖出, 售出: 过 after one counts (卖过千部)
    measure_after,      // 以上, 以下, 左右 after N部
    condition_cue,      // 超过, 大于, 不少于, 至少, 不到, 破, >, ≤ between a metric and a number: a condition on it
    condition_end,      // 以上, 以下, 之间 after a number, or 为负, 为0, 过万 after a metric: a condition on it
    condition_range,    // 到, 至, ~ between the two bounds of a range (在1000到5000之间)
    label_modifier,     // 重点, 其余, 哪个, 各 …: they only qualify the label 部门
    not_in_name,        // 的, 哪, 这, 我们 …: a department name never holds them
    not_name_start,     // 本, 该, 所有, 全 …: a department name never begins with them
    amount_of,          // 为, 只有, 仅 … between a metric and 一部: one item of it
    counter,            // 个, 名 after a number: it counts (三个部门, 前3名)
    each_after,         // 自, 是, 多少, 卖了 … after 各: about each of what is named
    groups_before,      // 按, 各, 每个, 哪个, 分 before a label word: grouped by its field
    groups_after,       // 维度, 分组, 汇总, 排行, 排名 after a label word
    group_term_lead,    // 各, 各个, 各大, 每个, 每一个: a group term follows
    group_term_end,     // 的, 按, 近, 上, 销售, 库存 …: a group term after 各 or 每个 ends before one
    each_member,        // 对比, 分别, 哪个, 谁: asks about each member named
    alternative,        // 还是: between members asks which of them
    still_before,       // 想要按看 …: after 还是 it means "still" (我还是想看)
    share,              // 占比, 比重, 份额
    compare,            // 比 on its own compares two sides
    not_comparing,      // 占比, 比例, 环比, 比如: words that hold 比 and compare nothing
    versus,             // vs, pk
    sets_against,       // 差多少, 相差, 差距, 倍, 孰: the difference or ratio of two sides
    not_setting_against,  // 翻倍, 加倍, 倍增: words that hold 倍 and set nothing against
    other_side,         // 是为离距较: introduce the other side of a comparison
    joins_or_other_side,  // 和与跟: join members, or introduce the other side
    total,              // 合计, 总, 一共, 加起来: the members summed
    code_suffix,        // fba, fbm: continue a code (栖禾-美国FBA)
    store_number,       // 号店, 号店铺 after a number: a store's number (2号店)
    number_mark,        // . , : / - ~ % +: a number goes on after a code's digits
    number_unit,        // 年月日号个件元 …: the first character of a unit after a number
    currency,           // 美元, 加元, usd, 港币 …: a reporting currency, supported or not (a Latin one as a word of its own)
    dual_lead,          // 同时, 一并, 并列, 双币种 before 加元: Canadian dollars beside the currency left unnamed
    dual_tail,          // 对比显示, 并列显示, 双币种 after 加元: the same
    determiner,         // 这那该 before a counted label word (栖禾这个品牌)
    label_measure,      // 个家款些 between a name and its label word (两个品牌)
    etcetera,           // 等, 等等
    after_label,        // 下里中旗各每按: after a label word a name ends (栖禾品牌下)
    within,             // 中, 里 right after the label 部门 (部门中市场部)
    department_label,   // 部门
    department_stopword,  // 总部, 东部, 内部, 俱乐部: words that end in 部 and name no department
    groups_departments,   // 按, 以, 各, 所有, 全 before 部门 (blanks between): grouped by department
    department_grouping,  // 分组, 汇总, 统计, 维度 after 部门: the same
    refuse,             // 不 before 部门 or a filter verb (不按部门筛选, 不筛选部门)
    filter_verb,        // 筛选, 过滤
    filter_condition,   // 条件 right after a filter verb (部门筛选条件为空)
    specific,           // 具体 between a filter verb and 部门 (不筛选具体部门)
    no_filter,          // 空, 无, 不设, 不限 after a filter verb and its copula: none set
    unrestricted,       // 不限 before or after 部门: any department
    department_value_end,  // 的, 和, 下, 所有, ，, /: a department written after 部门 and a copula ends before one
    analysis_verb,      // 分析, 查询, 获取, 查看 before a name and 的数据 (分析华东大区的数据)
    data_asked,         // 的数据, 的情况 after the name an analysis verb asks about
    divide,             // 分 before the label 部门: grouped by it (分部门看)
    part,               // 部分: "a part", after 一 or 大/小
    store_word,         // 门店 after N部 (一部门店)
    project,            // 项目 before a numbered department (项目九部)
    verb_particle,      // 了, 掉 after a verb (排除掉, 看了): no part of the name after it
    // Comparisons, follow-ups and sequences of members.
    compares_with,   // 高于, 不如, 领先, 追上, 赶超: sets what is written before it against what follows
    as_much_as,      // 有 before a member and a degree (有二部高): as much as that member
    degree,          // 高, 多, 大, 好 after 有 and a member
    follow_up,       // 呢 ending a clause: asks the same of what that clause names
    sequence,        // 再, 然后, 顺便, 最后: asks the same of what follows
    difference,      // 差 right after a metric: the difference of the members named
    difference_ask,  // 多少, 几, 距, 值 right after that 差
    guess_tag,       // 对吧, 是吧, 对不对: a clause of its own that makes the clause before it a guess
    follow_up_lead,  // 那, 那么 after a blank: what follows goes on to the next member (…多少 那三部呢)
    item_mark,       // . 、 ) after the number that begins an item of a numbered list (1. 2、)
    ranked_place,    // 垫底, 榜首: a place in a ranking a guess names (英国销量是不是垫底)
    // Orders, last places and counts.
    last_place,         // 最后, 后面, 末尾: the last place (排最后, 排在后面, 销量末尾的店铺)
    finally_verb,       // 看, 按, 给, 再, 汇总 after 最后: "finally", no place
    event,              // 活动, 上新, 促销: 后 after one is a time (活动后3天)
    row_counter,        // 名, 个, 位, 家 after a count of ranked rows (最高的3个)
    extreme,            // 高低多少好差大小 between 最 and 的 (最高的, 最差的)
    ranked_side,        // 靠前, 靠后, 垫底 before 的 and a count (靠后的5个店铺)
    percent_before,     // 百分之: a share follows, never a row count
    percent_after,      // %: after a number, a share
    half,               // 一半, 半数: a share of the rows (后一半的店铺)
    each_group,         // 每个, 每, 各 before a label: within each group of it
    every,              // 每个, 每: within each group, even where the count names no noun (每个国家取前两名)
    magnitude_order,    // 从高到低, 由多到少: orders by an amount, never by a name
    high_low,           // 高低, 大小, 多少 after 按 and a metric: orders by it (按销量高低排)
    order_key,          // 按, 按照, 以, 根据 before the key rows are ordered by
    order_by,           // 按, 以, 用, 根据 before a label and an order phrase (按销售额降序)
    order_phrase,       // 降序, 排序, 从高到低 after the label the rows are ordered by
    sort_ask,           // 排个序, 排一下序, 排一下: orders the rows by the metric, from the highest
    not_sorting,        // 安排, 编排: words that end in 排 and order nothing
    closing,            // 吧, 啊, 哈, 就行, 即可 closing a question: no noun a count counts
    // Component values.
    label_verb,         // 销售, 开发: label words that are verbs too; before a name they sell or develop it
    counts_before,      // 卖了, 卖出, 只有, 为, 超过 before N部: it counts items (卖出一部以上)
    in_parts,           // 部曲: N部曲 is a work in N parts (三部曲), no department
    // Corrections.
    correction,         // 算了, 不对, 不是, 我说错了, 更正: a clause of their own takes back the members before
    correction_filler,  // 啊, 哦, 呃, 吧: said around a correction in its clause
    correction_lead,    // 换成, 改成, 我是说: right before a member, it is put instead of the one before
    correction_still,   // 算了还是: what follows in its clause is asked instead
    correction_break,   // ——, …: a break in speech that ends a clause, as a clause mark does
    correction_copula,  // 是, 应该是 right after a correction: the member put instead follows
    correction_negating,  // 不是: said alone right before a member, it negates that member
    correction_swap,    // 换成, 改成: a member named again right before it is the one taken back
    // The wording a question is read in.
    by,                 // 按: what follows it groups the rows (按国家看)
    sales_person,       // 销售员, 销售人员, 业务员: the sales people, whatever their field's label
    count,  // the number of classes
};

// A set of word classes.
class Classes {
  public:
    constexpr Classes() = default;
    constexpr Classes(W w) { set(w); }  // NOLINT: a class is a set of one
    constexpr Classes operator|(Classes other) const {
        Classes both = *this;
        for (unsigned k = 0; k < kWords; ++k)
            both.bits_[k] |= other.bits_[k];
        return both;
    }
    constexpr Classes& operator|=(Classes other) { return *this = *this | other; }
    constexpr bool meets(Classes other) const {
        for (unsigned k = 0; k < kWords; ++k)
            if ((bits_[k] & other.bits_[k]) != 0)
                return true;
        return false;
    }
    constexpr bool has(W w) const { return meets(Classes(w)); }
    constexpr bool empty() const {
        for (unsigned k = 0; k < kWords; ++k)
            if (bits_[k] != 0)
                return false;
        return true;
    }
    static constexpr unsigned kCapacity = 3 * 64;

  private:
    static constexpr unsigned kWords = kCapacity / 64;
    constexpr void set(W w) {
        const unsigned i = static_cast<unsigned>(w);
        bits_[i / 64] |= uint64_t{1} << (i % 64);
    }
    uint64_t bits_[kWords] = {};
};
static_assert(static_cast<unsigned>(W::count) <= Classes::kCapacity);

constexpr Classes operator|(W a, W b) { return Classes(a) | Classes(b); }
constexpr Classes operator|(Classes a, W b) { return a | Classes(b); }

// How the lexicon reads a character: full-width forms as their ASCII forms,
// the ideographic blank as a blank, ASCII letters in lower case.
constexpr char32_t key_of(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;
    else if (c == 0x3000)
        c = U' ';
    if (c >= U'A' && c <= U'Z')
        c += U'a' - U'A';
    return c;
}

// A text as the lexicon reads it, character by character.
inline std::u32string keys_of(std::u32string text) {
    for (char32_t& c : text)
        c = key_of(c);
    return text;
}

// The compiled table: a trie of every word of every class.
class Lexicon {
  public:
    struct Match {
        uint8_t length;
        Classes classes;
    };

    // Every word that starts at text[i], shortest first, handed to found(match).
    // A word of ASCII letters only counts where no letter stands right before or
    // after it (top3 ranks, stop does not).
    template <typename Found>
    void each_at(const std::u32string& text, size_t i, Found&& found) const;

    // Whether `word` (as the lexicon reads it) is a word of one of the classes.
    bool is(std::u32string_view word, Classes classes) const;
    // The value of a numeral character (一 1, 十 10, 万 10000), or -1.
    long value_of(char32_t c) const;

    size_t longest() const { return longest_; }

  private:
    friend const Lexicon& lexicon();
    Lexicon();
    struct Node {
        std::vector<std::pair<char32_t, uint32_t>> next;  // sorted by character
        Classes classes;
        long value = -1;  // a numeral's value
    };
    uint32_t child(uint32_t node, char32_t c) const;
    void add(std::u32string_view word, Classes classes);

    std::vector<Node> nodes_;
    size_t longest_ = 0;
};

// The one lexicon, compiled when the module loads.
const Lexicon& lexicon();

// The value of a numeral (一 1, 十 10, 万 10000, a decimal digit its value),
// or -1 for any other character.
long numeral_value(char32_t c);

bool latin(char32_t c);
bool blank(char32_t c);
// Digits and the Chinese numerals: 零〇一二三四五六七八九十百千万两.
inline bool numeral(char32_t c) { return numeral_value(c) >= 0; }

// The lexicon read directly, for a short text no stream was made for (a
// value, a code): the longest word of one of `classes` at text[i] (0 when
// none), and whether a character alone is a word of one of them.
size_t word_at(const std::u32string& text, size_t i, Classes classes);
bool char_is(char32_t c, Classes classes);
// The rows of one class, in the order its table lists them, for the tables a
// module publishes from the lexicon.
std::vector<std::u32string_view> words_of(W cls);

template <typename Found>
void Lexicon::each_at(const std::u32string& text, size_t i, Found&& found) const {
    const bool after_letter = i > 0 && latin(key_of(text[i - 1]));
    uint32_t node = 0;
    bool letters = true;
    for (size_t k = i; k < text.size() && k - i < longest_; ++k) {
        const char32_t c = key_of(text[k]);
        node = child(node, c);
        if (node == 0)
            return;
        letters = letters && latin(c);
        if (nodes_[node].classes.empty())
            continue;
        if (letters && (after_letter || (k + 1 < text.size() && latin(key_of(text[k + 1])))))
            continue;
        found(Match{static_cast<uint8_t>(k + 1 - i), nodes_[node].classes});
    }
}

}  // namespace blueprint::wording
