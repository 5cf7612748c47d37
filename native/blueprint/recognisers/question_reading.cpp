#include "question_reading.hpp"

#include "../core/question_forms.hpp"
#include "../ops.hpp"
#include "word_classes.hpp"

#include <algorithm>
#include <string_view>

namespace blueprint {
namespace {
using words::at;
using words::blank;
using words::numeral;
using words::skip_blanks;

constinit vx::Key bu_text{"部"};

enum class Role : unsigned char {
    name,            // one CJK character
    word,            // a word that holds a connecting character and connects nothing (对应)
    ascii,           // a run of ASCII letters and digits
    other,           // anything else: punctuation, blanks, symbols
    number,          // a whole run of numerals: 十二, 21, 一百
    quantity,        // a number no department is named with: 一千, 几百, 三个, 3名
    dept,            // 部
    dept_label,      // 部门, the label: never the 部 of a name; 部 alone after 哪
    store,           // 门店 after a numbered 部 (一部门店)
    part,            // 部分, "a part", after 一, 大 or 小
    fen,             // a word that begins with 分 (分别, 分开, 分组, 分列, 分析)
    connect,         // a connecting word: it ends a name
    request,         // a request phrase or function word: no part of a name (麻烦, 查一下, 按)
    cue,             // a negation cue: no part of what it excludes (排除掉, 除了)
    time,            // 上月, 近7天, 30天, 今年
    measure_before,  // 超过, 破, 卖出 … before a number: 超过500部 counts items
    measure_after,   // 以上, 以下, 左右 after N部
    ordinal,         // 第 before a number
};

struct Token {
    size_t start, end;
    Role role;
};

struct Word {
    std::u32string_view text;
    Role role;
};

// The table of words: at each position the longest word that stands there is
// read. Numbers, 部 and its words, time words, measures and 第 are read by
// the functions below, since they depend on what stands around them; the
// connecting words are the word classes' own.
constexpr Word kWords[] = {
    // after 部 they end the department: 二部分别, 九部分析
    {U"分别", Role::fen}, {U"分开", Role::fen}, {U"分组", Role::fen}, {U"分列", Role::fen}, {U"分析", Role::fen},
    // a word that only looks like one: 对应部门
    {U"对应", Role::word},
    // after N部 they count items: 500部以上
    {U"以上", Role::measure_after}, {U"以下", Role::measure_after}, {U"左右", Role::measure_after},
    // requests and function words are no part of a name: 麻烦查一下市场部, 销售额按部门
    {U"麻烦", Role::request}, {U"帮我", Role::request}, {U"帮忙", Role::request}, {U"请问", Role::request},
    {U"请", Role::request}, {U"查一下", Role::request}, {U"查下", Role::request}, {U"查询", Role::request},
    {U"查看", Role::request}, {U"看一下", Role::request}, {U"看下", Role::request}, {U"看看", Role::request},
    {U"我想", Role::request}, {U"我要", Role::request}, {U"想看", Role::request}, {U"需要", Role::request},
    {U"获取", Role::request}, {U"拉取", Role::request}, {U"导出", Role::request}, {U"展示", Role::request},
    {U"给出", Role::request}, {U"给我", Role::request}, {U"告诉我", Role::request}, {U"列出", Role::request},
    {U"一下", Role::request}, {U"按", Role::request}, {U"依", Role::request}, {U"在", Role::request},
    {U"把", Role::request},
    // negation cues, with the particles that follow them: 排除掉一部, 除了三部
    {U"除", Role::cue}, {U"除了", Role::cue}, {U"除去", Role::cue}, {U"除掉", Role::cue}, {U"排除", Role::cue},
    {U"排除掉", Role::cue}, {U"排除了", Role::cue}, {U"剔除", Role::cue}, {U"剔除掉", Role::cue},
    {U"剔除了", Role::cue}, {U"去掉", Role::cue}, {U"去除", Role::cue}, {U"扣除", Role::cue}, {U"不要", Role::cue},
    {U"不含", Role::cue}, {U"不包括", Role::cue}, {U"不包含", Role::cue}, {U"不算", Role::cue}, {U"以外", Role::cue},
    {U"之外", Role::cue},
};

// Words that count items when a number follows them (卖出两千部, 破万部).
constexpr std::u32string_view kMeasures[] = {
    U"超过", U"超", U"破", U"卖出", U"卖了", U"售出", U"达到", U"不到", U"不足", U"低于", U"高于", U"多于", U"少于",
    U"大于", U"小于", U"满", U"至少", U"将近", U"接近", U"大约", U"约"};
// 过 counts only right after a metric or a selling word (销量过千部), never
// inside 经过, 通过 or 不过.
constexpr std::u32string_view kSelling[] = {U"卖出", U"卖了", U"卖", U"售出"};

// The endings of words that only qualify the label 部门 (重点部门, 哪个部门,
// 其余部门): they name no department.
constexpr std::u32string_view kLabelModifiers[] = {
    U"重点", U"相关", U"其余", U"下属", U"不同", U"对应", U"主要", U"所属", U"有关", U"核心", U"关键",
    U"具体", U"上级", U"下级", U"其他", U"其它", U"别的", U"所有", U"全部", U"个", U"些", U"几", U"多",
    U"分", U"各", U"每"};

bool cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool fen_word(const std::u32string& p, size_t i) {
    for (const Word& w : kWords)
        if (w.role == Role::fen && at(p, i, w.text))
            return true;
    return false;
}

// 一 (or the digit 1) and 大/小 before 部分 make it the word "a part".
bool part_word_after(const std::u32string& p, const std::vector<Token>& tokens, size_t i) {
    if (!tokens.empty() && tokens.back().role == Role::number) {
        const Token& n = tokens.back();
        if (n.end - n.start != 1)
            return false;
        const char32_t c = p[n.start];
        return c == U'一' || (Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)) &&
                              Py_UNICODE_TODECIMAL(static_cast<Py_UCS4>(c)) == 1);
    }
    return i > 0 && (p[i - 1] == U'大' || p[i - 1] == U'小');
}

