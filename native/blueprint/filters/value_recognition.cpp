// Reading component values out of the question: literal product identifiers,
// the label form (label, copula, value), the shapes of code values, and the
// rule that keeps one piece of text from serving two fields.
#include "label_index.hpp"
#include "resolution_steps.hpp"
#include "../core/question_forms.hpp"
#include "../recognisers/lexicon.hpp"
#include "../recognisers/recognisers.hpp"
#include "../recognisers/token_stream.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_extract{"extract"};
constinit vx::Key k_value_pattern{"value_pattern"};
constinit vx::Key k_hyphen{"-"};
// Copula, the shortest value of 2 to 40 name characters, and the boundary
// that ends it (the one a labelled department ends at); the label term goes
// in front, escaped.
constinit vx::Key k_label_form_head{R"(\s*(?:为|是|=|＝|：|:|等于)\s*([\u4e00-\u9fffA-Za-z0-9_\-\.]{2,40}?))"};

vx::Stdlib re_escape{"re", "escape"};

// The case-insensitive label-form pattern of one term; re keeps the patterns
// it compiled lately, so a term met again is not compiled again.
nb::object label_pattern(nb::handle term) {
    static const long ignorecase = vx::re_flag("IGNORECASE");
    nb::object escaped = vx::call(re_escape.get(), {term});
    return vx::compile(vx::concat({escaped, k_label_form_head, labelled_value_end()}), ignorecase);
}

// The label terms that are text, longest first; equal lengths keep their order.
std::vector<nb::object> terms_longest_first(nb::handle label_terms) {
    std::vector<nb::object> terms;
    for (nb::handle term : label_terms)
        if (vx::is_str(term))
            terms.push_back(nb::borrow(term));
    std::stable_sort(terms.begin(), terms.end(),
                     [](const nb::object& a, const nb::object& b) { return vx::str_len(a) > vx::str_len(b); });
    return terms;
}

// Under re's case-insensitive matching an ASCII character matches only its
// two cases, except that i also matches İ and ı, s matches ſ and k the Kelvin
// sign; CJK characters match only themselves. So a term of such characters
// can only match where its folded form is written in the folded question,
// and a plain search rules out most terms without running their pattern.
nb::str folded(nb::handle text) {
    const Py_ssize_t n = vx::str_len(text);
    nb::object out = vx::checked(PyUnicode_New(n, PyUnicode_MAX_CHAR_VALUE(text.ptr())));
    const int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    for (Py_ssize_t i = 0; i < n; ++i)
        PyUnicode_WRITE(PyUnicode_KIND(out.ptr()), PyUnicode_DATA(out.ptr()), i,
                        vx::ignorecase_ascii(PyUnicode_READ(kind, data, i)));
    return nb::steal<nb::str>(out.release());
}

// Folds the question on first need; null when the term's case-insensitive
// matches cannot be told by a plain search.
class FoldedQuestion {
  public:
    explicit FoldedQuestion(nb::handle query) : query_(query) {}
    bool rules_out(nb::handle term) {
        const Py_ssize_t n = vx::str_len(term);
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 c = vx::char_at(term, i);
            if (c >= 0x80 && !(c >= 0x3000 && c <= 0x9FFF))
                return false;
        }
        if (!text_)
            text_ = folded(query_);
        return vx::find(text_, folded(term)) < 0;
    }

  private:
    nb::handle query_;
    nb::object text_;
};

bool code_point(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'-' ||
           c == U'_' || c == U'.';
}

// Where a value written after its label and a copula ends, read from the
// form's end [start, end): at the first word the lexicon reads after its
// first two characters that no value goes on through: a time (上月), a
// grouping (按店铺看, 各平台), a connector, a metric, a period comparison
// (同比, 环比) or a clause mark (品牌是栖禾按店铺看 labels 栖禾). A code is
// never cut inside, nor a word inside a longer word.
size_t labelled_value_end(const wording::TokenStream& text, size_t start, size_t end) {
    using wording::W;
    constexpr size_t kShortestValue = 2;
    for (size_t k = start + kShortestValue; k < end && k < text.size(); ++k) {
        if (code_point(text[k - 1]) && code_point(text[k]))
            continue;
        // A word inside a longer one ends nothing (比 of 环比, 占比).
        if (text.inside_word(k, W::period_comparison | W::not_comparing | W::share | W::metric | W::time_word))
            continue;
        if (text.word_at(k, W::clause_mark | W::connecting | W::joiner | W::by | W::each_group | W::metric |
                                W::period_comparison | W::share) > 0 ||
            text.time_at(k))
            return k;
    }
    return end;
}

