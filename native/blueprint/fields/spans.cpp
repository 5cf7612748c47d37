/*
 * Reads Python (start, end) pairs into Span vectors and writes them back as a list of tuples.
 * Cover sorts its spans by start and keeps the running furthest end, so each containment question
 * costs one binary search.
 */
#include "spans.hpp"

#include <algorithm>

namespace blueprint::fields {

Span read_span(nb::handle pair) {
    auto [start, end] = vx::unpack_listed<2>(pair);
    return {vx::as_index(start), vx::as_index(end)};
}

std::vector<Span> read_spans(nb::handle iterable) {
    std::vector<Span> spans;
    for (nb::handle pair : iterable)
        spans.push_back(read_span(pair));
    return spans;
}

nb::list span_list(const std::vector<Span>& spans) {
    // The list is created at full length and each slot is filled by PyList_SET_ITEM, which takes
    // over the released tuple reference.
    nb::list out = nb::steal<nb::list>(vx::checked(PyList_New((Py_ssize_t)spans.size())).release());
    for (size_t i = 0; i < spans.size(); ++i) {
        nb::object pair = vx::make_tuple({vx::py_int(spans[i].start), vx::py_int(spans[i].end)});
        PyList_SET_ITEM(out.ptr(), (Py_ssize_t)i, pair.release().ptr());
    }
    return out;
}

Cover::Cover(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    starts_.reserve(spans.size());
    reach_.reserve(spans.size());
    for (const Span& s : spans) {
        starts_.push_back(s.start);
        // reach_[k] is the furthest end among the first k+1 spans by start: (0,10),(3,5) give
        // 10,10, so holds(4,8) is true through (0,10).
        reach_.push_back(reach_.empty() ? s.end : std::max(reach_.back(), s.end));
    }
}

bool Cover::holds(Py_ssize_t start, Py_ssize_t end) const {
    // Among the spans that begin at or before `start`, the one reaching
    // furthest decides.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), start);
    // No span starts at or before `start`, or the cover is empty.
    if (after == starts_.begin())
        return false;
    return reach_[(size_t)(after - starts_.begin()) - 1] >= end;
}

}  // namespace blueprint::fields
