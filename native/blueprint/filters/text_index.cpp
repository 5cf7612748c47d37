/*
 * Answers whether a text contains a needle, or contains it as a whole word. prepare hashes every
 * window of one length into a set, and prepare_common builds such sets only for lengths shared by
 * enough needles. contains uses a set only to rule a needle out, then confirms with a real search,
 * so a hash collision costs only that search. contains_whole adds a boundary check for needles
 * with Latin or digit ends.
 */
#include "text_index.hpp"

namespace blueprint::filters {
namespace {

constexpr uint64_t kBase = 1099511628211ULL;

uint64_t power(uint64_t base, Py_ssize_t exponent) {
    uint64_t result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

uint64_t hash_of(nb::handle s, Py_ssize_t n) {
    const int kind = PyUnicode_KIND(s.ptr());
    const void* data = PyUnicode_DATA(s.ptr());
    uint64_t h = 0;
    for (Py_ssize_t i = 0; i < n; ++i)
        h = h * kBase + PyUnicode_READ(kind, data, i);
    return h;
}

}  // namespace

TextIndex::TextIndex(nb::str text) : text_(std::move(text)), chars_(vx::code_points(text_)) {}

void TextIndex::prepare(Py_ssize_t length) {
    const auto n = static_cast<Py_ssize_t>(chars_.size());
    if (length <= 0 || length > n || windows_.count(length))
        return;
    auto& windows = windows_[length];
    windows.reserve(static_cast<size_t>(n - length + 1));
    const uint64_t leading = power(kBase, length - 1);
    uint64_t h = 0;
    // Rolling hash: the leaving character times base^(length-1) is subtracted before the new one
    // is shifted in. For abc and length 2 this yields the hashes of ab and bc, which match what
    // hash_of gives; both wrap modulo 2^64 alike.
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (i >= length)
            h -= chars_[static_cast<size_t>(i - length)] * leading;
        h = h * kBase + chars_[static_cast<size_t>(i)];
        if (i + 1 >= length)
            windows.insert(h);
    }
}

void TextIndex::prepare_common(const std::vector<Py_ssize_t>& lengths, size_t threshold) {
    std::unordered_map<Py_ssize_t, size_t> counts;
    for (Py_ssize_t length : lengths)
        if (++counts[length] == threshold)
            prepare(length);
}

bool TextIndex::contains(nb::handle needle) const {
    const Py_ssize_t n = vx::str_len(needle);
    if (n > static_cast<Py_ssize_t>(chars_.size()))
        return false;
    auto table = windows_.find(n);
    // A length with no set goes straight to the search.
    if (table != windows_.end() && !table->second.count(hash_of(needle, n)))
        return false;
    return vx::find(text_, needle) >= 0;
}

bool TextIndex::contains_whole(nb::handle needle) const {
    if (!contains(needle))
        return false;
    const Py_ssize_t n = vx::str_len(needle);
    if (n == 0)
        return true;
    const bool latin_ends = latin_or_digit(vx::char_at(needle, 0)) || latin_or_digit(vx::char_at(needle, n - 1));
    if (!latin_ends)
        return true;
    for (Py_ssize_t at = vx::find(text_, needle); at >= 0; at = vx::find(text_, needle, at + 1))
        if (stands_whole(chars_, static_cast<size_t>(at), static_cast<size_t>(n)))
            return true;
    return false;
}

}  // namespace blueprint::filters