// 部 after 哪, 哪个 or 哪一 is the label where the question goes on with 的, a
// metric, punctuation or nothing (哪部的销量, 哪个部销售额最高), not before a
// noun or a measure (哪部手机, 哪部分国家).
bool short_label_at(const std::u32string& p, const std::vector<Token>& tokens, size_t i) {
    size_t k = tokens.size();
    if (k > 0 && tokens[k - 1].role == Role::name && p[tokens[k - 1].start] == U'个')
        --k;
    if (k > 0 && tokens[k - 1].role == Role::name && p[tokens[k - 1].start] == U'一')
        --k;
    if (k == 0 || tokens[k - 1].role != Role::name || p[tokens[k - 1].start] != U'哪')
        return false;
    const size_t next = skip_blanks(p, i + 1);
    return next == p.size() || p[next] == U'的' || (!cjk(p[next]) && !ascii_alnum(p[next])) ||
           words::metric_word_at(p, next) > 0;
}

// Where 部 stands at i: the label 部门, the word 部分, or the 部 of a name.
void read_bu(const std::u32string& p, std::vector<Token>& tokens, size_t& i, bool& short_label) {
    const bool after_number = !tokens.empty() && tokens.back().role == Role::number;
    if (at(p, i + 1, U"门") && !(after_number && at(p, i + 2, U"店"))) {
        tokens.push_back({i, i + 2, Role::dept_label});
        i += 2;
        // Reading starts again after the label: 部门中市场部, 部门里市场部.
        if (i < p.size() && (p[i] == U'中' || p[i] == U'里')) {
            tokens.push_back({i, i + 1, Role::connect});
            ++i;
        }
        return;
    }
    if (at(p, i + 1, U"分") && !fen_word(p, i + 1) && part_word_after(p, tokens, i)) {
        tokens.push_back({i, i + 2, Role::part});
        i += 2;
        return;
    }
    if (short_label_at(p, tokens, i)) {
        tokens.push_back({i, i + 1, Role::dept_label});
        short_label = true;
        ++i;
        return;
    }
    tokens.push_back({i, i + 1, Role::dept});
    ++i;
    if (after_number && at(p, i, U"门店")) {
        tokens.push_back({i, i + 2, Role::store});
        i += 2;
    }
}

// Whether c may begin a word of the table, a measure or 第: positions whose
// character begins none of them hold no word.
bool may_begin_word(char32_t c) {
    if (c == U'第' || c == U'过')
        return true;
    for (const Word& w : kWords)
        if (w.text[0] == c)
            return true;
    for (std::u32string_view w : words::kConnecting)
        if (w[0] == c)
            return true;
    for (std::u32string_view w : kMeasures)
        if (w[0] == c)
            return true;
    return false;
}

