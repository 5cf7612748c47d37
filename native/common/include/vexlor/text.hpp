// Text over Python str: the host's normal forms, the text forms of values and
// code-point operations.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace vx {

// A new Python str from UTF-8 (load-time literals; hot paths use vx::Key).
nb::str lit(std::string_view utf8);
// UTF-8 view of a str; valid while the str lives.
std::string_view utf8(nb::handle s);

// Host normal forms, exactly as the interpreter computes them. The str
// methods are the built-in ones, so a str subclass's overrides never run.
nb::str nfkc(nb::handle s);      // unicodedata.normalize("NFKC", s)
nb::str casefold(nb::handle s);  // str.casefold
nb::str lower(nb::handle s);     // str.lower
nb::str upper(nb::handle s);     // str.upper
nb::str strip(nb::handle s);     // str.strip()
// NFKC, then case folding, then strip.
nb::str fold(nb::handle s);
// Whether `s` is an exact str that fold() leaves as it is, told without the
// host's work: only ASCII without capitals and CJK ideographs, no whitespace
// at either end. Every character of those kinds is its own NFKC form and
// its own case fold, so the answer is exact; other texts say false.
bool is_folded(nb::handle s);
bool is_blank(nb::handle s);  // s.strip() == ""

// Text forms of values; str(value) itself is nb::str(value).
// A str as it is (a subclass too, whose __str__ is not asked), anything
// else str(value).
nb::str text_form(nb::handle value);
// str(value), or `fallback` for None.
nb::object text_or(nb::handle value, nb::handle fallback);
// str(value), the empty text for None: a null value reads as empty.
nb::str text_or_empty(nb::handle value);
// The text of mapping.get(key): str() of the value, or `fallback` (the empty
// text when not given) when the key is absent or holds None.
nb::object entry_text(nb::handle mapping, nb::handle key, nb::handle fallback);
nb::str entry_text(nb::handle mapping, nb::handle key);
// The items of `values` as stripped text, blank ones left out, in order,
// repeats kept; `text` gives an item's text (str(), vx::text_form,
// vx::text_or_empty).
nb::list stripped_texts(nb::handle values, nb::str (*text)(nb::handle));
// str(n) of an integer.
nb::str decimal(long long n);
// shlex.quote(text): one word of a shell command line. An ordinary word
// stays as it is; anything else is single-quoted, so that blanks, quotes and
// shell syntax inside it stay part of the word.
nb::str shell_word(nb::handle text);

// Code-point operations over str.
Py_ssize_t str_len(nb::handle s);
// Index of `needle` in s[start:end], or -1; rfind searches from the end.
Py_ssize_t find(nb::handle s, nb::handle needle, Py_ssize_t start = 0, Py_ssize_t end = PY_SSIZE_T_MAX);
Py_ssize_t rfind(nb::handle s, nb::handle needle, Py_ssize_t start = 0, Py_ssize_t end = PY_SSIZE_T_MAX);
// Whether the str holds the code point `c`.
bool contains_char(nb::handle s, Py_UCS4 c);
// s.startswith(affix) (direction -1) or s.endswith(affix) (+1), for str s.
bool tail_match(nb::handle s, nb::handle affix, int direction);
inline bool starts_with(nb::handle s, nb::handle prefix) { return tail_match(s, prefix, -1); }
inline bool ends_with(nb::handle s, nb::handle suffix) { return tail_match(s, suffix, +1); }
// s[start:end] with Python's clamping of out-of-range bounds.
nb::str slice(nb::handle s, Py_ssize_t start, Py_ssize_t end);
bool str_equal(nb::handle a, nb::handle b);
nb::str concat(std::initializer_list<nb::handle> parts);
// s.replace(old, new) and s.split() (on runs of whitespace), for str s.
nb::str replace(nb::handle s, nb::handle old, nb::handle replacement);
nb::list split(nb::handle s);
nb::str join(nb::handle sep, nb::handle iterable);
// The same of `count` items that the caller holds while it runs.
nb::str join(nb::handle sep, PyObject* const* items, Py_ssize_t count);
Py_UCS4 char_at(nb::handle s, Py_ssize_t i);
// The code points of a str, for searches over plain C++ strings.
std::u32string code_points(nb::handle s);

// Plain wordings looked for together in one pass over a text: a position is
// looked at only when a wording starts with its character. Each wording has
// a tag; `fold` maps the text's characters before they are compared, so the
// caller adds wordings already folded the same way.
class Wordings {
  public:
    void add(std::u32string wording, size_t tag) {
        if (wording.empty())
            has_empty_ = true;
        else if (wording[0] < 0x10000)
            starts_[wording[0] >> 6] |= uint64_t{1} << (wording[0] & 63);
        else
            wide_start_ = true;
        wordings_.emplace_back(std::move(wording), tag);
    }

    // Calls found(tag) for every occurrence of a wording in the str `text`
    // (an empty wording occurs once, first), until found returns false.
    template <typename Fold, typename Found>
    void scan(PyObject* text, Fold&& fold, Found&& found) const {
        if (has_empty_)
            for (const auto& [wording, tag] : wordings_)
                if (wording.empty() && !found(tag))
                    return;
        const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
        const int kind = PyUnicode_KIND(text);
        const void* data = PyUnicode_DATA(text);
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 c = fold(PyUnicode_READ(kind, data, i));
            if (c < 0x10000 ? !(starts_[c >> 6] >> (c & 63) & 1) : !wide_start_)
                continue;
            for (const auto& [wording, tag] : wordings_) {
                const Py_ssize_t m = (Py_ssize_t)wording.size();
                if (m == 0 || wording[0] != c || m > n - i)
                    continue;
                Py_ssize_t j = 1;
                while (j < m && fold(PyUnicode_READ(kind, data, i + j)) == wording[(size_t)j])
                    ++j;
                if (j == m && !found(tag))
                    return;
            }
        }
    }

    void clear() {
        wordings_.clear();
        std::fill(starts_.begin(), starts_.end(), uint64_t{0});
        has_empty_ = wide_start_ = false;
    }

  private:
    std::vector<std::pair<std::u32string, size_t>> wordings_;
    std::vector<uint64_t> starts_ = std::vector<uint64_t>(1024);  // first characters below U+10000
    bool has_empty_ = false;
    bool wide_start_ = false;  // a first character beyond the bitmap
};

}  // namespace vx
