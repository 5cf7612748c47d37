// Where values are written: on their own, and not only as part of a longer
// one of them (美国 inside 栖禾-美国 is no request for 美国), nor only inside
// a text the run has already claimed (加拿大 inside the currency word 加拿大元).
// A claimed text hides a value only where it is written, so a value the
// question also writes elsewhere is read there. Forms are taken longest
// first; the occurrences of the claimed texts and of the longer forms mark,
// for every position, how far an occurrence starting there or before reaches,
// so each occurrence is judged in one lookup: O(text × (forms + claimed +
// distinct lengths)) at worst.
#include "resolution_steps.hpp"

#include "../recognisers/lexicon.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace blueprint::filters {
namespace {

constinit vx::Key k_exact{"exact"};
constinit vx::Key k_base{"base"};
constinit vx::Key k_hyphen{"-"};
constinit vx::Key k_blank{" "};

// The words around the segments of a code, in one place. A connecting word
// (of the word classes) ends a segment of CJK characters (澜岸-美国-新店的);
// a CJK head written before one is two characters long (鲸选-日本). FBA and
// FBM glued to a code, or after one blank, continue it (栖禾-美国FBA is a
// further code, not 栖禾-美国); digits do too, unless a mark of a number, or the first
// character of a time or quantity unit, a currency or a word of quantity,
// follows them (栖禾-美国 11月, 栖禾-美国 5个, 100美元, 100以上, 100多). A
// number of a store (2号店, 二号店) continues it with the store word: 号
// alone dates (栖禾-美国 11号).
constexpr size_t kHeadLength = 2;
using wording::W;

bool ascii_latin(char32_t c) { return c < 0x80 && latin_or_digit(static_cast<Py_UCS4>(c)); }
bool segment_cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF && !wording::char_is(c, W::connecting); }

// Calls found(start) for every occurrence of `form` in `text` that is written
// whole, overlapping ones included, in O(text + form) whatever the text
// (Knuth-Morris-Pratt): a search restarted after each hit costs the form's
// length per hit.
template <typename Found>
void each_occurrence(const std::u32string& text, const std::u32string& form, std::vector<size_t>& border,
                     Found&& found) {
    const size_t m = form.size();
    if (m == 0)
        return;
    border.assign(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && form[i] != form[k])
            k = border[k - 1];
        if (form[i] == form[k])
            ++k;
        border[i] = k;
    }
    for (size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != form[k])
            k = border[k - 1];
        if (text[i] == form[k])
            ++k;
        if (k == m) {
            if (stands_whole(text, i + 1 - m, m))
                found(i + 1 - m);
            k = border[k - 1];
        }
    }
}

// reach[p]: the farthest end of the occurrences starting at p or before.
void fill_reach(const std::vector<size_t>& ends, std::vector<size_t>& reach) {
    size_t farthest = 0;
    for (size_t p = 0; p < ends.size(); ++p)
        reach[p] = farthest = std::max(farthest, ends[p]);
}

std::u32string form_of(const Normalizer& normalize, nb::handle value) {
    return vx::code_points(vx::text_or_empty(normalize(value)));
}

// The text before the first "-", or the whole text.
std::u32string head_form(const std::u32string& form) { return form.substr(0, form.find(U'-')); }

// The longest of the named values written whole around text[at, at + length),
// or null when only a claimed text holds it.
nb::object longest_around(const std::u32string& text, nb::handle named, const std::vector<std::u32string>& forms,
                          size_t at, size_t length) {
    nb::object longest;
    size_t longest_size = 0;
    std::vector<size_t> border;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].size() <= length || forms[i].size() <= longest_size)
            continue;
        each_occurrence(text, forms[i], border, [&](size_t start) {
            if (start <= at && start + forms[i].size() >= at + length && forms[i].size() > longest_size) {
                longest = nb::borrow(nb::handle(PyList_GET_ITEM(named.ptr(), static_cast<Py_ssize_t>(i))));
                longest_size = forms[i].size();
            }
        });
    }
    return longest;
}

// Where the segments a value is written with end: "-" and a run of letters
// and digits, or of up to four CJK characters before a connecting word
// (澜岸-德国-FBA, 栖禾-英国-2, 澜岸-美国-新店的), as often as they follow.
size_t segments_end(const std::u32string& text, size_t end) {
    while (end + 1 < text.size() && text[end] == U'-') {
        size_t k = end + 1;
        if (ascii_latin(text[k])) {
            while (k < text.size() && ascii_latin(text[k]))
                ++k;
        } else {
            while (k < text.size() && k - end - 1 < 4 && segment_cjk(text[k]))
                ++k;
        }
        if (k == end + 1)
            break;
        end = k;
    }
    return end;
}

