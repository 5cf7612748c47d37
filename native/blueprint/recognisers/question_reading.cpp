#include "question_reading.hpp"

#include "../core/question_forms.hpp"
#include "../ops.hpp"
#include "token_stream.hpp"

#include <algorithm>
#include <string_view>

namespace blueprint {
namespace {
using wording::Classes;
using wording::TokenStream;
using wording::W;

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
    metric,          // a metric word: no part of a name (销量二部 names 二部)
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

// The classes of words that end a name, with the role each gives; the
// longest such word at a place is read there.
constexpr std::pair<W, Role> kWordRoles[] = {
    {W::fen, Role::fen},          {W::not_joining, Role::word}, {W::measure_after, Role::measure_after},
    {W::request, Role::request},  {W::negation_cue, Role::cue}, {W::connecting, Role::connect},
    {W::metric, Role::metric},    {W::numeral_word, Role::request},
};
constexpr Classes kRoleWords = W::fen | W::not_joining | W::measure_after | W::request | W::negation_cue |
                               W::connecting | W::metric | W::numeral_word;

// 一 (or the digit 1) and 大/小 before 部分 make it the word "a part", and so
// does 第 and a number (第二部分, part two).
bool part_word_after(const TokenStream& p, const std::vector<Token>& tokens, size_t i) {
    if (!tokens.empty() && tokens.back().role == Role::number) {
        const Token& n = tokens.back();
        if (tokens.size() >= 2 && tokens[tokens.size() - 2].role == Role::ordinal)
            return true;
        return n.end - n.start == 1 && wording::numeral_value(p[n.start]) == 1;
    }
    return i > 0 && (p[i - 1] == U'大' || p[i - 1] == U'小');
}

// 部 after 哪, 哪个 or 哪一 is the label where the question goes on with 的, a
// metric, punctuation or nothing (哪部的销量, 哪个部销售额最高), not before a
// noun or a measure (哪部手机, 哪部分国家).
bool short_label_at(const TokenStream& p, const std::vector<Token>& tokens, size_t i) {
    size_t k = tokens.size();
    if (k > 0 && tokens[k - 1].role == Role::name && p[tokens[k - 1].start] == U'个')
        --k;
    if (k > 0 && tokens[k - 1].role == Role::name && p[tokens[k - 1].start] == U'一')
        --k;
    if (k == 0 || tokens[k - 1].role != Role::name || p[tokens[k - 1].start] != U'哪')
        return false;
    const size_t next = p.skip_blanks(i + 1);
    return next == p.size() || p[next] == U'的' || (!wording::cjk(p[next]) && !wording::ascii_alnum(p[next])) ||
           p.metric_at(next) > 0;
}

// Where 部 stands at i: the label 部门, the word 部分, or the 部 of a name.
void read_bu(const TokenStream& p, std::vector<Token>& tokens, size_t& i, bool& short_label) {
    const bool after_number = !tokens.empty() && tokens.back().role == Role::number;
    if (p.is(i, 2, W::department_label) && !(after_number && p.is(i + 1, 2, W::store_word))) {
        tokens.push_back({i, i + 2, Role::dept_label});
        i += 2;
        // Reading starts again after the label: 部门中市场部, 部门里市场部.
        if (p.char_is(i, W::within)) {
            tokens.push_back({i, i + 1, Role::connect});
            ++i;
        }
        return;
    }
    if (p.is(i, 2, W::part) && p.word_at(i + 1, W::fen) == 0 && part_word_after(p, tokens, i)) {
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
    if (after_number && p.is(i, 2, W::store_word)) {
        tokens.push_back({i, i + 2, Role::store});
        i += 2;
    }
}

bool number_follows(const TokenStream& p, size_t i) { return p.number_at(p.skip_blanks(i)).length > 0; }

// The longest word at i that ends a name, with its role: a measure counts
// only before a number, 过 only after a metric or a selling word (销量过千部,
// never 经过, 通过 or 不过), 第 only before a numeral.
size_t table_word(const TokenStream& p, size_t i, Role& role) {
    size_t best = 0;
    p.each_at(i, [&](size_t length, Classes classes) {
        if (length <= best)
            return;
        if (classes.meets(kRoleWords)) {
            best = length;
            for (const auto& [cls, given] : kWordRoles)
                if (classes.has(cls)) {
                    role = given;
                    break;
                }
        } else if (classes.has(W::measure_before) && number_follows(p, i + length)) {
            best = length;
            role = Role::measure_before;
        }
    });
    if (best == 0 && p[i] == U'过' && number_follows(p, i + 1) &&
        (p.metric_before(i) || p.word_before(i, W::selling) > 0)) {
        best = 1;
        role = Role::measure_before;
    }
    if (best == 0 && p.char_is(i, W::ordinal) && i + 1 < p.size() && wording::numeral(p[i + 1])) {
        best = 1;
        role = Role::ordinal;
    }
    return best;
}

// The length of a platform's name that the letters of text[i, to) are,
// where digits follow them to `to` and 部 right after (walmart2部), or 0.
size_t platform_before_number(const TokenStream& p, size_t i, size_t to) {
    if (to >= p.size() || p[to] != U'部')
        return 0;
    size_t digits = to;
    while (digits > i && p[digits - 1] >= U'0' && p[digits - 1] <= U'9')
        --digits;
    return digits < to && digits > i && p.is(i, digits - i, W::platform_name) ? digits - i : 0;
}

// A run of ASCII letters and digits: vs and PK connect two members, top
// followed by digits ranks them (top3部门), and a platform's name with digits
// and 部 after it is read apart from the numbered department (Walmart2部).
void read_ascii(const TokenStream& p, std::vector<Token>& tokens, size_t& i) {
    size_t to = i;
    while (to < p.size() && wording::ascii_alnum(p[to]))
        ++to;
    if (const size_t platform = platform_before_number(p, i, to)) {
        tokens.push_back({i, i + platform, Role::ascii});
        tokens.push_back({i + platform, to, Role::number});
    } else if (p.is(i, to - i, W::versus)) {
        tokens.push_back({i, to, Role::connect});
    } else if (to - i > 3 && p.is(i, 3, W::rank_word) &&
               std::all_of(p.points().begin() + static_cast<std::ptrdiff_t>(i + 3),
                           p.points().begin() + static_cast<std::ptrdiff_t>(to),
                           [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
        tokens.push_back({i, i + 3, Role::ascii});
        tokens.push_back({i + 3, to, Role::number});
    } else {
        tokens.push_back({i, to, Role::ascii});
    }
    i = to;
}

// @ and the identifier after it refer to a dataset (@sale_trend_set): no part
// of a name.
bool identifier_char(char32_t c) { return wording::ascii_alnum(c) || c == U'_'; }
void read_reference(const TokenStream& p, std::vector<Token>& tokens, size_t& i) {
    size_t to = i + 1;
    while (to < p.size() && identifier_char(p[to]))
        ++to;
    tokens.push_back({i, to, Role::other});
    i = to;
}

std::vector<Token> tokens_of(const TokenStream& p, bool& short_label) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'部') {
            read_bu(p, tokens, i, short_label);
            continue;
        }
        if (c == U'@' && i + 1 < p.size() && identifier_char(p[i + 1])) {
            read_reference(p, tokens, i);
            continue;
        }
        // 哪一 asks which one: its 一 is no number (哪一部门, 哪一部销量最好).
        if (c == U'哪' && i + 1 < p.size() && p[i + 1] == U'一') {
            tokens.push_back({i, i + 1, Role::name});
            tokens.push_back({i + 1, i + 2, Role::name});
            i += 2;
            continue;
        }
        if (const size_t n = p.time_word_at(i)) {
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
        if (const wording::Number number = p.number_at(i); number.length > 0) {
            const size_t to = i + number.length;
            // A number with a time unit is a time word (30天, 二十天, 3个月);
            // with 个 or 名 it counts (三个部门, 前3名部门).
            if (const size_t unit = p.time_unit_at(to)) {
                tokens.push_back({i, to + unit, Role::time});
                i = to + unit;
            } else if (p.char_is(to, W::counter)) {
                tokens.push_back({i, to + 1, Role::quantity});
                i = to + 1;
            } else {
                tokens.push_back({i, to, number.quantity ? Role::quantity : Role::number});
                i = to;
            }
            continue;
        }
        if (wording::ascii_alnum(c)) {
            read_ascii(p, tokens, i);
            continue;
        }
        tokens.push_back({i, i + 1, wording::cjk(c) ? Role::name : Role::other});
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

// Whether the name text[start, end) ends in a word that only qualifies the
// label 部门 (重点部门, 哪个部门, 其余部门): it names no department.
bool qualifies_label(const TokenStream& p, size_t start, size_t end) {
    bool found = false;
    p.each_before(end, [&](size_t length, Classes classes) {
        found = found || (length <= end - start && classes.has(W::label_modifier));
    });
    return found;
}

// Whether the name text[start, end) holds words a department name never holds
// (的, question words, quantifiers, demonstratives, personal pronouns), begins
// with a determiner or ends in the measure 个部.
bool names_no_department(const TokenStream& p, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i) {
        bool found = false;
        p.each_at(i, [&](size_t length, Classes classes) {
            found = found || (i + length <= end && (classes.has(W::not_in_name) ||
                                                    (i == start && classes.has(W::not_name_start))));
        });
        if (found)
            return true;
    }
    return end - start >= 2 && p[end - 2] == U'个' && p[end - 1] == U'部';
}

using Range = DepartmentSpan::Range;

class SpanReader {
  public:
    SpanReader(const TokenStream& p, const std::vector<Token>& tokens, QuestionForms& forms)
        : text_(p.text()), p_(p), tokens_(tokens), forms_(forms) {}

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
        without_labelled_names(spans);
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
        // 三部曲 is a work in three parts: its 三部 names no department.
        if (bu.role == Role::dept && p_.is(bu.start, 2, W::in_parts))
            return;
        const bool ordinal = n > 0 && tokens_[n - 1].role == Role::ordinal;
        // 第二部门是哪个, 排名第二部门: the question asks which department ranks second.
        if (ordinal ? p_.ordinal_asks_rank(tokens_[n - 1].start) : counts_items(n, t, spans))
            return;
        // AB-1部门, XY-3部门: a number right after a code's dash is part of the
        // code (digits after its letters are read with them already; SHEIN十二部
        // and PK二部 name departments).
        if (!ordinal && tokens_[n].start > 0 && p_[tokens_[n].start - 1] == U'-')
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
        const bool project = p_.word_before(number_start, W::project) == 2;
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
        for (size_t at = number.start; at < number.end; ++at) {
            const long value = wording::numeral_value(p_[at]);
            if (value < 1 || value > 9 || Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(p_[at])))
                return false;
        }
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
        const size_t from = after_stops(name_start(n, span.number->start, kNameRoom - number_length),
                                        span.number->start);
        if (from == span.number->start)
            return;
        const size_t start = name_from(from, span.number->start, span.name.end, 0);
        if (start >= span.number->start)
            return;
        span.written.start = span.name.start = start;
    }

    // Where the characters written right before a department's number that
    // may make one name with it begin: after the last word in text[from, end)
    // that is no part of a name (只看二部, 我们二部, 都是一部).
    size_t after_stops(size_t from, size_t end) const {
        size_t start = from;
        for (size_t at = from + 1; at <= end; ++at)
            p_.each_before(at, [&](size_t, Classes classes) {
                if (classes.meets(kStops))
                    start = at;
            });
        return start;
    }
    static constexpr Classes kStops =
        W::request | W::request_verb | W::name_noise | W::name_filler | W::not_in_name | W::question_word |
        W::determiner | W::ordinal | W::connecting | W::negation_cue | W::copula | W::field_label |
        W::compares_with | W::as_much_as | W::correction | W::correction_lead | W::correction_filler |
        W::sequence | W::follow_up_lead | W::alternative | W::guess | W::whether | W::measure_before |
        W::counts_before | W::selling | W::yes_no_end | W::total | W::etcetera | W::each_member | W::extreme |
        W::period_grain;

    // X部 and X部门 with X a name of at most six characters.
    // 时间部门为一部, 亚马逊部门是九部: where the label and a copula stand right
    // before a department, the label labels that one, and what is written
    // before the label names none (市场部门是不是最高 still names 市场部).
    void without_labelled_names(std::vector<DepartmentSpan>& spans) const {
        std::vector<bool> labelled(spans.size(), false);
        size_t next = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            const size_t end = spans[k].written.end;
            if (end < 2 || !p_.is(end - 2, 2, W::department_label))
                continue;
            const size_t at = p_.skip_blanks(end);
            const size_t copula = p_.word_at(at, W::copula);
            if (copula == 0)
                continue;
            const size_t value = p_.skip_blanks(at + copula);
            next = std::max(next, k + 1);
            while (next < spans.size() && spans[next].written.start < value)
                ++next;
            labelled[k] = next < spans.size() && spans[next].written.start == value;
        }
        size_t kept = 0;
        for (size_t k = 0; k < spans.size(); ++k)
            if (!labelled[k])
                spans[kept++] = spans[k];
        spans.resize(kept);
    }

