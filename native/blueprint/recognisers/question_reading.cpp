#include "question_reading.hpp"

#include "../ops.hpp"

#include <algorithm>
#include <string_view>

namespace blueprint {
namespace {

constinit vx::Key k_negated_spans{"negated_spans"};

enum class Role : unsigned char {
    name,            // one CJK character
    word,            // a word that holds a connecting character and connects nothing (对应)
    ascii,           // a run of ASCII letters and digits
    other,           // anything else: punctuation, blanks, symbols
    number,          // a whole run of numerals: 十二, 21, 一百
    dept,            // 部
    dept_label,      // 部门, the label: never the 部 of a name
    store,           // 门店 after a numbered 部 (一部门店)
    part,            // 部分, "a part", after 一, 大 or 小
    fen,             // a word that begins with 分 (分别, 分开, 分组, 分列, 分析)
    connect,         // a connecting word: it ends a name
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
// the functions below, since they depend on what stands around them.
constexpr Word kWords[] = {
    // after 部 they end the department: 二部分别, 九部分析
    {U"分别", Role::fen}, {U"分开", Role::fen}, {U"分组", Role::fen}, {U"分列", Role::fen}, {U"分析", Role::fen},
    // a connecting word ends a name: 八部和人事部, 部门比市场部, 部门为三部
    {U"和", Role::connect}, {U"与", Role::connect}, {U"及", Role::connect}, {U"以及", Role::connect},
    {U"或", Role::connect}, {U"或者", Role::connect}, {U"还有", Role::connect}, {U"跟", Role::connect},
    {U"同", Role::connect}, {U"比", Role::connect}, {U"对", Role::connect}, {U"的", Role::connect},
    {U"对比", Role::connect}, {U"比较", Role::connect}, {U"相比", Role::connect}, {U"为", Role::connect},
    {U"是", Role::connect}, {U"等于", Role::connect},
    // a word that only looks like one: 对应部门
    {U"对应", Role::word},
    // after N部 they count items: 500部以上
    {U"以上", Role::measure_after}, {U"以下", Role::measure_after}, {U"左右", Role::measure_after},
};

// Words that count items when a number follows them.
constexpr std::u32string_view kMeasures[] = {U"超过", U"超", U"破", U"卖出", U"卖了", U"售出", U"达到",
                                             U"不到", U"低于", U"高于", U"多于", U"少于", U"大于", U"小于",
                                             U"满"};

// The endings of words that only qualify the label 部门 (重点部门, 哪个部门,
// 三个部门, 其余部门): they name no department.
constexpr std::u32string_view kLabelModifiers[] = {
    U"重点", U"相关", U"其余", U"下属", U"不同", U"对应", U"主要", U"所属", U"有关", U"核心", U"关键",
    U"具体", U"上级", U"下级", U"其他", U"其它", U"别的", U"所有", U"全部", U"个", U"些", U"几", U"多",
    U"分", U"各", U"每"};

constexpr std::u32string_view kNumerals = U"零〇一二三四五六七八九十百";

bool numeral(char32_t c) {
    return kNumerals.find(c) != std::u32string_view::npos || Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c));
}
bool cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool blank(char32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }
bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool at(const std::u32string& p, size_t i, std::u32string_view word) {
    return i + word.size() <= p.size() && std::u32string_view(p).substr(i, word.size()) == word;
}

size_t skip_blanks(const std::u32string& p, size_t i) {
    while (i < p.size() && blank(p[i]))
        ++i;
    return i;
}

size_t number_run(const std::u32string& p, size_t i) {
    while (i < p.size() && numeral(p[i]))
        ++i;
    return i;
}

// The length of a time unit at i (天, 周, 个月, 季度 …), or 0.
size_t time_unit(const std::u32string& p, size_t i) {
    for (std::u32string_view unit : {U"个星期", U"个季度", U"个月", U"季度", U"半年", U"星期"})
        if (at(p, i, unit))
            return unit.size();
    if (i < p.size() && std::u32string_view(U"天日周月年").find(p[i]) != std::u32string_view::npos)
        return 1;
    return 0;
}

// The length of a time word starting at i (上月, 上个月, 近7天, 过去30天), or 0.
size_t time_word(const std::u32string& p, size_t i) {
    if (std::u32string_view(U"本上下今昨明去前这当").find(p[i]) != std::u32string_view::npos) {
        size_t j = i + 1;
        if (at(p, j, U"一") && time_unit(p, j + 1) > 0)
            ++j;
        if (const size_t unit = time_unit(p, j))
            return j + unit - i;
    }
    for (std::u32string_view lead : {U"最近", U"过去", U"近", U"前"}) {
        if (!at(p, i, lead))
            continue;
        const size_t from = skip_blanks(p, i + lead.size());
        const size_t to = number_run(p, from);
        if (to > from)
            if (const size_t unit = time_unit(p, skip_blanks(p, to)))
                return skip_blanks(p, to) + unit - i;
    }
    return 0;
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

// Where 部 stands at i: the label 部门, the word 部分, or the 部 of a name.
void read_bu(const std::u32string& p, std::vector<Token>& tokens, size_t& i) {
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
    tokens.push_back({i, i + 1, Role::dept});
    ++i;
    if (after_number && at(p, i, U"门店")) {
        tokens.push_back({i, i + 2, Role::store});
        i += 2;
    }
}

// The first characters of the table's words, of the measures and of 第: a
// position whose character is none of them holds no word.
constexpr std::u32string_view kFirsts = U"分以还或和与及跟同比对的相为是等超破卖售达不低高多少大小满第";

size_t table_word(const std::u32string& p, size_t i, Role& role) {
    if (kFirsts.find(p[i]) == std::u32string_view::npos)
        return 0;
    size_t best = 0;
    for (const Word& w : kWords)
        if (w.text.size() > best && at(p, i, w.text)) {
            best = w.text.size();
            role = w.role;
        }
    for (std::u32string_view w : kMeasures)
        if (w.size() > best && at(p, i, w) && skip_blanks(p, i + w.size()) < p.size() &&
            numeral(p[skip_blanks(p, i + w.size())])) {
            best = w.size();
            role = Role::measure_before;
        }
    if (best == 0 && p[i] == U'第' && i + 1 < p.size() && numeral(p[i + 1])) {
        best = 1;
        role = Role::ordinal;
    }
    return best;
}

std::vector<Token> tokens_of(const std::u32string& p) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'部') {
            read_bu(p, tokens, i);
            continue;
        }
        if (const size_t n = time_word(p, i)) {
            tokens.push_back({i, i + n, Role::time});
            i += n;
            continue;
        }
        if (numeral(c)) {
            const size_t to = number_run(p, i);
            // A number with a time unit is a time word (30天, 二十天, 3个月).
            const size_t unit = time_unit(p, to);
            tokens.push_back({i, to + unit, unit ? Role::time : Role::number});
            i = to + unit;
            continue;
        }
        if (ascii_alnum(c)) {
            size_t to = i;
            while (to < p.size() && ascii_alnum(p[to]))
                ++to;
            const bool versus = to - i == 2 && (p[i] | 0x20) == U'v' && (p[i + 1] | 0x20) == U's';
            tokens.push_back({i, to, versus ? Role::connect : Role::ascii});
            i = to;
            continue;
        }
        Role role = Role::other;
        if (const size_t n = table_word(p, i, role)) {
            tokens.push_back({i, i + n, role});
            i += n;
            continue;
        }
        tokens.push_back({i, i + 1, cjk(c) ? Role::name : Role::other});
        ++i;
    }
    return tokens;
}