// Where the segments written before text[at] begin: a run of letters and
// digits, or the two CJK characters a head has, and "-" (鲸选- of
// 鲸选-日本-FBA), as often as they come. A CJK head has no end on its left,
// so it is read no longer than the heads of codes are: the time or request
// words before it stay out (上月鲸选-日本FBA writes 鲸选-日本FBA).
size_t segments_start(const std::u32string& text, size_t at) {
    while (at >= 2 && text[at - 1] == U'-') {
        size_t k = at - 1;
        if (ascii_latin(text[k - 1])) {
            while (k > 0 && ascii_latin(text[k - 1]))
                --k;
        } else {
            while (k > 0 && at - 1 - k < kHeadLength && segment_cjk(text[k - 1]))
                --k;
        }
        if (k == at - 1)
            break;
        at = k;
    }
    return at;
}

// After the numerals of a store number, ending at `digits`: 号店 or 号店铺,
// after at most one blank. The end of the store word, or npos.
size_t store_number_end(const std::u32string& text, size_t digits) {
    size_t next = digits;
    if (next + 1 < text.size() && wording::blank(text[next]))
        ++next;
    const size_t store = wording::word_at(text, next, W::store_number);
    return store > 0 ? next + store : std::u32string::npos;
}

// The length of FBA or FBM at text[at], within the run of letters and digits
// that ends at `end` (glued to the code's own letters too), or 0.
size_t code_suffix_at(const std::u32string& text, size_t at, size_t end) {
    size_t longest = 0;
    const std::u32string_view run(text.data() + at, end - at);
    for (size_t length = 1; length <= run.size() && length <= wording::lexicon().longest(); ++length)
        if (wording::lexicon().is(run.substr(0, length), W::code_suffix))
            longest = length;
    return longest;
}

// The end of a suffix that continues a code written right before text[at]:
// FBA or FBM (digits may follow), digits or Chinese numerals that number a
// store (2号店, 二号店, the store word with them), or digits that neither a
// mark of a number nor, after at most one blank, a time or quantity unit
// follows; `at` when none starts there. The run ends where letters and
// digits do.
size_t glued_suffix_end(const std::u32string& text, size_t at) {
    size_t numerals = at;
    while (numerals < text.size() && (text[numerals] < U'0' || text[numerals] > U'9') &&
           wording::numeral(text[numerals]))
        ++numerals;
    if (numerals > at) {
        const size_t store = store_number_end(text, numerals);
        return store == std::u32string::npos ? at : store;
    }
    size_t end = at;
    while (end < text.size() && ascii_latin(text[end]))
        ++end;
    if (end == at || (end < text.size() && latin_or_digit(static_cast<Py_UCS4>(text[end]))))
        return at;
    auto digits_from = [&](size_t k) {
        for (; k < end; ++k)
            if (text[k] < U'0' || text[k] > U'9')
                return false;
        return true;
    };
    if (const size_t suffix = code_suffix_at(text, at, end); suffix > 0 && digits_from(at + suffix))
        return end;
    if (!digits_from(at))
        return at;
    size_t next = end;
    if (next < text.size() && wording::char_is(text[next], W::number_mark))
        return at;
    if (const size_t store = store_number_end(text, next); store != std::u32string::npos)
        return store;
    if (next + 1 < text.size() && wording::blank(text[next]))
        ++next;
    if (next < text.size() && wording::char_is(text[next], W::number_unit))
        return at;
    return end;
}

// How a value written at text[at, end) continues there: with the dash
// segments after it; else, for a code (a value with "-", or one written
// after a segment of its own), with a suffix glued to it or after one blank
// (栖禾-美国FBA, 澜岸-德国 FBM). `suffix` is where a glued suffix starts.
struct Continuation {
    size_t start, end;
    size_t suffix = std::u32string::npos;
};
Continuation continued(const std::u32string& text, const std::u32string& form, size_t at, size_t end) {
    const size_t start = form.find(U'-') == std::u32string::npos ? segments_start(text, at) : at;
    const size_t segments = segments_end(text, end);
    if (segments != end || (start == at && form.find(U'-') == std::u32string::npos))
        return {start, segments};
    const size_t suffix_end = code_suffix_end(text, end);
    if (suffix_end == end)
        return {start, end};
    return {start, suffix_end, wording::blank(text[end]) ? end + 1 : end};
}

// The values (of those not written whole) whose head, two characters or more
// and no generic term, the question writes outside the claimed texts and the
// values written whole: a member of its own, named beside them.
void heads_beside(QuestionForms& forms, nb::handle text, LookupHits& hits, const std::u32string& written,
                  nb::handle values, const Normalizer& normalize, const Claims& claims,
                  const std::vector<bool>& covered) {
    nb::set whole = vx::make_set(hits.whole);
    std::unordered_map<std::u32string, size_t> heads;  // where each head is first written as a member
    nb::object generic;
    size_t first_at = written.size();
    std::vector<size_t> border;
    for (nb::handle value : values) {
        if (!vx::is_str(value) || vx::contains(whole, value))
            continue;
        const std::u32string form = form_of(normalize, value);
        const std::u32string head = head_form(form);
        if (head.size() < 2 || head.size() == form.size() || written.find(head) == std::u32string::npos)
            continue;
        // Values share heads: each head is looked for once.
        auto [known, fresh] = heads.try_emplace(head, written.size());
        size_t& seen = known->second;
        if (fresh) {
            each_occurrence(written, head, border, [&](size_t at) {
                if (seen == written.size() && !covered[at] && !claims.covers(at, head.size()))
                    seen = at;
            });
            if (seen != written.size()) {
                if (!generic.is_valid())
                    generic = op::_generic_slot_terms();
                if (vx::contains(generic, text_of(head)))
                    seen = written.size();
            }
        }
        if (seen == written.size())
            continue;
        hits.beside.append(value);
        if (seen < first_at) {
            first_at = seen;
            hits.beside_head = as_written(forms, text, written, seen, seen + head.size());
        }
    }
}