    void named(size_t t, std::vector<DepartmentSpan>& spans) {
        const Token& bu = tokens_[t];
        const size_t from = name_start(t, bu.start, kNameRoom);
        const size_t value_end = bu.start + 1;
        size_t start = from == bu.start ? kNone : name_from(from, bu.start, value_end, 2);
        if (bu.role == Role::dept && !p_.is(bu.start, 2, W::part) && (start == kNone || bu.start - start < 2))
            start = with_request_verb(from == bu.start ? bu.start : without_noise(from, value_end), start, bu);
        if (start == kNone)
            return;
        if (bu.role == Role::dept_label && qualifies_label(p_, start, value_end - 1))
            return;
        spans.push_back({{start, bu.end}, {start, value_end}, std::nullopt});
    }

    // A request verb (统计, 查, 查询, 查看, 看) before 部 is cut only where a
    // name of two or more characters is left before 部; otherwise it begins
    // the name (统计部, 查询部, 查验部), if that name then holds two or more.
    // `cut` is where the name begins once its noise is cut, `start` the name
    // read so far (kNone for none).
    size_t with_request_verb(size_t cut, size_t start, const Token& bu) {
        const size_t verb = p_.word_before(cut, W::request_verb);
        if (verb == 0 || cut < verb || bu.start - (cut - verb) < 2 || bu.start - (cut - verb) > kNameRoom)
            return start;
        const size_t begin = cut - verb;
        const size_t value_end = bu.start + 1;
        if (ends_in_stopword(vx::slice(text_, static_cast<Py_ssize_t>(begin), static_cast<Py_ssize_t>(value_end))) ||
            names_no_department(p_, begin, value_end))
            return start;
        return begin;
    }