nb::object pair(nb::handle value, bool enumerated) { return vx::make_tuple({value, vx::py_bool(enumerated)}); }

bool ascii_digit(Py_UCS4 c) { return c >= '0' && c <= '9'; }
bool ascii_upper(Py_UCS4 c) { return c >= 'A' && c <= 'Z'; }
bool ascii_letter(Py_UCS4 c) { return ascii_upper(c) || (c >= 'a' && c <= 'z'); }

// Equal to a claimed literal, or inside one.
bool equal_or_inside(nb::handle value, nb::handle consumed) {
    const Py_ssize_t n = vx::str_len(value);
    if (PyAnySet_Check(consumed.ptr()) && vx::contains(consumed, value))
        return true;
    for (nb::handle member : consumed) {
        if (!vx::is_str(member) || vx::str_len(member) < n)
            continue;
        if (vx::find(member, value) >= 0)
            return true;
    }
    return false;
}

// The characters a pattern's first element takes, when it is a class of
// plain characters and ranges repeated without bound ([A-Za-z0-9]{2,},
// [0-9]+): what a value pattern of a code begins with.
struct LeadingRun {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool has(char32_t c) const {
        for (const auto& [low, high] : ranges)
            if (c >= low && c <= high)
                return true;
        return false;
    }
};

// The leading run of a pattern, or none where its first element is anything
// else (or the pattern has alternatives, or looks behind or at word edges,
// which the run's start could change).
std::optional<LeadingRun> leading_run(const std::u32string& pattern) {
    if (pattern.size() < 4 || pattern[0] != U'[' || pattern[1] == U'^' || pattern.find(U'|') != std::u32string::npos ||
        pattern.find(U"(?<") != std::u32string::npos || pattern.find(U"\\b") != std::u32string::npos ||
        pattern.find(U"\\B") != std::u32string::npos)
        return std::nullopt;
    LeadingRun run;
    size_t k = 1;
    // A plain character of the class, an escaped mark (\- \. \_), or none.
    auto item = [&](size_t& at) -> std::optional<char32_t> {
        if (at >= pattern.size() || pattern[at] == U']' || pattern[at] == U'[')
            return std::nullopt;
        if (pattern[at] != U'\\')
            return pattern[at++];
        if (at + 1 < pattern.size() && (pattern[at + 1] == U'-' || pattern[at + 1] == U'.' || pattern[at + 1] == U'_')) {
            at += 2;
            return pattern[at - 1];
        }
        return std::nullopt;
    };
    while (k < pattern.size() && pattern[k] != U']') {
        const std::optional<char32_t> low = item(k);
        if (!low)
            return std::nullopt;
        char32_t high = *low;
        if (k + 1 < pattern.size() && pattern[k] == U'-' && pattern[k + 1] != U']') {
            ++k;
            const std::optional<char32_t> end = item(k);
            if (!end || *end < *low)
                return std::nullopt;
            high = *end;
        }
        run.ranges.emplace_back(*low, high);
    }
    if (k >= pattern.size() || run.ranges.empty())
        return std::nullopt;
    ++k;  // past ]
    if (k < pattern.size() && pattern[k] == U'+') {
        ++k;
    } else if (k < pattern.size() && pattern[k] == U'{') {
        size_t digits = k + 1;
        while (digits < pattern.size() && pattern[digits] >= U'0' && pattern[digits] <= U'9')
            ++digits;
        if (digits == k + 1 || pattern.compare(k + 1, 1, U"0") == 0 || digits + 1 >= pattern.size() ||
            pattern[digits] != U',' || pattern[digits + 1] != U'}')
            return std::nullopt;
        k = digits + 2;
    } else {
        return std::nullopt;
    }
    // A possessive or lazy run is left to the engine as written.
    if (k < pattern.size() && (pattern[k] == U'+' || pattern[k] == U'?'))
        return std::nullopt;
    return run;
}

// The first match of a compiled pattern in the text, as its search finds it.
// A pattern that begins with a run of a class can only first match where such
// a run begins (a match one character in would extend one character back),
// so it is tried there alone: each run of letters, digits and the joiners a
// code has inside is met once, not again from each of its characters, which
// on a long run (4,000 letters glued together) turned the search quadratic.
nb::object first_match(nb::handle compiled, nb::handle text, const std::optional<LeadingRun>& lead) {
    if (!lead)
        return vx::search(compiled, text);
    const std::u32string points = vx::code_points(text);
    for (size_t k = 0; k < points.size(); ++k) {
        if (!lead->has(points[k]) || (k > 0 && lead->has(points[k - 1])))
            continue;
        nb::object found = vx::match(compiled, text, vx::py_int(static_cast<long>(k)));
        if (!found.is_none())
            return found;
    }
    return nb::none();
}

}  // namespace

