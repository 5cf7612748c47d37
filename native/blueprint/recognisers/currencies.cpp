// Reporting currencies a question asks for: the six the backend supports,
// and the recognised ones it does not, which must never be dropped silently.
#include "../ops.hpp"

#include <algorithm>
#include <vector>

namespace blueprint {
namespace {

// Canadian dollars shown beside a currency the question leaves unnamed.
const vx::LoadedPattern dual_currency_phrases[] = {
    {"(?:同时|一并|并列).{0,12}(?:加拿大元|加元|加币|cad)", true},
    {"(?:加拿大元|加元|加币|cad).{0,12}(?:对比显示|对照显示|并列显示|双币种)", true},
    {"双币种.{0,12}(?:加拿大元|加元|加币|cad)", true},
};

constinit vx::Key cad{"CAD"};
constinit vx::Key cny{"CNY"};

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

// The codes of the kept hits in question order, each once.
nb::list codes_in_order(const std::vector<Hit>& hits, const Table& table) {
    nb::list codes;
    nb::set seen;
    for (const Hit& hit : hits) {
        nb::handle code = table.codes[hit.order];
        if (vx::contains(seen, code))
            continue;
        seen.add(code);
        codes.append(code);
    }
    return codes;
}

bool asks_for_dual_view(nb::handle text) {
    for (const vx::LoadedPattern& phrase : dual_currency_phrases)
        if (vx::found(phrase.get(), text))
            return true;
    return false;
}

bool is_only_cad(nb::handle codes) {
    return PyList_GET_SIZE(codes.ptr()) == 1 && vx::equal(PyList_GET_ITEM(codes.ptr(), 0), cad);
}

struct Span {
    Py_ssize_t start;
    Py_ssize_t end;
};

// Spans as (start, end) pairs, sorted by start, each with the furthest end
// reached by it or any span before it: a span (s, e) overlaps one of them
// exactly when, among those starting before e, the furthest end lies beyond s.
class SpanIndex {
  public:
    explicit SpanIndex(nb::handle spans) {
        for (nb::handle span : spans)
            spans_.push_back({vx::as_index(span[0]), vx::as_index(span[1])});
        std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        Py_ssize_t furthest = PY_SSIZE_T_MIN;
        for (const Span& span : spans_)
            furthest_.push_back(furthest = std::max(furthest, span.end));
    }

    bool overlaps(Py_ssize_t start, Py_ssize_t end) const {
        auto before_end = std::lower_bound(spans_.begin(), spans_.end(), end,
                                           [](const Span& span, Py_ssize_t e) { return span.start < e; });
        size_t count = (size_t)(before_end - spans_.begin());
        return count > 0 && furthest_[count - 1] > start;
    }

