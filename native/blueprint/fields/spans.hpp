// Offsets of label occurrences and negated stretches, and the containment
// test between them made as one sweep instead of all pairs.
#pragma once

#include "vexlor/common.hpp"

#include <vector>

namespace blueprint::fields {

struct Span {
    Py_ssize_t start;
    Py_ssize_t end;
};

// One (start, end) pair of integers; the pair is read whole first (see
// vx::unpack_listed).
Span read_span(nb::handle pair);
std::vector<Span> read_spans(nb::handle iterable);

// A list of (start, end) tuples.
nb::list span_list(const std::vector<Span>& spans);

// Whether some span of a set holds a stretch wholly (start >= span start
// and end <= span end): the spans sorted by start with the furthest end
// reached so far, so each question is one binary search.
class Cover {
  public:
    explicit Cover(std::vector<Span> spans);
    bool holds(Py_ssize_t start, Py_ssize_t end) const;

  private:
    std::vector<Py_ssize_t> starts_;
    std::vector<Py_ssize_t> reach_;
};

}  // namespace blueprint::fields
