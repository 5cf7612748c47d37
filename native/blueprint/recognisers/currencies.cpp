// Reporting currencies a question asks for: the six the backend supports,
// and the recognised ones it does not, which must never be dropped silently.
// The question's currencies are read from its token stream (the lexicon's
// currency words, a Latin one only as a word of its own: Academy names no
// CAD); one the user negates (不要美元, 除了美元以外) or takes back (不是美元，
// 是加元; 美元改成加元) is not asked for. The published tables stay exported
// for their callers and agree with the lexicon; no decision here reads them.
#include "../ops.hpp"

#include "token_stream.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace blueprint {
namespace {

using wording::TokenStream;
using wording::W;

// Each currency with its keywords, the supported ones first (CAD first), as
// the module publishes them. A keyword's code is looked up here once the
// lexicon has read it as a currency word.
struct CurrencyRow {
    std::string_view code;
    std::initializer_list<std::string_view> keywords;
};
const CurrencyRow supported_rows[] = {
    {"CAD", {"cad", "加元", "加币", "加拿大元", "canadian dollar"}},
    {"USD", {"usd", "美元", "美金", "美刀", "us dollar", "dollar"}},
    {"GBP", {"gbp", "英镑", "pound", "sterling"}},
    {"EUR", {"eur", "欧元", "euro"}},
    {"JPY", {"jpy", "日元", "日币", "日圆", "yen"}},
    {"CNY", {"cny", "rmb", "人民币", "人民幣"}},
};
const CurrencyRow unsupported_rows[] = {
    {"HKD", {"港币", "港元", "hkd"}},
    {"AUD", {"澳元", "澳币", "澳大利亚元", "aud"}},
    {"SGD", {"新加坡元", "新币", "sgd"}},
    {"KRW", {"韩元", "韩币", "krw"}},
    {"THB", {"泰铢", "thb"}},
    {"CHF", {"瑞士法郎", "chf"}},
    {"SEK", {"瑞典克朗", "sek"}},
    {"NOK", {"挪威克朗", "nok"}},
    {"DKK", {"丹麦克朗", "dkk"}},
    {"PLN", {"波兰兹罗提", "兹罗提", "pln"}},
    {"MXN", {"墨西哥比索", "mxn"}},
    {"BRL", {"巴西雷亚尔", "雷亚尔", "brl"}},
    {"INR", {"印度卢比", "卢比", "inr"}},
    {"TWD", {"新台币", "台币", "twd"}},
    {"VND", {"越南盾", "vnd"}},
    {"MYR", {"马来西亚林吉特", "林吉特", "myr"}},
    {"PHP", {"菲律宾比索", "php"}},
    {"AED", {"阿联酋迪拉姆", "迪拉姆", "aed"}},
    {"RUB", {"卢布", "rub"}},
    {"TRY", {"土耳其里拉", "里拉", "try"}},
    {"NZD", {"新西兰元", "纽元", "nzd"}},
    {"SAR", {"沙特里亚尔", "里亚尔", "sar"}},
};
constexpr size_t supported_count = std::size(supported_rows);
constexpr size_t cad_index = 0;
constexpr size_t cny_index = 5;

// The codes as Python texts and every keyword (as the lexicon reads it) with
// the index of its currency: supported ones from 0, unsupported ones after.
struct Codes {
    std::vector<nb::object> codes;
    std::vector<std::pair<std::u32string, size_t>> keywords;
};
const Codes& codes() {
    static const Codes* made = [] {
        auto* table = new Codes;  // lives as long as the process: its texts are never released at exit
        auto add = [&](const CurrencyRow& row) {
            for (std::string_view keyword : row.keywords)
                table->keywords.emplace_back(wording::keys_of(vx::code_points(vx::lit(keyword))),
                                             table->codes.size());
            table->codes.push_back(vx::lit(row.code));
        };
        for (const CurrencyRow& row : supported_rows)
            add(row);
        for (const CurrencyRow& row : unsupported_rows)
            add(row);
        return table;
    }();
    return *made;
}

// The currency the word text[start, end) names, or -1.
long currency_of(const TokenStream& text, size_t start, size_t end) {
    const std::u32string_view word(text.points().data() + start, end - start);
    for (const auto& [keyword, index] : codes().keywords)
        if (keyword.size() == word.size() && std::equal(word.begin(), word.end(), keyword.begin(),
                                                         [](char32_t a, char32_t b) { return wording::key_of(a) == b; }))
            return static_cast<long>(index);
    return -1;
}

// One currency word of the question, and whether it is asked for.
struct Mention {
    size_t start, end, currency;
    bool asked = true;
};

// The currency words in text order, the longest at each place, none inside
// another.
std::vector<Mention> mentions_in(const TokenStream& text) {
    std::vector<Mention> found;
    if (!text.holds(W::currency))
        return found;
    for (size_t i = 0; i < text.size();) {
        const size_t length = text.word_at(i, W::currency);
        if (length == 0) {
            ++i;
            continue;
        }
        if (const long currency = currency_of(text, i, i + length); currency >= 0)
            found.push_back({i, i + length, static_cast<size_t>(currency)});
        i += length;
    }
    return found;
}

// Whether text[i, clause_end) holds only correction words and the fillers
// said with them (哦不, 不对啊, 算了吧), one correction word at least.
bool correction_alone(const TokenStream& text, size_t i, size_t clause_end) {
    bool corrects = false;
    for (i = text.skip_blanks(i); i < clause_end; i = text.skip_blanks(i)) {
        const size_t length = text.word_at(i, W::correction | W::correction_filler);
        if (length == 0 || i + length > clause_end)
            return false;
        corrects = corrects || text.is(i, length, W::correction);
        i += length;
    }
    return corrects;
}

// The first mention at or after `from`, or mentions.size().
size_t first_from(const std::vector<Mention>& mentions, size_t from) {
    return static_cast<size_t>(std::lower_bound(mentions.begin(), mentions.end(), from,
                                                [](const Mention& m, size_t at) { return m.start < at; }) -
                               mentions.begin());
}

// Marks the mentions the user negates or takes back. Negated: wholly inside
// a stretch the call reads as negated, or right after a lone 不是 (不是美元).
// Taken back: every currency written before a correction that puts another
// currency instead — 换成, 改成 or 我是说 right before one (美元改成加元), or a
// clause that is a correction alone (美元，哦不，加元) with a currency in the
// next clause that says more.
void mark_taken_back(QuestionForms& forms, nb::handle query, const TokenStream& text,
                     std::vector<Mention>& mentions) {
    const auto& negated = forms.negated_ranges(query);
    for (Mention& m : mentions) {
        for (const QuestionForms::Range& range : negated)
            if (range.from <= m.start && m.end <= range.to)
                m.asked = false;
        const size_t before = text.skip_blanks_back(m.start);
        const size_t cue = text.word_before(before, W::correction_negating);
        if (cue > 0 && text.word_before(before, W::whether) == 0)
            m.asked = false;
    }
    // 不是人民币是美元: the currency right after the 是 of a lone 不是 is put.
    for (size_t k = 1; k < mentions.size(); ++k) {
        const size_t before = text.skip_blanks_back(mentions[k - 1].start);
        const size_t between = text.skip_blanks(mentions[k - 1].end);
        if (text.word_before(before, W::correction_negating) > 0 && !mentions[k - 1].asked &&
            text.word_at(between, W::be) > 0 && text.skip_blanks(between + text.word_at(between, W::be)) == mentions[k].start)
            mentions[k].asked = true;
    }
    // 人民币不对，我要美元: a currency judged wrong, with another written after it.
    for (size_t k = 0; k + 1 < mentions.size(); ++k) {
        const size_t after = text.skip_blanks(mentions[k].end);
        const size_t judged = text.word_at(after, W::correction);
        if (judged > 0 && text.word_at(text.skip_blanks(after + judged), W::yes_no_end) == 0)
            mentions[k].asked = false;
    }
    // The call's one reading of corrections: a currency written where a
    // correction that puts another one takes back (人民币不对，我要美元).
    for (const QuestionForms::Retraction& r : forms.retractions(query)) {
        const size_t put = first_from(mentions, r.put_from);
        if (put == mentions.size() || mentions[put].start >= r.put_to)
            continue;
        for (Mention& m : mentions)
            if (r.back_from <= m.start && m.end <= r.back_to)
                m.asked = false;
    }
    auto take_back_before = [&](size_t at) {
        for (size_t k = 0; k < mentions.size() && mentions[k].start < at; ++k)
            mentions[k].asked = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t lead = text.word_at(i, W::correction_lead);
        if (lead == 0)
            continue;
        const size_t next = first_from(mentions, i + lead);
        if (next < mentions.size() && mentions[next].start == text.skip_blanks(i + lead))
            take_back_before(i);
        i += lead - 1;
    }
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.clause_end(start);
        if (end > start && correction_alone(text, start, end)) {
            // The next clause that says more than a correction of its own.
            size_t next = end;
            while (next < text.size()) {
                const size_t from = next + 1, to = text.clause_end(from);
                next = to;
                if (from < to && !correction_alone(text, from, to)) {
                    const size_t k = first_from(mentions, from);
                    if (k < mentions.size() && mentions[k].start < to)
                        take_back_before(start);
                    break;
                }
            }
        }
        start = end + 1;
    }
}