  private:
    std::vector<Span> spans_;
    std::vector<Py_ssize_t> furthest_;
};

}  // namespace

nb::object currency_intent_patterns() {
    for (const vx::LoadedPattern& phrase : dual_currency_phrases)  // compiled at load with the table
        phrase.get();
    return vx::make_list({
        vx::make_tuple({vx::lit("CAD"), vx::str_tuple({"cad", "加元", "加币", "加拿大元", "canadian dollar"})}),
        vx::make_tuple({vx::lit("USD"), vx::str_tuple({"usd", "美元", "美金", "美刀", "us dollar", "dollar"})}),
        vx::make_tuple({vx::lit("GBP"), vx::str_tuple({"gbp", "英镑", "pound", "sterling"})}),
        vx::make_tuple({vx::lit("EUR"), vx::str_tuple({"eur", "欧元", "euro"})}),
        vx::make_tuple({vx::lit("JPY"), vx::str_tuple({"jpy", "日元", "日币", "日圆", "yen"})}),
        vx::make_tuple({vx::lit("CNY"), vx::str_tuple({"cny", "rmb", "人民币", "人民幣"})}),
    });
}

nb::object unsupported_currency_patterns() {
    return vx::make_list({
        vx::make_tuple({vx::lit("HKD"), vx::str_tuple({"港币", "港元", "hkd"})}),
        vx::make_tuple({vx::lit("AUD"), vx::str_tuple({"澳元", "澳币", "澳大利亚元", "aud"})}),
        vx::make_tuple({vx::lit("SGD"), vx::str_tuple({"新加坡元", "新币", "sgd"})}),
        vx::make_tuple({vx::lit("KRW"), vx::str_tuple({"韩元", "韩币", "krw"})}),
        vx::make_tuple({vx::lit("THB"), vx::str_tuple({"泰铢", "thb"})}),
        vx::make_tuple({vx::lit("CHF"), vx::str_tuple({"瑞士法郎", "chf"})}),
        vx::make_tuple({vx::lit("SEK"), vx::str_tuple({"瑞典克朗", "sek"})}),
        vx::make_tuple({vx::lit("NOK"), vx::str_tuple({"挪威克朗", "nok"})}),
        vx::make_tuple({vx::lit("DKK"), vx::str_tuple({"丹麦克朗", "dkk"})}),
        vx::make_tuple({vx::lit("PLN"), vx::str_tuple({"波兰兹罗提", "兹罗提", "pln"})}),
        vx::make_tuple({vx::lit("MXN"), vx::str_tuple({"墨西哥比索", "mxn"})}),
        vx::make_tuple({vx::lit("BRL"), vx::str_tuple({"巴西雷亚尔", "雷亚尔", "brl"})}),
        vx::make_tuple({vx::lit("INR"), vx::str_tuple({"印度卢比", "卢比", "inr"})}),
        vx::make_tuple({vx::lit("TWD"), vx::str_tuple({"新台币", "台币", "twd"})}),
        vx::make_tuple({vx::lit("VND"), vx::str_tuple({"越南盾", "vnd"})}),
        vx::make_tuple({vx::lit("MYR"), vx::str_tuple({"马来西亚林吉特", "林吉特", "myr"})}),
        vx::make_tuple({vx::lit("PHP"), vx::str_tuple({"菲律宾比索", "php"})}),
        vx::make_tuple({vx::lit("AED"), vx::str_tuple({"阿联酋迪拉姆", "迪拉姆", "aed"})}),
        vx::make_tuple({vx::lit("RUB"), vx::str_tuple({"卢布", "rub"})}),
        vx::make_tuple({vx::lit("TRY"), vx::str_tuple({"土耳其里拉", "里拉", "try"})}),
        vx::make_tuple({vx::lit("NZD"), vx::str_tuple({"新西兰元", "纽元", "nzd"})}),
        vx::make_tuple({vx::lit("SAR"), vx::str_tuple({"沙特里亚尔", "里亚尔", "sar"})}),
    });
}

// Every keyword counts as a plain substring here, ASCII ones included
// ("cad" inside academy), unlike the whole-word spans below.
nb::object detect_global_currencies(nb::handle query) {
    vx::expect_str(query, "query");
    if (vx::str_len(query) == 0)
        return nb::list();
    nb::str text = vx::lower(query);
    const Py_ssize_t length = vx::str_len(text);
    Table table = read_table(op::_CURRENCY_INTENT_PATTERNS.get());
    std::vector<Hit> hits;
    for (size_t i = 0; i < table.keywords.size(); ++i)
        add_hits(hits, text, length, table, i, false);
    nb::list codes = codes_in_order(without_overlaps(std::move(hits)), table);
    if (is_only_cad(codes) && asks_for_dual_view(text))
        return vx::make_list({cny, cad});
    return codes;
}

nb::object detect_global_currency(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object codes = op::_detect_global_currencies(query);
    if (vx::length(codes) == 0)
        return nb::none();
    return vx::item(codes, vx::py_int(0));
}

// An unsupported keyword inside a supported one (加拿大元 is no 加拿大 …)
// does not count; the unsupported spans are first made disjoint among
// themselves.
nb::object detect_unsupported_currencies(nb::handle query) {
    vx::expect_str(query, "query");
    SpanIndex supported(op::_currency_keyword_spans(query, op::_CURRENCY_INTENT_PATTERNS.get()));
    nb::object spans = op::_currency_keyword_spans(query, op::_UNSUPPORTED_CURRENCY_PATTERNS.get());
    nb::list codes;
    nb::set seen;
    for (nb::handle span : spans) {
        if (supported.overlaps(vx::as_index(span[0]), vx::as_index(span[1])))
            continue;
        nb::object code = span[2];
        if (vx::contains(seen, code))
            continue;
        seen.add(code);
        codes.append(code);
    }
    return codes;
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
