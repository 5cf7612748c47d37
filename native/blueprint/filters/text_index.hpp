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

class TextIndex {
  public:
    explicit TextIndex(nb::str text);
    // Builds the window table of one needle length.
    void prepare(Py_ssize_t length);
    // Builds the tables of the lengths that at least `threshold` needles
    // share; rarer lengths are searched directly.
    void prepare_common(const std::vector<Py_ssize_t>& lengths, size_t threshold);
    bool contains(nb::handle needle) const;

  private:
    nb::str text_;
    std::u32string chars_;
    std::unordered_map<Py_ssize_t, std::unordered_set<uint64_t>> windows_;
};

}  // namespace blueprint::filters