// Whether Canadian dollars, the only currency asked for, are asked beside
// the currency the question leaves unnamed: a word of two views (同时, 并列,
// 双币种) within 12 characters before a CAD word or (对比显示, 双币种) after
// it, on one line.
bool asks_for_dual_view(const TokenStream& text, const std::vector<Mention>& mentions) {
    constexpr size_t reach = 12;
    auto on_one_line = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (text[i] == U'\n')
                return false;
        return true;
    };
    for (const Mention& m : mentions) {
        if (!m.asked || m.currency != cad_index)
            continue;
        for (size_t end = m.start - std::min(m.start, reach); end <= m.start; ++end)
            if (text.word_before(end, W::dual_lead) > 0 && on_one_line(end, m.start))
                return true;
        for (size_t at = m.end; at <= std::min(text.size(), m.end + reach); ++at)
            if (text.word_at(at, W::dual_tail) > 0 && on_one_line(m.end, at))
                return true;
    }
    return false;
}

// The codes of the asked mentions of the supported (or unsupported)
// currencies, in question order, each once.
nb::list asked_codes(const std::vector<Mention>& mentions, bool supported) {
    nb::list found;
    std::vector<bool> seen(codes().codes.size());
    for (const Mention& m : mentions) {
        if (!m.asked || (m.currency < supported_count) != supported || seen[m.currency])
            continue;
        seen[m.currency] = true;
        found.append(codes().codes[m.currency]);
    }
    return found;
}