// A value that begins with a question word asks for the value instead of
// naming one (销售是多少, 销售是怎么样的).
bool asks_for_value(nb::handle value) {
    return wording::word_at(vx::code_points(value), 0, wording::W::question_word) > 0;
}

bool is_asin_like(nb::handle token) {
    vx::expect_str(token, "token");
    nb::str text = vx::upper(token);
    const Py_ssize_t n = vx::str_len(text);
    const int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    bool digits_only = n > 0, alnum = true, has_digit = false, has_letter = false, b_code = n == 10;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        digits_only = digits_only && ascii_digit(c);
        alnum = alnum && (ascii_digit(c) || ascii_letter(c));
        has_digit = has_digit || ascii_digit(c);
        has_letter = has_letter || ascii_letter(c);
        b_code = b_code && (i == 0 ? c == 'B' : ascii_digit(c) || ascii_upper(c));
    }
    // A bare number counts only at the lengths a token can have.
    const bool number = digits_only && n >= 9 && n <= 20;
    return b_code || number || (n == 10 && alnum && has_digit && has_letter);
}

nb::object extract_asin_values(QuestionForms& forms, nb::handle query) {
    vx::expect_str(query, "query");
    nb::object matches = vx::finditer(op::_ASIN_TOKEN_RE.get(), forms.nfkc(query));
    nb::list found;
    for (nb::handle match : matches) {
        nb::str token = vx::upper(vx::group(match));
        if (op::_is_asin_like(token))
            found.append(token);
    }
    return op::_deduplicate(found);
}

// NFKC, then trimming, then full case folding.
nb::object normalize_component_value(QuestionForms& forms, nb::handle value) {
    vx::expect_str(value, "value");
    return forms.component_form(value);
}

nb::object labeled_value_match(nb::handle query, nb::handle label_terms) {
    vx::expect_str(query, "query");
    FoldedQuestion question(query);
    std::optional<wording::TokenStream> stream;  // read on the first value found
    for (const nb::object& term : terms_longest_first(label_terms)) {
        if (question.rules_out(term))
            continue;
        for (nb::handle match : vx::finditer(label_pattern(term), query)) {
            const size_t start = static_cast<size_t>(vx::match_start(match, 1));
            const size_t form_end = static_cast<size_t>(vx::match_end(match, 1));
            if (!stream)
                stream.emplace(query);
            const size_t end = labelled_value_end(*stream, start, form_end);
            nb::str value = vx::strip(vx::slice(query, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end)));
            if (asks_for_value(value))
                continue;
            // A list may follow the value, or the words read on after it
            // (国家为德国点击率同比、英国): the other values are looked up.
            bool listed = false;
            for (const size_t after : {end, form_end})
                listed = listed ||
                         !vx::match(op::_VALUE_SEPARATOR.get(), query, vx::py_int(static_cast<long>(after))).is_none();
            return pair(value, listed);
        }
    }
    return pair(k_empty, false);
}

nb::object extract_labeled_value(nb::handle query, nb::handle label_terms) {
    vx::expect_str(query, "query");
    return vx::item(op::_labeled_value_match(query, label_terms), vx::py_int(0));
}

nb::object extract_patterned_value(QuestionForms& forms, nb::handle query, nb::handle pattern) {
    vx::expect_str(query, "query");
    vx::expect_str(pattern, "pattern");
    nb::object compiled = vx::compile(pattern);
    nb::object text = forms.nfkc(query);
    nb::object match = first_match(compiled, text, leading_run(vx::code_points(pattern)));
    if (match.is_none())
        return nb::borrow(k_empty.get());
    return vx::strip(vx::group(match));
}