    // Whether the measure `verb` ends a comparison verb (高于, 超过, 赶超) with a
    // department written before it in its clause, and the N部 of token `t`
    // after it, numbered below a hundred, qualifies nothing that follows (二部吗,
    // 二部和三部, 二部的销量): N部 is then the department compared with (一部的
    // 销量高于二部), not a count of items (销量高于一部的部门, 一部销量超过500部吗,
    // 一部销量超过五部的店铺).
    static constexpr long kDepartmentNumbers = 100;
    bool compared_with(const Token& verb, size_t t, const std::vector<DepartmentSpan>& spans) const {
        if (spans.empty() || p_.word_before(verb.end, W::compares_with) == 0)
            return false;
        const long number = p_.number_at(tokens_[t - 1].start).value;
        if (number < 1 || number >= kDepartmentNumbers)
            return false;
        const DepartmentSpan& before = spans.back();
        if (before.written.end > verb.start || before.written.start < p_.clause_start(verb.start))
            return false;
        // What follows N部 ends the comparison: the clause's end, 吗, 了, 呢, 多少,
        // 和三部, or 的 and a metric (二部的销量).
        auto ends_comparison = [&](size_t at) {
            return at == p_.size() || p_.char_is(at, W::clause_mark) ||
                   p_.char_is(at, W::yes_no_end | W::verb_particle | W::follow_up | W::joiner) ||
                   p_.word_at(at, W::question_word) > 0;
        };
        const size_t next = p_.skip_blanks(tokens_[t].end);
        if (ends_comparison(next))
            return true;
        if (p_[next] != U'的')
            return false;
        const size_t after = p_.skip_blanks(next + 1);
        return ends_comparison(after) || p_.metric_at(after) > 0;
    }