std::vector<Mention> asked_mentions(QuestionForms& forms, nb::handle query) {
    const TokenStream& text = forms.stream(query);
    std::vector<Mention> mentions = mentions_in(text);
    if (!mentions.empty())
        mark_taken_back(forms, query, text, mentions);
    return mentions;
}

// One occurrence of a keyword in the lower-cased question; `order` is the
// position of its currency in the table, `keyword` indexes Table::keywords.
struct Hit {
    Py_ssize_t start;
    Py_ssize_t end;
    size_t order;
    size_t keyword;
};

// A currency table as the call read it: codes by order, keywords with the
// order of their currency. The objects are held, so a table that changes
// while it is read cannot pull them away.
struct Table {
    std::vector<nb::object> codes;
    std::vector<nb::object> keywords;
    std::vector<size_t> keyword_order;
};

Table read_table(nb::handle patterns) {
    Table table;
    for (nb::handle pair : patterns) {
        auto [code, keywords] = vx::unpack<2>(pair);
        for (nb::handle keyword : keywords) {
            if (!vx::is_str(keyword))
                vx::raise_format(PyExc_TypeError, "must be str, not %.200s", Py_TYPE(keyword.ptr())->tp_name);
            table.keywords.push_back(nb::borrow(keyword));
            table.keyword_order.push_back(table.codes.size());
        }
        table.codes.push_back(code);
    }
    return table;
}

bool is_ascii_letter(Py_UCS4 c) { return c >= 'a' && c <= 'z'; }

// Whether no letter a-z touches text[at:end].
bool stands_alone(nb::handle text, Py_ssize_t length, Py_ssize_t at, Py_ssize_t end) {
    const bool free_before = at == 0 || !is_ascii_letter(vx::char_at(text, at - 1));
    return free_before && (end == length || !is_ascii_letter(vx::char_at(text, end)));
}