// Calls found(i, at, how) for every occurrence of a form written on its own
// (own[i]) that neither a claimed text nor an occurrence of a longer such
// form holds, with how it continues there (澜岸-德国 in 澜岸-德国-FBM written
// whole is no occurrence). Longer forms are read first, so each occurrence
// is judged in one lookup; `covered`, when given, marks every occurrence.
template <typename Found>
void each_own_occurrence(const std::u32string& written, const std::vector<std::u32string>& forms,
                         const std::vector<bool>& own, const Claims& claims, std::vector<bool>* covered,
                         Found&& found) {
    std::vector<size_t> order;
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return forms[a].size() > forms[b].size(); });
    std::vector<size_t> ends(written.size(), 0), reach(written.size(), 0), border, starts;
    for (size_t i : order) {
        const size_t length = forms[i].size();
        starts.clear();
        each_occurrence(written, forms[i], border, [&](size_t at) {
            if (covered)
                std::fill_n(covered->begin() + static_cast<std::ptrdiff_t>(at), length, true);
            starts.push_back(at);
            if (!claims.covers(at, length) && reach[at] < at + length)
                found(i, at, continued(written, forms[i], at, at + length));
        });
        for (size_t at : starts)
            ends[at] = std::max(ends[at], at + length);
        fill_reach(ends, reach);
    }
}

bool cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Whether a word the lexicon reads starts at i: a time, or any word but a
// time prefix no time unit follows (明 of 张伟明 is no time).
bool word_starts(const wording::TokenStream& text, size_t i) {
    static constexpr wording::Classes kOther = [] {
        wording::Classes other;
        for (unsigned w = 0; w < static_cast<unsigned>(W::count); ++w)
            if (static_cast<W>(w) != W::time_prefix && static_cast<W>(w) != W::time_lead)
                other |= static_cast<W>(w);
        return other;
    }();
    bool found = text.time_at(i);
    text.each_at(i, [&](size_t length, wording::Classes classes) { found = found || length >= 2 || classes.meets(kOther); });
    return found;
}

// How many CJK characters (at most two) continue a name that ends at `end`:
// none where what follows starts a word the lexicon reads (的, 团队, 上个月,
// a metric), a clause, or another of the field's values, or is no CJK
// character; else the characters up to the next such word.
size_t name_continuation(const wording::TokenStream& text, size_t end, const std::vector<std::u32string>& forms) {
    if (end >= text.size() || !cjk(text[end]) || text.clause_end(end) == end || word_starts(text, end))
        return 0;
    for (const std::u32string& form : forms)
        if (!form.empty() && text.points().compare(end, form.size(), form) == 0)
            return 0;
    size_t n = 1;
    while (n < 2 && end + n < text.size() && cjk(text[end + n]) && text.clause_end(end + n) != end + n &&
           !word_starts(text, end + n))
        ++n;
    return n;
}

// Sorts the values written whole on their own into those written as
// themselves and those written with one more segment (澜岸-德国-FBA, another
// value), what is written recorded; a code written with a glued suffix that
// joined by "-" is a held value (澜岸-德国FBM) is that value. An occurrence
// inside a longer value written whole (澜岸-德国 in 澜岸-德国-FBM) or a claimed
// text counts for neither; `covered` marks every occurrence.
void sort_whole_values(QuestionForms& forms, nb::handle text, const std::u32string& written,
                       const nb::list& candidates, const std::vector<std::u32string>& value_forms,
                       const std::vector<bool>& own, const Claims& claims, HeldForms& held, LookupHits& hits,
                       std::vector<bool>& covered, bool names_continue) {
    const wording::TokenStream* stream = names_continue ? &forms.stream(text_of(written)) : nullptr;
    std::vector<bool> plain(own.size(), false);      // written as itself somewhere
    std::vector<bool> joined(own.size(), false);     // written as a held value with a glued suffix
    // (where what is written starts, where the value starts, where it ends)
    std::vector<std::vector<std::tuple<size_t, size_t, size_t>>> longer(own.size());
    nb::set dashed;
    each_own_occurrence(written, value_forms, own, claims, &covered, [&](size_t i, size_t at, Continuation how) {
        // A value written after a head and "-" ends a code (鲸选-日本): the code is
        // what is written, as a value with one more segment is.
        if (how.end == at + value_forms[i].size() && how.start == at) {
            const size_t end = how.end;
            // A code (栖禾-美国) ends at its own segments; a name may run on.
            const size_t more = stream && !value_forms[i].empty() && cjk(value_forms[i].back()) &&
                                        value_forms[i].find(U'-') == std::u32string::npos &&
                                        stream->size() == written.size() && !claims.covers(end, 1)
                                    ? name_continuation(*stream, end, value_forms)
                                    : 0;
            if (more == 0)
                plain[i] = true;
            else
                longer[i].emplace_back(at, at, end + more);
            return;
        }
        if (how.suffix != std::u32string::npos && how.start == at) {
            nb::object value = held.find(value_forms[i] + U'-' + written.substr(how.suffix, how.end - how.suffix));
            if (value.is_valid()) {
                joined[i] = true;
                dashed.add(value);
                nb::str shown = text_of(written.substr(at, how.end - at));
                if (!vx::contains(hits.continued, shown))
                    hits.continued.append(shown);
                return;
            }
        }
        longer[i].emplace_back(how.start, at, how.end);
    });
    for (size_t i = 0; i < own.size(); ++i) {
        if (plain[i] || (own[i] && longer[i].empty() && !joined[i]))
            hits.whole.append(candidates[i]);
        if (joined[i])
            hits.continued_values.append(candidates[i]);
        if (longer[i].empty())
            continue;
        hits.extended_values.append(candidates[i]);
        for (const auto& [start, at, end] : longer[i]) {
            nb::str shown = as_written(forms, text, written, start, end);
            if (!vx::contains(hits.extended, shown))
                hits.extended.append(shown);
            if (start < at && !vx::contains(hits.extended_codes, shown))
                hits.extended_codes.append(shown);
        }
    }
    if (dashed.size() == 0)
        return;
    // The held values pinned for what is written join the others in the
    // order of the account's values.
    for (nb::handle value : hits.whole)
        dashed.add(value);
    hits.whole = held.in_order(dashed);
}

}  // namespace