bool number_follows(const std::u32string& p, size_t i) {
    const size_t from = skip_blanks(p, i);
    return from < p.size() && words::number_at(p, from).length > 0;
}

size_t table_word(const std::u32string& p, size_t i, Role& role) {
    if (!may_begin_word(p[i]))
        return 0;
    size_t best = 0;
    for (const Word& w : kWords)
        if (w.text.size() > best && at(p, i, w.text)) {
            best = w.text.size();
            role = w.role;
        }
    for (std::u32string_view w : words::kConnecting)
        if (w.size() > best && at(p, i, w)) {
            best = w.size();
            role = Role::connect;
        }
    for (std::u32string_view w : kMeasures)
        if (w.size() > best && at(p, i, w) && number_follows(p, i + w.size())) {
            best = w.size();
            role = Role::measure_before;
        }
    if (best == 0 && p[i] == U'过' && number_follows(p, i + 1) &&
        (words::metric_word_before(p, i) ||
         std::any_of(std::begin(kSelling), std::end(kSelling), [&](auto w) { return words::ends_at(p, i, w); }))) {
        best = 1;
        role = Role::measure_before;
    }
    if (best == 0 && p[i] == U'第' && i + 1 < p.size() && numeral(p[i + 1])) {
        best = 1;
        role = Role::ordinal;
    }
    return best;
}

// A run of ASCII letters and digits: vs and PK connect two members, top
// followed by digits ranks them (top3部门).
void read_ascii(const std::u32string& p, std::vector<Token>& tokens, size_t& i) {
    size_t to = i;
    while (to < p.size() && ascii_alnum(p[to]))
        ++to;
    const std::u32string_view run(p.data() + i, to - i);
    auto is = [&](std::u32string_view word) {
        if (run.size() != word.size())
            return false;
        for (size_t k = 0; k < word.size(); ++k)
            if ((run[k] | 0x20) != word[k])
                return false;
        return true;
    };
    if (is(U"vs") || is(U"pk")) {
        tokens.push_back({i, to, Role::connect});
    } else if (run.size() > 3 && (run[0] | 0x20) == U't' && (run[1] | 0x20) == U'o' && (run[2] | 0x20) == U'p' &&
               std::all_of(run.begin() + 3, run.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
        tokens.push_back({i, i + 3, Role::ascii});
        tokens.push_back({i + 3, to, Role::number});
    } else {
        tokens.push_back({i, to, Role::ascii});
    }
    i = to;
}

std::vector<Token> tokens_of(const std::u32string& p, bool& short_label) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'部') {
            read_bu(p, tokens, i, short_label);
            continue;
        }
        // 哪一 asks which one: its 一 is no number (哪一部门, 哪一部销量最好).
        if (c == U'哪' && at(p, i + 1, U"一")) {
            tokens.push_back({i, i + 1, Role::name});
            tokens.push_back({i + 1, i + 2, Role::name});
            i += 2;
            continue;
        }
        if (const size_t n = words::time_word(p, i)) {
            tokens.push_back({i, i + n, Role::time});
            i += n;
            continue;
        }
        Role role = Role::other;
        if (const size_t n = table_word(p, i, role)) {
            tokens.push_back({i, i + n, role});
            i += n;
            continue;
        }
        if (const words::Number number = words::number_at(p, i); number.length > 0) {
            const size_t to = i + number.length;
            // A number with a time unit is a time word (30天, 二十天, 3个月);
            // with 个 or 名 it counts (三个部门, 前3名部门).
            if (const size_t unit = words::time_unit(p, to)) {
                tokens.push_back({i, to + unit, Role::time});
                i = to + unit;
            } else if (to < p.size() && (p[to] == U'个' || p[to] == U'名')) {
                tokens.push_back({i, to + 1, Role::quantity});
                i = to + 1;
            } else {
                tokens.push_back({i, to, number.quantity ? Role::quantity : Role::number});
                i = to;
            }
            continue;
        }
        if (ascii_alnum(c)) {
            read_ascii(p, tokens, i);
            continue;
        }
        tokens.push_back({i, i + 1, cjk(c) ? Role::name : Role::other});
        ++i;
    }
    return tokens;
}