// Where the negation cue that opens `stretch` ends: the shortest opening the
// host reads as a negated stretch (不要 of 不要运营一部), or 0.
constexpr Py_ssize_t kLongestCue = 8;
Py_ssize_t cue_end(nb::handle stretch) {
    const Py_ssize_t longest = std::min(vx::str_len(stretch), kLongestCue);
    for (Py_ssize_t k = 1; k <= longest; ++k)
        if (vx::length(vx::call_method(op::time_scope.get(), k_negated_spans, vx::slice(stretch, 0, k))) > 0)
            return k;
    return 0;
}

bool ends_with_any(const std::u32string& text, std::initializer_list<std::u32string_view> words) {
    for (std::u32string_view w : words)
        if (text.size() >= w.size() && std::u32string_view(text).substr(text.size() - w.size()) == w)
            return true;
    return false;
}

bool qualifies_label(const std::u32string& name) {
    for (std::u32string_view w : kLabelModifiers)
        if (name.size() >= w.size() && std::u32string_view(name).substr(name.size() - w.size()) == w)
            return true;
    return false;
}

class SpanReader {
  public:
    SpanReader(nb::handle text, const std::u32string& p, const std::vector<Token>& tokens)
        : text_(text), p_(p), tokens_(tokens) {}

    void read(std::vector<DepartmentSpan>& spans) {
        for (size_t t = 0; t < tokens_.size(); ++t) {
            const Role role = tokens_[t].role;
            if (role != Role::dept && role != Role::dept_label)
                continue;
            if (t > 0 && tokens_[t - 1].role == Role::number)
                numbered(t, spans);
            else
                named(t, spans);
        }
    }

  private:
    // N部, 第N部(门), 项目N部, and a name that ends in one (华东一部).
    void numbered(size_t t, std::vector<DepartmentSpan>& spans) {
        const Token& bu = tokens_[t];
        const size_t n = t - 1;
        const bool ordinal = n > 0 && tokens_[n - 1].role == Role::ordinal;
        // 三部门, 前3部门: a quantity before the label.
        if (bu.role == Role::dept_label && !ordinal)
            return;
        if (!ordinal && counts_items(n, t))
            return;
        const size_t number_start = tokens_[n].start;
        const bool project = number_start >= 2 && p_[number_start - 2] == U'项' && p_[number_start - 1] == U'目';
        DepartmentSpan span{DepartmentSpan::Kind::numbered, 0, bu.end, 0, bu.start + 1, number_start};
        span.value_start = project ? number_start - 2 : number_start;
        span.start = ordinal ? tokens_[n - 1].start : span.value_start;
        if (!ordinal && !project)
            extend_name(n, span);
        spans.push_back(span);
    }