// text[at, end) of a normal form, as the question writes it where the normal
// form keeps the question's length (widths and letter case as written).
nb::str as_written(QuestionForms& forms, nb::handle text, const std::u32string& written, size_t at, size_t end) {
    nb::str nfkc = forms.nfkc(text);
    const Py_ssize_t n = vx::str_len(nfkc);
    Py_ssize_t lead = 0, trail = n;
    while (lead < n && Py_UNICODE_ISSPACE(vx::char_at(nfkc, lead)))
        ++lead;
    while (trail > lead && Py_UNICODE_ISSPACE(vx::char_at(nfkc, trail - 1)))
        --trail;
    if (static_cast<size_t>(trail - lead) != written.size())
        return text_of(written.substr(at, end - at));
    return vx::slice(nfkc, lead + static_cast<Py_ssize_t>(at), lead + static_cast<Py_ssize_t>(end));
}

size_t code_suffix_end(const std::u32string& text, size_t at) {
    size_t from = at;
    if (from + 1 < text.size() && wording::blank(text[from]))
        ++from;
    const size_t end = glued_suffix_end(text, from);
    return end == from ? at : end;
}

SuffixedCode read_suffixed_code(const std::u32string& code, nb::handle values, const Normalizer& normalize) {
    SuffixedCode read;
    HeldForms held(values, normalize);
    size_t longest = 0;
    for (nb::handle value : values) {
        if (!vx::is_str(value))
            continue;
        const std::u32string form = form_of(normalize, value);
        if (form.size() <= longest || form.size() >= code.size() || form.find(U'-') == std::u32string::npos ||
            code.compare(0, form.size(), form) != 0 || code_suffix_end(code, form.size()) != code.size())
            continue;
        const size_t suffix = form.size() + (wording::blank(code[form.size()]) ? 1 : 0);
        longest = form.size();
        read.shorter = nb::borrow(value);
        read.held = held.find(form + U'-' + code.substr(suffix));
    }
    return read;
}

size_t segments_after(const std::u32string& text, size_t end) { return segments_end(text, end); }

nb::str text_of(const std::u32string& form) {
    return nb::steal<nb::str>(vx::checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, form.data(),
                                                                     static_cast<Py_ssize_t>(form.size())))
                                  .release());
}

Claims::Claims(const std::u32string& text, nb::handle consumed, const Normalizer& normalize,
               const std::vector<std::u32string>& also)
    : ends_(text.size(), 0), reach_(text.size(), 0) {
    std::vector<size_t> border;
    auto mark = [&](const std::u32string& form) {
        each_occurrence(text, form, border, [&](size_t at) { ends_[at] = std::max(ends_[at], at + form.size()); });
    };
    if (!consumed.is_none())
        for (nb::handle member : consumed)
            if (vx::is_str(member))
                mark(form_of(normalize, member));
    for (const std::u32string& form : also)
        mark(form);
    fill_reach(ends_, reach_);
}

void Claims::add(const std::u32string& text, const std::u32string& form) {
    std::vector<size_t> border;
    each_occurrence(text, form, border, [&](size_t at) { ends_[at] = std::max(ends_[at], at + form.size()); });
    fill_reach(ends_, reach_);
}