// Where the negation cue that opens `stretch` ends: the shortest opening the
// host reads as a negated stretch (不要 of 不要运营一部), or 0. A stretch the
// host reads as negated only whole is closed by a word of its own (除市场部以外):
// its opening is no such opening, and the reading's own cue words end the name.
constexpr Py_ssize_t kLongestCue = 8;
Py_ssize_t cue_end(QuestionForms& forms, nb::handle stretch) {
    const Py_ssize_t longest = std::min(vx::str_len(stretch) - 1, kLongestCue);
    for (Py_ssize_t k = 1; k <= longest; ++k)
        if (vx::length(forms.negated_spans(vx::slice(stretch, 0, k))) > 0)
            return k;
    return 0;
}

bool qualifies_label(const std::u32string& name) {
    for (std::u32string_view w : kLabelModifiers)
        if (name.size() >= w.size() && std::u32string_view(name).substr(name.size() - w.size()) == w)
            return true;
    return false;
}

using Range = DepartmentSpan::Range;

class SpanReader {
  public:
    SpanReader(nb::handle text, const std::u32string& p, const std::vector<Token>& tokens,
               QuestionForms& forms)
        : text_(text), p_(p), tokens_(tokens), forms_(forms) {}

    void read(std::vector<DepartmentSpan>& spans) {
        for (size_t t = 0; t < tokens_.size(); ++t) {
            const Token& bu = tokens_[t];
            if (bu.role != Role::dept && bu.role != Role::dept_label)
                continue;
            const Role before = t > 0 ? tokens_[t - 1].role : Role::other;
            if (before == Role::number)
                numbered(t, spans);
            else if (before != Role::quantity && !short_label(bu))
                named(t, spans);
        }
    }

  private:
    static bool short_label(const Token& token) {
        return token.role == Role::dept_label && token.end - token.start == 1;
    }

    // N部, N部门, 第N部(门), 项目N部, a list of numbers before one 部 (二、三部),
    // and a name that ends in one (华东一部).
    void numbered(size_t t, std::vector<DepartmentSpan>& spans) {
        const Token& bu = tokens_[t];
        const size_t n = t - 1;
        const bool ordinal = n > 0 && tokens_[n - 1].role == Role::ordinal;
        if (ordinal ? asks_for_rank(t) : counts_items(n, t))
            return;
        size_t number_start = tokens_[n].start;
        // 一二部 names 一部 and 二部: Chinese digits with no 十 or 百 between them form no number.
        if (!ordinal && digit_list(tokens_[n])) {
            for (size_t at = number_start; at + 1 < tokens_[n].end; ++at)
                spans.push_back({{at, at + 1}, {at, at + 1}, Range{at, at + 1}, true});
            number_start = tokens_[n].end - 1;
            spans.push_back(
                {{number_start, bu.end}, {number_start, bu.start + 1}, Range{number_start, bu.start + 1}});
            return;
        }
        const bool project = number_start >= 2 && p_[number_start - 2] == U'项' && p_[number_start - 1] == U'目';
        const size_t value_start = project ? number_start - 2 : number_start;
        DepartmentSpan span{{ordinal ? tokens_[n - 1].start : value_start, bu.end},
                            {value_start, bu.start + 1},
                            Range{value_start, bu.start + 1}};
        if (!ordinal && !project) {
            listed_before(n, spans);
            extend_name(n, span);
        }
        spans.push_back(span);
    }

    bool digit_list(const Token& number) const {
        if (number.end - number.start < 2)
            return false;
        for (size_t at = number.start; at < number.end; ++at)
            if (std::u32string_view(U"一二三四五六七八九").find(p_[at]) == std::u32string_view::npos)
                return false;
        return true;
    }

    // 二、三部: each number of the list before it names its own department.
    void listed_before(size_t n, std::vector<DepartmentSpan>& spans) {
        const size_t first = spans.size();
        for (size_t k = n; k >= 2 && p_[tokens_[k - 1].start] == U'、' && tokens_[k - 2].role == Role::number;
             k -= 2) {
            const Token& number = tokens_[k - 2];
            spans.push_back({{number.start, number.end}, {number.start, number.end},
                             Range{number.start, number.end}, true});
        }
        std::reverse(spans.begin() + static_cast<std::ptrdiff_t>(first), spans.end());
    }

    // A name written before the number makes a longer department that holds it.
    void extend_name(size_t n, DepartmentSpan& span) {
        const size_t number_length = span.name.end - 1 - span.number->start;
        if (number_length >= kNameRoom)
            return;
        const size_t from = name_start(n, span.number->start, kNameRoom - number_length);
        if (from == span.number->start)
            return;
        const size_t start = name_from(from, span.number->start, span.name.end, 0);
        if (start >= span.number->start)
            return;
        span.written.start = span.name.start = start;
    }

