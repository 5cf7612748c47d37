// Regular expressions of the host's re module: patterns compiled at load, and
// the methods of patterns and their matches, called by name so that a
// replaced pattern object is asked the same way.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

#include "vexlor/names.hpp"

namespace nb = nanobind;

namespace vx {

// re.compile(pattern, flags).
nb::object compile(std::string_view pattern, long flags = 0);
nb::object compile(nb::handle pattern, long flags = 0);
// A flag value of the host's re module ("IGNORECASE", "ASCII", ...).
long re_flag(const char* name);

// A pattern a module uses without publishing it, compiled when first used
// (at the module's load) and kept for the life of the process.
class LoadedPattern {
  public:
    constexpr LoadedPattern(std::string_view text, bool ignore_case = false)
        : text_(text), ignore_case_(ignore_case) {}
    LoadedPattern(const LoadedPattern&) = delete;
    LoadedPattern& operator=(const LoadedPattern&) = delete;

    nb::handle get() const;

  private:
    std::string_view text_;
    bool ignore_case_;
    mutable PyObject* obj_ = nullptr;
};

// A module pattern published exactly as written, together with a twin that
// matches the same texts at the same places but never scans a whitespace or
// digit run more than once (possessive runs, a start only at a run's first
// character). The engine backtracks through every split of a long run in the
// published form, which turns a 4096-character question into seconds; the
// twin keeps each search linear. While the module attribute is still the
// published object the twin runs; a replaced attribute is used as it is.
class PublishedPattern {
  public:
    constexpr PublishedPattern(std::string_view published, std::string_view linear, bool ignore_case = false)
        : published_(published, ignore_case), linear_(linear, ignore_case) {}

    nb::object publish() const { return nb::borrow(published_.get()); }
    nb::object current(const Global& attribute) const;

  private:
    LoadedPattern published_;
    LoadedPattern linear_;
};

// pattern.search(text), pattern.search(text, pos), pattern.match(text),
// pattern.match(text, pos), pattern.fullmatch(text), pattern.finditer(text),
// pattern.findall(text).
nb::object search(nb::handle pattern, nb::handle text);
nb::object search(nb::handle pattern, nb::handle text, nb::handle pos);
nb::object match(nb::handle pattern, nb::handle text);
nb::object match(nb::handle pattern, nb::handle text, nb::handle pos);
nb::object fullmatch(nb::handle pattern, nb::handle text);
nb::object finditer(nb::handle pattern, nb::handle text);
nb::object findall(nb::handle pattern, nb::handle text);
// pattern.search(text) is not None.
bool found(nb::handle pattern, nb::handle text);

// match.group(), match.group(n), match.group(name).
nb::object group(nb::handle match);
nb::object group(nb::handle match, long n);
nb::object group(nb::handle match, nb::handle name);
// match.start(), match.end(), match.start(n), match.end(n).
Py_ssize_t match_start(nb::handle match);
Py_ssize_t match_end(nb::handle match);
Py_ssize_t match_start(nb::handle match, long n);
Py_ssize_t match_end(nb::handle match, long n);

// The character that re's case-insensitive matching takes `c` for when it
// meets an ASCII letter: A-Z lowered, and the four characters beyond ASCII it
// equates with one (dotted and dotless I as i, long s as s, the Kelvin sign
// as k); any other character as it is.
Py_UCS4 ignorecase_beyond_ascii(Py_UCS4 c);
inline Py_UCS4 ignorecase_ascii(Py_UCS4 c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c | 0x20 : c;
    return ignorecase_beyond_ascii(c);
}

}  // namespace vx
