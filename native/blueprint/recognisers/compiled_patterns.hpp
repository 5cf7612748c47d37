// Patterns of the recognisers that are compiled once, at load, and kept for
// the life of the process.
#pragma once

#include "vexlor/common.hpp"

#include <string_view>

namespace blueprint::recognisers {

// A pattern the recognisers use without publishing it.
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
    nb::object current(const vx::Global& attribute) const;

  private:
    LoadedPattern published_;
    LoadedPattern linear_;
};

// Methods of patterns and matches, looked up by these names.
inline constinit vx::Key k_search{"search"};
inline constinit vx::Key k_match{"match"};
inline constinit vx::Key k_fullmatch{"fullmatch"};
inline constinit vx::Key k_finditer{"finditer"};
inline constinit vx::Key k_group{"group"};
inline constinit vx::Key k_end{"end"};

// match.group(n).
nb::object group(nb::handle match, int n);

}  // namespace blueprint::recognisers