    // X部 and X部门 with X a name of at most six characters.
    void named(size_t t, std::vector<DepartmentSpan>& spans) {
        const Token& bu = tokens_[t];
        const size_t from = name_start(t, bu.start, kNameRoom);
        if (from == bu.start)
            return;
        const size_t value_end = bu.start + 1;
        const size_t start = name_from(from, bu.start, value_end, 2);
        if (start == kNone)
            return;
        if (bu.role == Role::dept_label && qualifies_label(p_.substr(start, value_end - 1 - start)))
            return;
        spans.push_back({{start, bu.end}, {start, value_end}, std::nullopt});
    }

    // 超过500部, 500部以上, 前3部, top3部门, 最高的三部门: the number counts items.
    bool counts_items(size_t n, size_t t) const {
        size_t k = n;
        while (k > 0 && tokens_[k - 1].role == Role::other && blank(p_[tokens_[k - 1].start]))
            --k;
        if (k > 0 && tokens_[k - 1].role == Role::measure_before)
            return true;
        if (words::rank_word_before(p_, tokens_[n].start))
            return true;
        // 销量只有一部, 销量为一部的ASIN: a metric's amount of one item (销售额是二部的
        // 几倍 compares departments).
        const Token& number = tokens_[n];
        const bool one = number.end - number.start == 1 && (p_[number.start] == U'一' || p_[number.start] == U'1');
        const size_t before = words::skip_blanks_back(p_, number.start);
        for (std::u32string_view word : {U"为", U"只有", U"仅有", U"只", U"仅", U"才", U"就"})
            if (one && words::ends_at(p_, before, word) && words::metric_word_before(p_, before - word.size()))
                return true;
        return t + 1 < tokens_.size() && tokens_[t + 1].role == Role::measure_after;
    }

    // 第二部门是哪个: the question asks which department ranks second.
    bool asks_for_rank(size_t t) const {
        if (tokens_[t].role != Role::dept_label)
            return false;
        const size_t next = skip_blanks(p_, tokens_[t].end);
        for (std::u32string_view asks : {U"是哪", U"是什么", U"是谁", U"为哪"})
            if (at(p_, next, asks))
                return true;
        return false;
    }

    // The start of the name that ends at `end`, before token `t`: whole name
    // tokens (characters, ASCII runs, numbers) within `room` characters,
    // never a connecting, request, cue, time or label word.
    size_t name_start(size_t t, size_t end, size_t room) {
        size_t from = end;
        for (size_t k = t; k > 0; --k) {
            const Token& token = tokens_[k - 1];
            if (token.role != Role::name && token.role != Role::word && token.role != Role::ascii &&
                token.role != Role::number)
                break;
            if (end - token.start > room)
                break;
            from = token.start;
        }
        return from;
    }

    // Where a name read from `from` to `to` begins once the negation cues
    // are left out of it (不要人事部 names 人事部): after the last cue
    // character in it. The host marks the cues; it is asked only for a name
    // that would otherwise be taken.
    size_t after_cues(size_t from, size_t to) {
        if (!cues_read_) {
            read_cues();
            cues_read_ = true;
        }
        size_t start = from;
        for (size_t i = from; i < to; ++i)
            if (cue_[i])
                start = i + 1;
        return start;
    }

    bool ends_in_stopword(nb::handle candidate) {
        if (!stopwords_read_) {
            stopwords_ = department_stopwords();
            stopwords_read_ = true;
        }
        const std::u32string text = vx::code_points(candidate);
        for (const std::u32string& word : stopwords_)
            if (text.ends_with(word))
                return true;
        return false;
    }

    // Where the name text[from, value_end) begins once its leading noise
    // and the particles a verb leaves before it (排除掉, 看了) are cut.
    size_t without_noise(size_t from, size_t value_end) {
        for (;;) {
            nb::object rest = department_without_noise(
                vx::slice(text_, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(value_end)));
            const size_t start = value_end - static_cast<size_t>(vx::str_len(rest));
            size_t after = start;
            while (after < value_end && (p_[after] == U'了' || p_[after] == U'掉'))
                ++after;
            if (after == start)
                return start;
            from = after;
        }
    }