std::vector<bool> written_on_their_own(const std::u32string& text, const std::vector<std::u32string>& forms,
                                       std::vector<size_t> ends) {
    const size_t n = text.size();
    ends.resize(n, 0);
    std::vector<size_t> order(forms.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return forms[a].size() > forms[b].size(); });
    // reach[p]: the farthest end of a claimed occurrence or of an occurrence
    // of a longer form that starts at p or before.
    std::vector<size_t> reach(n, 0);
    fill_reach(ends, reach);
    std::vector<bool> own(forms.size(), false);
    std::vector<size_t> starts, border;
    for (size_t i = 0; i < order.size();) {
        const size_t length = forms[order[i]].size();
        size_t j = i;
        starts.clear();
        for (; j < order.size() && forms[order[j]].size() == length; ++j) {
            each_occurrence(text, forms[order[j]], border, [&](size_t at) {
                own[order[j]] = own[order[j]] || reach[at] < at + length;
                starts.push_back(at);
            });
        }
        if (!starts.empty()) {
            for (size_t at : starts)
                ends[at] = std::max(ends[at], at + length);
            fill_reach(ends, reach);
        }
        i = j;
    }
    return own;
}

nb::str head_of(nb::handle value) {
    nb::str text = vx::text_or_empty(value);
    const Py_ssize_t hyphen = vx::find(text, k_hyphen);
    return hyphen < 0 ? text : vx::slice(text, 0, hyphen);
}

bool written_outside(const std::u32string& text, const std::u32string& form, const Claims& claims) {
    bool seen = false;
    std::vector<size_t> border;
    each_occurrence(text, form, border, [&](size_t at) { seen = seen || !claims.covers(at, form.size()); });
    return seen;
}

HeldForms::HeldForms(nb::handle values, const Normalizer& normalize) : values_(values), normalize_(normalize) {}

nb::object HeldForms::find(const std::u32string& form) {
    if (!forms_) {
        forms_.emplace();
        if (!values_.is_none())
            for (nb::handle value : values_)
                if (vx::is_str(value))
                    forms_->try_emplace(form_of(normalize_, value), nb::borrow(value));
    }
    auto found = forms_->find(form);
    return found == forms_->end() ? nb::object() : found->second;
}

nb::list HeldForms::in_order(nb::handle chosen) const {
    nb::list ordered;
    nb::set seen;
    if (!values_.is_none())
        for (nb::handle value : values_)
            if (vx::is_str(value) && vx::contains(chosen, value) && !vx::contains(seen, value)) {
                seen.add(value);
                ordered.append(value);
            }
    return ordered;
}

nb::list named_in(const std::u32string& written, nb::handle candidates, const std::vector<std::u32string>& forms,
                  const Claims& claims, HeldForms* held, std::vector<std::pair<size_t, size_t>>* longer) {
    nb::list named;
    const std::vector<bool> own = written_on_their_own(written, forms, claims.ends());
    // A value written only with one more segment is not named; a code
    // written with a glued suffix names the held value it is joined by "-".
    std::vector<bool> plain(own.size(), false), continues(own.size(), false);
    nb::set dashed;
    each_own_occurrence(written, forms, own, claims, nullptr, [&](size_t i, size_t at, Continuation how) {
        if (how.end == at + forms[i].size()) {
            plain[i] = true;
            return;
        }
        continues[i] = true;
        if (held && how.suffix != std::u32string::npos && how.start == at) {
            nb::object value = held->find(forms[i] + U'-' + written.substr(how.suffix, how.end - how.suffix));
            if (value.is_valid()) {
                dashed.add(value);
                return;
            }
        }
        if (longer)
            longer->emplace_back(how.start, how.end);
    });
    bool any_whole = false;
    std::vector<size_t> border;
    for (size_t i = 0; i < forms.size(); ++i) {
        nb::handle candidate = PyList_GET_ITEM(candidates.ptr(), static_cast<Py_ssize_t>(i));
        if (plain[i] || (own[i] && !continues[i]) || (dashed.size() > 0 && vx::contains(dashed, candidate)))
            named.append(candidate);
        each_occurrence(written, forms[i], border, [&](size_t) { any_whole = true; });
    }
    if (any_whole)
        return named;
    nb::object generic;  // loaded when a head is first met
    for (size_t i = 0; i < forms.size(); ++i) {
        const std::u32string head = head_form(forms[i]);
        if (head.size() < 2)
            continue;
        bool seen = false;
        each_occurrence(written, head, border, [&](size_t at) {
            const size_t end = at + head.size();
            seen = seen || (!claims.covers(at, head.size()) && (end >= written.size() || written[end] != U'-'));
        });
        if (!seen)
            continue;
        if (!generic.is_valid())
            generic = op::_generic_slot_terms();
        if (!vx::contains(generic, text_of(head)))
            named.append(nb::handle(PyList_GET_ITEM(candidates.ptr(), static_cast<Py_ssize_t>(i))));
    }
    return named;
}