// A component's own extractor is final; otherwise the label form, and only in
// the second pass a bare code value that no earlier step has claimed.
nb::object spec_extract(QuestionForms& forms, nb::handle spec, nb::handle query, nb::handle labeled_only,
                        nb::handle consumed) {
    vx::expect_dict(spec, "spec");
    vx::expect_str(query, "query");
    nb::object extract = vx::get(spec, k_extract);
    // The department's extractor, still the module's own, reads the question
    // with the call's forms.
    if (extract.ptr() == op::_extract_requested_department_value.get().ptr() &&
        op::_extract_requested_department_value.owned())
        return op::_extract_requested_department_value(forms, query);
    if (!extract.is_none())
        return vx::call(extract, {query});
    nb::object terms = vx::get(spec, k_label_terms);
    nb::object labeled = op::_extract_labeled_value(query, vx::or_new_list(terms));
    if (vx::truth(labeled))
        return labeled;
    nb::object pattern = vx::get(spec, k_value_pattern);
    if (vx::truth(labeled_only) || !vx::truth(pattern))
        return nb::borrow(k_empty.get());
    nb::object value = op::_extract_patterned_value(forms, query, pattern);
    if (!vx::truth(value))
        return value;
    nb::object normal = op::_normalize_component_value(forms, value);
    if (vx::truth(normal) && equal_or_inside(normal, consumed))
        return nb::borrow(k_empty.get());
    return value;
}

// Empty, equal to a claimed literal, inside one, or its head before the
// first "-" equal to one.
bool value_already_consumed(nb::handle normalized_value, nb::handle consumed) {
    vx::expect_str(normalized_value, "normalized_value");
    const Py_ssize_t n = vx::str_len(normalized_value);
    if (n == 0 || equal_or_inside(normalized_value, consumed))
        return true;
    const Py_ssize_t hyphen = vx::find(normalized_value, k_hyphen);
    if (hyphen < 0)
        return false;
    nb::str head = vx::slice(normalized_value, 0, hyphen);
    if (PyAnySet_Check(consumed.ptr()))
        return vx::contains(consumed, head);
    for (nb::handle member : consumed)
        if (vx::is_str(member) && vx::str_equal(member, head))
            return true;
    return false;
}

namespace filters {
namespace {

std::u32string folded_points(nb::handle text) { return wording::keys_of(vx::code_points(text)); }

// A text with full-width forms read as their ASCII forms, letters as written.
std::u32string width_folded(nb::handle text) {
    std::u32string points = vx::code_points(text);
    for (char32_t& c : points)
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
    return points;
}

bool code_char(char32_t c) { return ascii_digit(c) || ascii_letter(c) || c == U'-' || c == U'_' || c == U'.'; }

// Where a code written at text[at] ends, and whether it is one: letters,
// digits and the marks "-", "_", "." inside, two characters or more, with a
// digit and a letter or an inner mark (ABC12345, QH-001, 12.3456), no rank
// or versus word (TOP10, vs), and no digits of a time. 0 where none is.
size_t code_end(const std::u32string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && code_char(text[end]))
        ++end;
    while (end > at && !ascii_digit(text[end - 1]) && !ascii_letter(text[end - 1]))
        --end;
    if (end < at + 2 || wording::word_at(text, at, wording::W::rank_word | wording::W::versus) > 0)
        return 0;
    // Digits a time unit follows are a time (Comp2026年1月).
    if (ascii_digit(text[end - 1]) && wording::word_at(text, end, wording::W::time_unit) > 0)
        return 0;
    bool digit = false, other = false;
    for (size_t k = at; k < end; ++k) {
        digit = digit || ascii_digit(text[k]);
        other = other || !ascii_digit(text[k]);
    }
    return digit && other ? end : 0;
}

// Whether a run of letters and digits at text[at, end) is a name: two
// characters or more, a letter first, a small letter in it (CPC, GMV, USD
// are abbreviations, not names), beginning with no word of the lexicon
// (top3, vs, fba, kpi) and no product identifier.
bool latin_name(const std::u32string& text, size_t at, size_t end) {
    if (end < at + 2 || !ascii_letter(text[at]))
        return false;
    bool lower = false;
    for (size_t k = at; k < end; ++k)
        lower = lower || (text[k] >= U'a' && text[k] <= U'z');
    if (!lower)
        return false;
    using wording::W;
    return wording::word_at(text, at, W::rank_word | W::versus | W::code_suffix | W::target | W::metric) == 0 &&
           !op::_is_asin_like(vx::upper(text_of(text.substr(at, end - at))));
}

// Where a Latin name written at text[at] ends: a run of letters and digits
// that the text's end, a blank, a clause mark or a connecting word (的)
// follows (品牌 Nova的); 0 where none is.
size_t latin_name_end(const std::u32string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && (ascii_letter(text[end]) || ascii_digit(text[end])))
        ++end;
    if (!latin_name(text, at, end))
        return 0;
    using wording::W;
    const bool ended = end >= text.size() || wording::blank(text[end]) ||
                       wording::word_at(text, end, W::clause_mark | W::connecting) > 0;
    return ended ? end : 0;
}