    // The name text[from, value_end) with its noise cut, or None when what
    // is left is no department name.
    nb::object accepted_name(size_t from, size_t value_end, size_t min_length) {
        nb::str candidate = vx::slice(text_, static_cast<Py_ssize_t>(without_noise(from, value_end)),
                                      static_cast<Py_ssize_t>(value_end));
        if (static_cast<size_t>(vx::str_len(candidate)) < min_length || ends_in_stopword(candidate) ||
            names_no_department(candidate))
            return nb::none();
        return candidate;
    }

    // The start of an accepted name from `from` to `value_end`, none of its
    // characters before `name_end` a negation cue; npos when there is none.
    size_t name_from(size_t from, size_t name_end, size_t value_end, size_t min_length) {
        nb::object candidate = accepted_name(from, value_end, min_length);
        if (candidate.is_none())
            return kNone;
        size_t start = value_end - static_cast<size_t>(vx::str_len(candidate));
        if (start >= name_end)
            return start;
        const size_t clean = after_cues(start, name_end);
        if (clean == start)
            return start;
        candidate = accepted_name(clean, value_end, min_length);
        return candidate.is_none() ? kNone : value_end - static_cast<size_t>(vx::str_len(candidate));
    }

    void read_cues() {
        cue_.assign(p_.size(), false);
        nb::object stretches = forms_.negated_spans(text_);
        for (nb::handle stretch : stretches) {
            auto [start, stop] = vx::unpack<2>(stretch);
            const Py_ssize_t from = vx::as_index(start), to = vx::as_index(stop);
            if (from < 0 || to > static_cast<Py_ssize_t>(p_.size()) || from >= to)
                continue;
            const Py_ssize_t cue = cue_end(forms_, vx::slice(text_, from, to));
            std::fill(cue_.begin() + from, cue_.begin() + from + cue, true);
        }
    }

    static constexpr size_t kNameRoom = 6;
    static constexpr size_t kNone = static_cast<size_t>(-1);

    nb::handle text_;
    const std::u32string& p_;
    const std::vector<Token>& tokens_;
    QuestionForms& forms_;
    std::vector<bool> cue_;
    bool cues_read_ = false;
    std::vector<std::u32string> stopwords_;
    bool stopwords_read_ = false;
};

}  // namespace

bool names_no_department(nb::handle candidate) {
    static constexpr std::u32string_view kNotInName[] = {U"的", U"哪", U"什么", U"几", U"多少", U"每", U"各",
                                                        U"这", U"那", U"其他", U"其它", U"别的", U"我们", U"你们",
                                                        U"他们", U"咱们"};
    static constexpr std::u32string_view kNotNameStart[] = {U"本", U"该", U"此", U"某", U"所有", U"全", U"分"};
    const std::u32string text = vx::code_points(candidate);
    for (std::u32string_view word : kNotInName)
        if (text.find(word) != std::u32string::npos)
            return true;
    for (std::u32string_view word : kNotNameStart)
        if (text.starts_with(word))
            return true;
    return words::ends_at(text, text.size(), U"个部");
}

bool numbered_department(nb::handle text) {
    const std::u32string p = vx::code_points(text);
    size_t i = at(p, 0, U"项目") ? 2 : 0;
    const words::Number number = words::number_at(p, i);
    i += number.length;
    return number.length > 0 && !number.quantity && i + 1 == p.size() && p[i] == U'部';
}

QuestionReading::QuestionReading(nb::handle text, QuestionForms& forms) : text_(nb::borrow<nb::str>(text)) {
    if (!vx::contains_char(text_, U'部'))
        return;
    // Full-width letters, digits and blanks are read as their ASCII forms
    // (ＴＯＰ３部门 ranks as TOP3部门 does); each keeps its place, and what a
    // span writes is still taken from the text as written.
    std::u32string points = vx::code_points(text_);
    for (char32_t& c : points) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == 0x3000)
            c = U' ';
    }
    const std::vector<Token> tokens = tokens_of(points, short_label_);
    SpanReader(text_, points, tokens, forms).read(spans_);
}

nb::str QuestionReading::value(const DepartmentSpan& span) const {
    nb::str name =
        vx::slice(text_, static_cast<Py_ssize_t>(span.name.start), static_cast<Py_ssize_t>(span.name.end));
    return span.shares_bu ? vx::concat({name, bu_text}) : name;
}

nb::str QuestionReading::number(const DepartmentSpan& span) const {
    if (!span.number || span.numbered())
        return value(span);
    return vx::slice(text_, static_cast<Py_ssize_t>(span.number->start),
                     static_cast<Py_ssize_t>(span.number->end));
}

}  // namespace blueprint