namespace {

// The question with the blank between two Latin words taken out where the
// words joined are a held value written without it (Nova Home is NovaHome),
// else the question itself. `joined` receives the normal forms of what is
// written (nova home), which the pinned value claims.
nb::object blanks_folded(nb::handle text, nb::handle values, const Normalizer& normalize,
                         std::vector<nb::str>& joined) {
    const std::u32string points = vx::code_points(text);
    std::optional<HeldForms> held;
    std::vector<bool> drop(points.size(), false);
    bool any = false;
    for (size_t p = 1; p + 1 < points.size(); ++p) {
        if (points[p] != U' ' || !latin_or_digit(points[p - 1]) || !latin_or_digit(points[p + 1]))
            continue;
        size_t a = p, b = p + 1;
        while (a > 0 && latin_or_digit(points[a - 1]))
            --a;
        while (b < points.size() && latin_or_digit(points[b]))
            ++b;
        if (!held)
            held.emplace(values, normalize);
        nb::object value =
            held->find(form_of(normalize, text_of(points.substr(a, p - a) + points.substr(p + 1, b - p - 1))));
        if (!value.is_valid() || vx::find(vx::text_or_empty(value), k_blank) >= 0)
            continue;
        drop[p] = true;
        any = true;
        joined.push_back(text_of(form_of(normalize, text_of(points.substr(a, b - a)))));
    }
    if (!any)
        return nb::borrow(text);
    std::u32string kept;
    for (size_t p = 0; p < points.size(); ++p)
        if (!drop[p])
            kept.push_back(points[p]);
    return text_of(kept);
}

}  // namespace

LookupHits unclaimed_hits(QuestionForms& forms, nb::handle query, nb::handle values, nb::handle normalize_fn,
                          const Normalizer& normalize, nb::handle consumed,
                          const std::vector<std::u32string>& also_claimed, bool names_continue) {
    std::vector<nb::str> joined;
    nb::object folded = blanks_folded(query, values, normalize, joined);
    nb::handle text = folded;
    nb::object found = op::_reverse_lookup_component_matches(forms, text, values, normalize_fn);
    nb::object kind = vx::item(found, vx::py_int(1));
    LookupHits hits;
    hits.exact = vx::equal(kind, k_exact);
    hits.by_head = vx::equal(kind, k_base);
    if (!hits.exact && !hits.by_head)
        return hits;
    nb::list candidates = vx::to_list(vx::item(found, vx::py_int(0)));
    const std::u32string written = form_of(normalize, text);
    const Claims claims(written, consumed, normalize, also_claimed);
    std::vector<std::u32string> value_forms;
    for (nb::handle value : candidates)
        value_forms.push_back(form_of(normalize, value));
    if (hits.exact) {
        // A value written only inside a longer one, or only inside a claimed
        // text, was not asked for; one written only with one more segment is
        // another value.
        const std::vector<bool> own = written_on_their_own(written, value_forms, claims.ends());
        std::vector<bool> covered(written.size() + 1, false);
        HeldForms held(values, normalize);
        sort_whole_values(forms, text, written, candidates, value_forms, own, claims, held, hits, covered,
                          names_continue);
        hits.matched = hits.whole;
        for (const nb::str& stretch : joined)
            hits.continued.append(stretch);
        heads_beside(forms, text, hits, written, values, normalize, claims, covered);
        return hits;
    }
    // A head counts where it is written outside the claimed texts; written
    // there with "-" and a tail, it names a value the account does not hold.
    std::vector<size_t> border;
    for (size_t i = 0; i < value_forms.size(); ++i) {
        const std::u32string head = head_form(value_forms[i]);
        bool seen = false;
        each_occurrence(written, head, border, [&](size_t at) {
            if (claims.covers(at, head.size()))
                return;
            seen = true;
            const size_t end = at + head.size();
            hits.other_tail = hits.other_tail || (end < written.size() && written[end] == U'-');
        });
        if (seen)
            hits.matched.append(candidates[i]);
    }
    return hits;
}

DepartmentValues::DepartmentValues(QuestionForms& forms, nb::handle values, const Normalizer& normalize)
    : values(vx::to_list(values)) {
    const Normalizer component_form(op::_normalize_component_value.get(), forms);
    for (nb::handle value : values) {
        component.push_back(vx::text_or_empty(component_form(value)));
        department.push_back(normalize(value));
    }
}