    // 超过500部, 500部以上, 前3部, top3部门, 最高的三部门: the number counts items.
    bool counts_items(size_t n, size_t t, const std::vector<DepartmentSpan>& spans) const {
        size_t k = n;
        while (k > 0 && tokens_[k - 1].role == Role::other && wording::blank(p_[tokens_[k - 1].start]))
            --k;
        if (k > 0 && tokens_[k - 1].role == Role::measure_before)
            return !compared_with(tokens_[k - 1], t, spans);
        if (p_.rank_word_before(tokens_[n].start))
            return true;
        // 销量只有一部, 销量为一部的ASIN: a metric's amount of one item (销售额是二部的
        // 几倍 compares departments).
        const Token& number = tokens_[n];
        if (number.end - number.start == 1 && wording::numeral_value(p_[number.start]) == 1) {
            const size_t before = p_.skip_blanks_back(number.start);
            bool amount = false;
            p_.each_before(before, [&](size_t length, Classes classes) {
                amount = amount || (classes.has(W::amount_of) && p_.metric_before(before - length));
            });
            if (amount)
                return true;
        }
        return t + 1 < tokens_.size() && tokens_[t + 1].role == Role::measure_after;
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
    // (times, requests and request verbs, connecting and function words) and
    // the particles a verb leaves before it (排除掉, 看了) are cut.
    size_t without_noise(size_t from, size_t value_end) const {
        size_t start = from;
        for (;;) {
            const size_t noise = leading_noise(start, value_end);
            if (noise > 0) {
                start += noise;
                continue;
            }
            size_t after = start;
            while (after < value_end && p_.char_is(after, W::verb_particle))
                ++after;
            if (after == start)
                return start;
            start = after;
        }
    }

    // The length of the noise word at i that ends by `end`: a time (上月, 近30天,
    // 二十天), or the longest request, request verb, connecting or function word.
    size_t leading_noise(size_t i, size_t end) const {
        if (i >= end)
            return 0;
        size_t time = p_.time_word_at(i);
        if (time == 0)
            if (const wording::Number number = p_.number_at(i); number.length > 0)
                if (const size_t unit = p_.time_unit_at(i + number.length))
                    time = number.length + unit;
        if (time > 0 && i + time <= end)
            return time;
        size_t longest = 0;
        p_.each_at(i, [&](size_t length, Classes classes) {
            if (i + length <= end && classes.meets(kNoise))
                longest = std::max(longest, length);
        });
        return longest;
    }
    static constexpr Classes kNoise = W::request | W::request_verb | W::name_noise | W::fen;

    // The name text[from, value_end) with its noise cut, or None when what
    // is left is no department name.
    nb::object accepted_name(size_t from, size_t value_end, size_t min_length) {
        const size_t start = without_noise(from, value_end);
        nb::str candidate = vx::slice(text_, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(value_end));
        if (value_end - start < min_length || ends_in_stopword(candidate) ||
            names_no_department(p_, start, value_end))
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
        for (const QuestionForms::Range& range : forms_.negated_ranges(text_)) {
            const Py_ssize_t cue = cue_end(forms_, vx::slice(text_, static_cast<Py_ssize_t>(range.from),
                                                             static_cast<Py_ssize_t>(range.to)));
            std::fill(cue_.begin() + static_cast<std::ptrdiff_t>(range.from),
                      cue_.begin() + static_cast<std::ptrdiff_t>(range.from) + cue, true);
        }
    }

    static constexpr size_t kNameRoom = 6;
    static constexpr size_t kNone = static_cast<size_t>(-1);

    nb::handle text_;
    const TokenStream& p_;
    const std::vector<Token>& tokens_;
    QuestionForms& forms_;
    std::vector<bool> cue_;
    bool cues_read_ = false;
    std::vector<std::u32string> stopwords_;
    bool stopwords_read_ = false;
};

}  // namespace

bool numbered_department(nb::handle text) {
    if (!vx::contains_char(text, U'部'))
        return false;
    const TokenStream p(text);
    size_t i = p.word_at(0, W::project);
    const wording::Number number = p.number_at(i);
    i += number.length;
    return number.length > 0 && !number.quantity && i + 1 == p.size() && p[i] == U'部';
}

// Full-width letters, digits and blanks are read as their ASCII forms
// (ＴＯＰ３部门 ranks as TOP3部门 does); each keeps its place, and what a span
// writes is still taken from the text as written.
QuestionReading::QuestionReading(const TokenStream& stream, QuestionForms& forms) : text_(stream.text()) {
    if (!vx::contains_char(text_, U'部'))
        return;
    const std::vector<Token> tokens = tokens_of(stream, short_label_);
    SpanReader(stream, tokens, forms).read(spans_);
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