    // A name written before the number makes a longer department that holds it.
    void extend_name(size_t n, DepartmentSpan& span) {
        const size_t number_length = span.value_end - 1 - span.number_start;
        if (number_length >= kNameRoom)
            return;
        const size_t from = name_start(n, span.number_start, kNameRoom - number_length);
        if (from == span.number_start)
            return;
        const size_t start = name_from(from, span.number_start, span.value_end, 0);
        if (start >= span.number_start)
            return;
        span.kind = DepartmentSpan::Kind::named;
        span.start = span.value_start = start;
    }

    // X部 and X部门 with X a name of at most six characters.
    void named(size_t t, std::vector<DepartmentSpan>& spans) {
        const Token& bu = tokens_[t];
        const size_t from = name_start(t, bu.start, kNameRoom);
        if (from == bu.start)
            return;
        const size_t value_end = bu.start + 1;
        const size_t start = name_from(from, bu.start, value_end, 2);
        if (start == DepartmentSpan::npos)
            return;
        if (bu.role == Role::dept_label && qualifies_label(p_.substr(start, value_end - 1 - start)))
            return;
        spans.push_back({DepartmentSpan::Kind::named, start, bu.end, start, value_end});
    }

    // 超过500部, 500部以上, 前3部: the number counts items.
    bool counts_items(size_t n, size_t t) const {
        size_t k = n;
        while (k > 0 && tokens_[k - 1].role == Role::other && blank(p_[tokens_[k - 1].start]))
            --k;
        if (k > 0 && (tokens_[k - 1].role == Role::measure_before ||
                      (tokens_[k - 1].role == Role::name && p_[tokens_[k - 1].start] == U'前')))
            return true;
        return t + 1 < tokens_.size() && tokens_[t + 1].role == Role::measure_after;
    }

    // The start of the name that ends at `end`, before token `t`: whole name
    // tokens (characters, ASCII runs, numbers) within `room` characters,
    // never a connecting, time or label word.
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

    // The name text[from, value_end) with its leading noise cut, or None
    // when what is left is no department name.
    nb::object accepted_name(size_t from, size_t value_end, size_t min_length) {
        nb::object candidate = department_without_noise(
            vx::slice(text_, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(value_end)));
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
            return DepartmentSpan::npos;
        size_t start = value_end - static_cast<size_t>(vx::str_len(candidate));
        if (start >= name_end)
            return start;
        const size_t clean = after_cues(start, name_end);
        if (clean == start)
            return start;
        candidate = accepted_name(clean, value_end, min_length);
        return candidate.is_none() ? DepartmentSpan::npos : value_end - static_cast<size_t>(vx::str_len(candidate));
    }

    void read_cues() {
        cue_.assign(p_.size(), false);
        nb::object stretches = vx::call_method(op::time_scope.get(), k_negated_spans, text_);
        for (nb::handle stretch : stretches) {
            auto [start, stop] = vx::unpack<2>(stretch);
            const Py_ssize_t from = vx::as_index(start), to = vx::as_index(stop);
            if (from < 0 || to > static_cast<Py_ssize_t>(p_.size()) || from >= to)
                continue;
            const Py_ssize_t cue = cue_end(vx::slice(text_, from, to));
            std::fill(cue_.begin() + from, cue_.begin() + from + cue, true);
        }
    }

    static constexpr size_t kNameRoom = 6;

    nb::handle text_;
    const std::u32string& p_;
    const std::vector<Token>& tokens_;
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
    return ends_with_any(text, {U"个部"});
}

bool numbered_department(nb::handle text) {
    const std::u32string p = vx::code_points(text);
    size_t i = at(p, 0, U"项目") ? 2 : 0;
    const size_t from = i;
    i = number_run(p, i);
    return i > from && i + 1 == p.size() && p[i] == U'部';
}

QuestionReading::QuestionReading(nb::handle text) : text_(nb::borrow<nb::str>(text)) {
    if (!vx::contains_char(text_, U'部'))
        return;
    const std::u32string points = vx::code_points(text_);
    const std::vector<Token> tokens = tokens_of(points);
    SpanReader(text_, points, tokens).read(spans_);
}

nb::str QuestionReading::value(const DepartmentSpan& span) const {
    return vx::slice(text_, static_cast<Py_ssize_t>(span.value_start), static_cast<Py_ssize_t>(span.value_end));
}

nb::str QuestionReading::number(const DepartmentSpan& span) const {
    if (span.kind == DepartmentSpan::Kind::numbered || !span.has_number())
        return value(span);
    return vx::slice(text_, static_cast<Py_ssize_t>(span.number_start), static_cast<Py_ssize_t>(span.value_end));
}

}  // namespace blueprint