namespace {

// The authorized departments that end in a numbered department (运营一部 =
// 运营 + 一部) and that the question writes with the same head and the number
// in the other numeral form (运营1部): as the numbered departments are, 1部
// and 一部 are one. Each is added to `named` once, with the form it is first
// written in. The numbers written are indexed by the text before them, so
// each value is looked up, not compared with every number the question writes.
void written_in_other_numerals(const std::u32string& written, const QuestionReading& spans,
                               const DepartmentValues& departments, const Normalizer& normalize, nb::list& named,
                               std::vector<std::u32string>& named_forms) {
    // The numbered ends a held value can have: where the run of numerals
    // before its final 部 (and a 项目 before it) may begin.
    struct Ends {
        size_t value;
        std::u32string form;
        std::vector<size_t> starts;
    };
    nb::set held_whole = vx::make_set(named);
    std::vector<Ends> candidates;
    size_t longest_head = 0;
    for (size_t i = 0; i < departments.component.size(); ++i) {
        if (vx::contains(held_whole, PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(i))))
            continue;
        std::u32string form = vx::code_points(departments.component[i]);
        if (form.size() < 3 || form.back() != U'部')
            continue;
        size_t run = form.size() - 1;
        while (run > 1 && wording::numeral(form[run - 1]))
            --run;
        if (run == form.size() - 1)
            continue;
        Ends ends{i, std::move(form), {}};
        if (run >= 3 && wording::word_at(ends.form, run - 2, wording::W::project) == 2)
            ends.starts.push_back(run - 2);
        for (size_t start = run; start + 1 < ends.form.size(); ++start)
            ends.starts.push_back(start);
        longest_head = std::max(longest_head, ends.starts.back());
        candidates.push_back(std::move(ends));
    }
    if (candidates.empty())
        return;
    // (the text before a number, the number's normal form) → what is written there
    std::unordered_map<std::u32string, std::u32string> numbers;
    std::unordered_set<std::u32string> heads;
    for (const DepartmentSpan& span : spans.departments()) {
        if (!span.number || span.number->start == 0)
            continue;
        const size_t start = span.number->start, end = span.number->end;
        const std::u32string normal =
            vx::code_points(vx::text_or_empty(normalize(text_of(written.substr(start, end - start)))));
        for (size_t head = 1; head <= start && head <= longest_head; ++head) {
            heads.insert(written.substr(start - head, head));
            numbers.try_emplace(written.substr(start - head, head) + U'\0' + normal,
                                written.substr(start - head, end - start + head));
        }
    }
    for (const Ends& ends : candidates) {
        for (size_t start : ends.starts) {
            if (!heads.count(ends.form.substr(0, start)))
                continue;
            nb::str tail = text_of(ends.form.substr(start));
            if (!numbered_department(tail))
                continue;
            auto found = numbers.find(ends.form.substr(0, start) + U'\0' +
                                      vx::code_points(vx::text_or_empty(normalize(tail))));
            if (found == numbers.end())
                continue;
            named.append(nb::handle(PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(ends.value))));
            named_forms.push_back(found->second);
            break;
        }
    }
}

}  // namespace

bool names_work_in_parts(const wording::TokenStream& text, const DepartmentSpan& span) {
    return span.name.end > 0 && text.is(span.name.end - 1, 2, wording::W::in_parts);
}

namespace {

// Whether a span names its numbered department alone: it is one (九部, 项目三部),
// or the name written before its number is a held value of another field
// (美国一部, Temu二部). Any other name written before a number makes one
// longer name with it (运营二部, 华东一部): the whole name, never the number.
// A name written in Latin letters alone (Temu, SHEIN) is a platform's or a
// store's, a name that ends in a platform's (亚马逊VC, 沃尔玛) is that
// platform's, and a country's name is the country's: none names a department.
bool number_alone(const DepartmentSpan& span, const Claims& claimed, const std::u32string& written) {
    if (!span.number)
        return false;
    if (span.numbered() || claimed.covers(span.name.start, span.number->start - span.name.start))
        return true;
    const std::u32string head = written.substr(span.name.start, span.number->start - span.name.start);
    if (std::all_of(head.begin(), head.end(), [](char32_t c) { return wording::ascii_alnum(c); }))
        return true;
    const std::u32string_view view(head);
    for (size_t from = 0; from < view.size(); ++from)
        if (wording::lexicon().is(view.substr(from), W::platform_name))
            return true;
    return vx::contains(op::_KNOWN_COUNTRY_VALUES.get(), text_of(head));
}


// A department name with the numbered department it ends in, if any, in its
// normal form (运营1部 and 运营一部 meet), so that a name written in the other
// numeral form of a held one is that one.
nb::object numerals_folded(nb::handle name, const Normalizer& normalize) {
    const std::u32string form = vx::code_points(vx::text_or_empty(nb::borrow(name)));
    if (form.size() < 3 || form.back() != U'部')
        return normalize(name);
    size_t run = form.size() - 1;
    while (run > 0 && wording::numeral(form[run - 1]))
        --run;
    if (run == 0 || run == form.size() - 1)
        return normalize(name);
    nb::str tail = text_of(form.substr(run));
    return vx::concat({text_of(form.substr(0, run)), vx::text_or_empty(normalize(tail))});
}

}  // namespace