// The occurrences of keyword `index` in `text`. As a substring, every one
// counts, overlapping ones included. As a whole word, they are the matches
// of "(?<![a-z])" + keyword + "(?![a-z])", left to right and without
// overlap, as the host's finditer gives them: the keyword found as a
// substring, then its neighbours checked. The substring search runs at the
// speed of str.find, where the pattern would try every position.
void add_hits(std::vector<Hit>& hits, nb::handle text, Py_ssize_t length, const Table& table, size_t index,
              bool whole_words) {
    nb::handle keyword = table.keywords[index];
    const Py_ssize_t size = vx::str_len(keyword);
    for (Py_ssize_t from = 0; from <= length;) {
        Py_ssize_t at = vx::find(text, keyword, from, length);
        if (at < 0)
            return;
        Py_ssize_t end = at + size;
        if (whole_words && !stands_alone(text, length, at, end)) {
            from = at + 1;
            continue;
        }
        hits.push_back({at, end, table.keyword_order[index], index});
        from = whole_words && size > 0 ? end : at + 1;
    }
}

// Hits by start, the longest first at one start, the earlier currency first
// at one start and length; the sort is stable, so the rest keeps the order of
// collection. Then one sweep keeps each hit that overlaps no hit kept
// before it. Kept hits are sorted and disjoint, so a hit can only overlap
// the last non-empty one kept: a non-empty hit when it starts before that
// one's end, an empty hit when it lies strictly inside it.
std::vector<Hit> without_overlaps(std::vector<Hit> hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end - a.start != b.end - b.start)
            return a.end - a.start > b.end - b.start;
        return a.order < b.order;
    });
    std::vector<Hit> kept;
    Hit last{0, 0, 0, 0};  // the last non-empty hit kept; none while empty
    for (const Hit& hit : hits) {
        bool empty = hit.end == hit.start;
        bool overlaps = empty ? last.start < hit.start && hit.start < last.end : hit.start < last.end;
        if (last.end > last.start && overlaps)
            continue;
        kept.push_back(hit);
        if (!empty)
            last = hit;
    }
    return kept;
}

template <size_t N>
nb::object published(const CurrencyRow (&rows)[N]) {
    nb::list table;
    for (const CurrencyRow& row : rows) {
        table.append(vx::make_tuple({vx::lit(row.code), vx::str_tuple(row.keywords)}));
    }
    return table;
}

}  // namespace

nb::object currency_intent_patterns() {
    codes();  // the codes and keywords the recognisers read, made at load
    return published(supported_rows);
}

nb::object unsupported_currency_patterns() { return published(unsupported_rows); }

// Canadian dollars alone, asked beside the currency left unnamed, are asked
// together with it: CNY first.
nb::object detect_global_currencies(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    if (vx::str_len(query) == 0)
        return nb::list();
    const std::vector<Mention> mentions = asked_mentions(forms, query);
    nb::list found = asked_codes(mentions, true);
    if (PyList_GET_SIZE(found.ptr()) == 1 && PyList_GET_ITEM(found.ptr(), 0) == codes().codes[cad_index].ptr() &&
        asks_for_dual_view(forms.stream(query), mentions))
        return vx::make_list({codes().codes[cny_index], codes().codes[cad_index]});
    return found;
}

nb::object detect_global_currency(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    nb::object found = op::_detect_global_currencies(forms, query);
    if (vx::length(found) == 0)
        return nb::none();
    return vx::item(found, vx::py_int(0));
}

// An unsupported keyword inside a supported one (加拿大元 is no 加拿大 …)
// does not count: the longest currency word at a place is the one read.
nb::object detect_unsupported_currencies(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    if (vx::str_len(query) == 0)
        return nb::list();
    return asked_codes(asked_mentions(forms, query), false);
}

// ASCII keywords count only as whole words here: no letter a-z may touch
// them, so "try" is found in "try this" but not in "country".
nb::object currency_keyword_spans(nb::handle query, nb::handle patterns) {
    vx::expect_str(query, "query");
    vx::expect_list(patterns, "patterns");
    if (vx::str_len(query) == 0)
        return nb::list();
    nb::str text = vx::lower(query);
    const Py_ssize_t length = vx::str_len(text);
    Table table = read_table(patterns);
    std::vector<Hit> hits;
    for (size_t i = 0; i < table.keywords.size(); ++i)
        add_hits(hits, text, length, table, i, PyUnicode_IS_ASCII(table.keywords[i].ptr()));
    nb::list spans;
    for (const Hit& hit : without_overlaps(std::move(hits)))
        spans.append(vx::make_tuple({vx::py_int(hit.start), vx::py_int(hit.end), table.codes[hit.order],
                                     table.keywords[hit.keyword]}));
    return spans;
}

}  // namespace blueprint