// Where a Latin name ending right before text[at] (or one blank before it)
// begins: `at` where none is.
size_t latin_name_start(const std::u32string& text, size_t at) {
    size_t end = at;
    if (end > 0 && wording::blank(text[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && (ascii_letter(text[start - 1]) || ascii_digit(text[start - 1])))
        --start;
    if (start > 0 && latin_or_digit(text[start - 1]))
        return at;
    return latin_name(text, start, end) ? start : at;
}

// Whether a label word ending at text[end) ends a name there: the text ends,
// or a blank, a clause mark, a connecting word, a metric, time, request or
// selling word or a word of place or grouping follows (Nova品牌的, Nova品牌上月);
// a copula after it labels what follows instead (Shopify渠道是…).
bool ends_name(const wording::TokenStream& text, size_t end) {
    using wording::W;
    if (text.word_at(end, W::copula) > 0)
        return false;
    return end >= text.size() || wording::blank(text[end]) ||
           text.word_at(end, W::clause_mark | W::connecting | W::metric | W::time_prefix | W::time_lead | W::request |
                                 W::selling | W::after_label) > 0;
}

// Whether text[at, end) is a term of the intent rules (a platform, a
// domain word: Amazon, Walmart), which names no value of a component.
bool generic_term(nb::handle text, size_t at, size_t end) {
    nb::object term = op::_normalize_component_value(
        vx::slice(text, static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(end)));
    return vx::contains(op::_generic_slot_terms(), term);
}

}  // namespace

std::vector<LabelledCode> codes_after_labels(QuestionForms& forms, nb::handle text, nb::handle field_name) {
    std::vector<LabelledCode> found;
    const std::u32string points = folded_points(text);
    const LabelIndex& labels = labels_of(forms);
    // The longest label word at each place; a shorter one inside it is none
    // (渠道 of 渠道SKU).
    const std::vector<const LabelWord*> at = labels.longest_at(points);
    bool wanted = false;
    for (const LabelWord* word : at)
        wanted = wanted || (word && (!field_name.is_valid() || vx::equal(word->field_name, field_name)));
    if (!wanted)
        return found;
    // The text as the lexicon reads it, and with its letters in the case
    // written, for the names.
    const wording::TokenStream& stream = forms.stream(text);
    const std::u32string cased = width_folded(text);
    size_t covered = 0;  // the end of the last label word read
    for (size_t k = 0; k < points.size(); ++k) {
        const LabelWord* word = at[k];
        if (!word || k < covered || (wording::latin(word->form[0]) && k > 0 && latin_or_digit(points[k - 1])))
            continue;
        covered = k + word->form.size();
        if (field_name.is_valid() && !vx::equal(word->field_name, field_name))
            continue;
        // A Latin name right before a label word that is no verb and ends a
        // name there (NovaHome品牌的, Nova 品牌).
        if (!word->verb && ends_name(stream, covered))
            if (const size_t start = latin_name_start(cased, k); start < k && !generic_term(text, start, k)) {
                const size_t name_end = wording::blank(points[k - 1]) ? k - 1 : k;
                found.push_back({word->field_name, vx::slice(text, static_cast<Py_ssize_t>(start),
                                                             static_cast<Py_ssize_t>(name_end))});
            }
        // A label word after 各, 按, 每个 … groups by its field: what follows
        // it is no value of it (各销售小组B0C1234567).
        if (stream.word_before(k, wording::W::groups_before) > 0)
            continue;
        size_t value = stream.skip_blanks(covered);
        const size_t copula = stream.word_at(value, wording::W::copula);
        if (copula == 0 && word->verb)
            continue;
        if (copula > 0)
            value = stream.skip_blanks(value + copula);
        // A Latin label word glued to letters is part of a longer word (models).
        if (value == covered && value < points.size() && wording::latin(word->form.back()) &&
            wording::latin(points[value]))
            continue;
        size_t end = code_end(points, value);
        if (end == 0 && !word->verb) {
            end = latin_name_end(cased, value);
            if (end > 0 && generic_term(text, value, end))
                end = 0;
        }
        if (end == 0)
            continue;
        nb::str code = vx::slice(text, static_cast<Py_ssize_t>(value), static_cast<Py_ssize_t>(end));
        // A product identifier is read as one wherever it is written.
        if (op::_is_asin_like(vx::upper(code)))
            continue;
        found.push_back({word->field_name, code});
        covered = end;
    }
    return found;
}

namespace {

// Where the Latin words written from text[at] end, single blanks between
// them (dog bed), or 0 where none is a name.
size_t latin_words_end(const std::u32string& text, size_t at) {
    size_t end = latin_name_end(text, at);
    while (end > 0 && end + 1 < text.size() && text[end] == U' ' && ascii_letter(text[end + 1])) {
        size_t next = end + 1;
        while (next < text.size() && (ascii_letter(text[next]) || ascii_digit(text[next])))
            ++next;
        using wording::W;
        const bool ended = next >= text.size() || wording::blank(text[next]) ||
                           wording::word_at(text, next, W::clause_mark | W::connecting) > 0;
        if (!ended || wording::word_at(text, end + 1, W::metric | W::rank_word | W::versus | W::code_suffix) > 0)
            break;
        end = next;
    }
    return end;
}

}  // namespace

// Whether the run of code characters at text[at] holds "_": the name of a
// dataset or a field (sale_trend_set), no value a label stands before.
bool system_name(const std::u32string& text, size_t at) {
    for (size_t k = at; k < text.size() && code_char(text[k]); ++k)
        if (text[k] == U'_')
            return true;
    return false;
}

bool writes_code_or_latin_name(nb::handle text) {
    const std::u32string cased = width_folded(text);
    const std::u32string points = folded_points(text);
    for (size_t k = 1; k < points.size(); ++k)
        if (!code_char(points[k - 1]) && code_char(points[k]) && !system_name(points, k) &&
            (code_end(points, k) > 0 || latin_name_end(cased, k) > 0))
            return true;
    return false;
}

std::vector<LabelledValue> values_after_account_labels(QuestionForms& forms, nb::handle text,
                                                       const std::vector<AccountLabel>& labels) {
    std::vector<LabelledValue> found;
    const std::u32string points = folded_points(text);
    bool any = false;
    for (const AccountLabel& label : labels)
        any = any || (!label.form.empty() && points.find(label.form) != std::u32string::npos);
    if (!any)
        return found;
    // The longest label at each place, the component fields' label words
    // among them: a shorter label inside one labels nothing.
    std::vector<size_t> longest(points.size(), 0);
    std::vector<const AccountLabel*> at(points.size(), nullptr);
    const std::vector<const LabelWord*> words = labels_of(forms).longest_at(points);
    for (size_t k = 0; k < points.size(); ++k)
        longest[k] = words[k] ? words[k]->form.size() : 0;
    for (const AccountLabel& label : labels)
        for (size_t k = label.form.empty() ? std::u32string::npos : points.find(label.form);
             k != std::u32string::npos; k = points.find(label.form, k + 1))
            if (label.form.size() > longest[k]) {
                longest[k] = label.form.size();
                at[k] = &label;
            }
    const wording::TokenStream& stream = forms.stream(text);
    const std::u32string cased = width_folded(text);
    size_t covered = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        if (k < covered || longest[k] == 0)
            continue;
        const AccountLabel* label = at[k];
        covered = k + longest[k];
        if (!label || (wording::latin(label->form[0]) && k > 0 && latin_or_digit(points[k - 1])) ||
            stream.word_before(k, wording::W::groups_before) > 0)
            continue;
        size_t value = stream.skip_blanks(covered);
        if (const size_t copula = stream.word_at(value, wording::W::copula))
            value = stream.skip_blanks(value + copula);
        if (value == covered && value < points.size() && wording::latin(label->form.back()) &&
            latin_or_digit(points[value]))
            continue;
        for (;;) {
            if (system_name(points, value))
                break;
            size_t end = code_end(points, value);
            if (end == 0) {
                end = latin_words_end(cased, value);
                if (end > 0 && generic_term(text, value, end))
                    end = 0;
            }
            if (end == 0)
                break;
            nb::str written = vx::slice(text, static_cast<Py_ssize_t>(value), static_cast<Py_ssize_t>(end));
            if (!op::_is_asin_like(vx::upper(written)))
                found.push_back({label, written});
            covered = end;
            const size_t joined = stream.word_at(stream.skip_blanks(end), wording::W::joiner);
            if (joined == 0)
                break;
            value = stream.skip_blanks(stream.skip_blanks(end) + joined);
        }
    }
    return found;
}

}  // namespace filters

}  // namespace blueprint