// A department is read where the question's reading finds it: the numbered
// departments outside the claimed texts and outside every longer authorized
// value written whole (运营一部 holds 一部), and the other authorized values
// written whole on their own. A number is read whole (十二部 holds no 二部).
DepartmentReading read_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                                   const Normalizer& normalize, nb::handle consumed, bool inner_numbers) {
    const Normalizer component(op::_normalize_component_value.get(), forms);
    nb::str folded = vx::text_or_empty(component(text));
    const std::u32string written = vx::code_points(folded);
    Claims around(written, consumed, component);
    // The authorized values written whole that are not numbered departments:
    // those are read by the spans, which know 九部 and 9部 as one.
    TextIndex index(folded);
    std::vector<Py_ssize_t> lengths;
    for (const nb::str& form : departments.component)
        lengths.push_back(vx::str_len(form));
    index.prepare_common(lengths, kIndexedLength);
    nb::list named;
    std::vector<std::u32string> named_forms;
    for (size_t i = 0; i < departments.component.size(); ++i) {
        const nb::str& form = departments.component[i];
        if (vx::str_len(form) == 0 || !index.contains_whole(form) || numbered_department(form))
            continue;
        named.append(nb::handle(PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(i))));
        named_forms.push_back(vx::code_points(form));
    }
    const QuestionReading& spans = forms.reading(folded);
    const wording::TokenStream& stream = forms.stream(folded);
    std::vector<bool> alone;
    for (const DepartmentSpan& span : spans.departments())
        alone.push_back(number_alone(span, around, written));
    written_in_other_numerals(written, spans, departments, normalize, named, named_forms);
    const std::vector<bool> own = written_on_their_own(written, named_forms, around.ends());
    for (const std::u32string& form : named_forms)
        around.add(written, form);

    DepartmentReading reading;
    nb::set numbered;
    // The department the question requests is read from its first numbered
    // department, else from its first name: where a longer authorized value
    // written whole holds it (运营一部 holds 一部, 请购部 holds 购部), that value
    // is the one requested; where the longer name is held by none (华东一部),
    // it is that name as written, asked about.
    const DepartmentSpan* requested = nullptr;
    size_t requested_at = 0;
    for (size_t k = 0; k < spans.departments().size(); ++k) {
        const DepartmentSpan& span = spans.departments()[k];
        if ((!requested || (span.number && !requested->number)) && !names_work_in_parts(stream, span)) {
            requested = &span;
            requested_at = k;
        }
    }
    if (requested) {
        const DepartmentSpan::Range range = requested->number.value_or(requested->name);
        reading.first_read = normalize(requested->number ? spans.number(*requested) : spans.value(*requested));
        if (around.covers(range.start, range.end - range.start))
            reading.containing = longest_around(written, named, named_forms, range.start, range.end - range.start);
        if (requested->number && !alone[requested_at] && !reading.containing.is_valid())
            reading.containing = spans.value(*requested);
    }
    for (size_t k = 0; k < spans.departments().size(); ++k) {
        const DepartmentSpan& span = spans.departments()[k];
        if (!alone[k] || names_work_in_parts(stream, span))
            continue;
        // An exclusion of 美国一部 leaves 一部 alone unless inner numbers are read.
        if (!span.numbered() && !inner_numbers)
            continue;
        if (!around.covers(span.number->start, span.number->end - span.number->start))
            numbered.add(normalize(spans.number(span)));
    }
    nb::set own_named;
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i])
            own_named.add(named[i]);
    for (size_t i = 0; i < departments.department.size(); ++i) {
        nb::handle value = PyList_GET_ITEM(departments.values.ptr(), static_cast<Py_ssize_t>(i));
        if (vx::contains(own_named, value) || vx::contains(numbered, departments.department[i]))
            reading.whole.append(value);
    }
    return reading;
}

// Each department the reading finds names a held one when its whole name is
// held or, for a numbered department written after another field's held
// value (美国一部), that number is; any other is written as the question
// writes it (华东一部 where no 华东一部 is held).
nb::list unheld_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                            const Normalizer& normalize, nb::handle consumed) {
    nb::set held;
    for (const nb::object& form : departments.department)
        held.add(form);
    for (const nb::str& form : departments.component)
        held.add(numerals_folded(form, normalize));
    const Normalizer component(op::_normalize_component_value.get(), forms);
    nb::str folded = vx::text_or_empty(component(text));
    const QuestionReading& spans = forms.reading(folded);
    const std::u32string written = vx::code_points(folded);
    const Claims claimed(written, consumed, component);
    nb::list unheld;
    nb::set seen;
    for (const DepartmentSpan& span : spans.departments()) {
        nb::str name = spans.value(span);
        nb::object form = normalize(name);
        if (vx::contains(held, form) || vx::contains(held, numerals_folded(name, normalize)) ||
            (number_alone(span, claimed, written) && vx::contains(held, normalize(spans.number(span)))))
            continue;
        if (vx::contains(seen, form) || op::_value_already_consumed(vx::text_or_empty(component(name)), consumed))
            continue;
        seen.add(form);
        unheld.append(name);
    }
    return unheld;
}

std::vector<bool> written_apart(QuestionForms& forms, nb::handle text, const std::vector<nb::object>& values,
                                const std::vector<bool>& bare) {
    const Normalizer component(op::_normalize_component_value.get(), forms);
    const std::u32string written = form_of(component, text);
    std::vector<std::u32string> named;
    for (const nb::object& value : values)
        named.push_back(form_of(component, value));
    std::vector<bool> apart(values.size(), true);
    for (size_t i = 0; i < named.size(); ++i) {
        if (!bare[i])
            continue;
        std::vector<std::u32string> longer;
        for (const std::u32string& other : named)
            if (other.size() > named[i].size() && other.find(named[i]) != std::u32string::npos)
                longer.push_back(other);
        if (!longer.empty() && written.find(named[i]) != std::u32string::npos)
            apart[i] = written_outside(written, named[i], Claims(written, nb::set(), component, longer));
    }
    return apart;
}

}  // namespace blueprint::filters
