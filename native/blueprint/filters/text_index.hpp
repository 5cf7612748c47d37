// "Is this text inside the question?" asked for thousands of authorized
// values: window hashes of the question, one table per needle length that
// many needles share, so that a test costs the needle's length instead of the
// question's. A hash hit is confirmed by a real search, so answers are exactly
// those of `needle in text`.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexlor/common.hpp"

namespace blueprint::filters {

// A character that continues a Latin word: an ASCII letter or digit, or a
// letter of the Latin blocks beyond ASCII.
inline bool latin_or_digit(Py_UCS4 c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// Whether `length` characters at `at` of a text of `size` characters, read
// through `char_at`, are written whole: a wording that begins (ends) with a
// Latin letter or digit is not continued by one on that side, so Nova is not
// written in NovaKids, while 栖禾-美国 is written in 查栖禾-美国的.
template <typename CharAt>
bool stands_whole(CharAt&& char_at, size_t size, size_t at, size_t length) {
    if (length == 0)
        return true;
    if (at > 0 && latin_or_digit(char_at(at)) && latin_or_digit(char_at(at - 1)))
        return false;
    const size_t end = at + length;
    return end >= size || !latin_or_digit(char_at(end - 1)) || !latin_or_digit(char_at(end));
}

inline bool stands_whole(const std::u32string& text, size_t at, size_t length) {
    return stands_whole([&](size_t i) { return static_cast<Py_UCS4>(text[i]); }, text.size(), at, length);
}

// Lengths shared by this many needles get a window table of the text.
inline constexpr size_t kIndexedLength = 8;

class TextIndex {
  public:
    explicit TextIndex(nb::str text);
    // Builds the window table of one needle length.
    void prepare(Py_ssize_t length);
    // Builds the tables of the lengths that at least `threshold` needles
    // share; rarer lengths are searched directly.
    void prepare_common(const std::vector<Py_ssize_t>& lengths, size_t threshold);
    bool contains(nb::handle needle) const;
    // Whether the needle is written whole somewhere in the text.
    bool contains_whole(nb::handle needle) const;

  private:
    nb::str text_;
    std::u32string chars_;
    std::unordered_map<Py_ssize_t, std::unordered_set<uint64_t>> windows_;
};

}  // namespace blueprint::filters
