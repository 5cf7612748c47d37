// Where a field's label occurs in the normalized question: every occurrence,
// whether the user negated it, and whether a longer label swallows it.
#include "../ops.hpp"
#include "records.hpp"
#include "spans.hpp"


namespace blueprint {
using namespace fields;

// Overlapping occurrences count: each search resumes one character after the
// previous start.
nb::object label_spans(nb::handle label, nb::handle normalized_query) {
    vx::expect_str(label, "label");
    vx::expect_str(normalized_query, "normalized_query");
    const Py_ssize_t length = vx::str_len(label);
    std::vector<Span> spans;
    for (Py_ssize_t s = vx::find(normalized_query, label); s >= 0; s = vx::find(normalized_query, label, s + 1))
        spans.push_back({s, s + length});
    return span_list(spans);
}

// Occurrences are taken left to right without overlap, and one occurrence
// outside every negated stretch is enough for the label to count as named.
// An empty label occurs (empty) at every offset, as a regular-expression
// scan would find it, so the scan always moves on.
bool label_is_negated(nb::handle normalized_query, nb::handle label, nb::handle negated) {
    vx::expect_str(normalized_query, "normalized_query");
    vx::expect_str(label, "label");
    vx::expect_list(negated, "negated");
    const Py_ssize_t length = vx::str_len(label);
    Py_ssize_t s = vx::find(normalized_query, label);
    if (s < 0)
        return false;
    const Cover cover(read_spans(negated));
    for (; s >= 0; s = vx::find(normalized_query, label, s + (length ? length : 1)))
        if (!cover.holds(s, s + length))
            return false;
    return true;
}

// True when every occurrence of `short` lies inside an occurrence of `long`,
// or `short` does not occur at all.
bool is_swallowed(nb::handle short_, nb::handle long_, nb::handle normalized_query) {
    vx::expect_str(short_, "short");
    vx::expect_str(long_, "long");
    vx::expect_str(normalized_query, "normalized_query");
    const std::vector<Span> shorts = read_spans(op::_label_spans(short_, normalized_query));
    if (shorts.empty())
        return true;
    std::vector<Span> longs = read_spans(op::_label_spans(long_, normalized_query));
    if (longs.empty())
        return false;
    const Cover cover(std::move(longs));
    for (const Span& s : shorts)
        if (!cover.holds(s.start, s.end))
            return false;
    return true;
}

namespace {

struct Kept {
    nb::object record;
    nb::object label;
    bool explicit_;
};

// One record per identity: explicit records by field name, the others by
// label; records without a label go.
std::vector<Kept> unique_records(nb::handle fields) {
    std::vector<Kept> kept;
    nb::set seen_names, seen_labels;
    for (nb::handle record : fields) {
        nb::object label = label_of(record);
        const bool explicit_ = is_explicit(record);
        if (is_empty_text(label))
            continue;
        nb::object key = explicit_ ? field_name_of(record) : label;
        nb::set& seen = explicit_ ? seen_names : seen_labels;
        if (vx::contains(seen, key))
            continue;
        seen.add(key);
        kept.push_back({nb::borrow(record), std::move(label), explicit_});
    }
    return kept;
}

}  // namespace

// One piece of text yields one field: a label that only occurs inside a
// longer kept label gives way to it, unless the caller passed it explicitly.
nb::object longest_unique_labels(nb::handle fields, nb::handle normalized_query) {
    vx::expect_str(normalized_query, "normalized_query");
    const std::vector<Kept> kept = unique_records(fields);

    std::vector<nb::handle> labels;  // distinct, in order
    nb::set distinct;
    for (const Kept& k : kept) {
        if (vx::contains(distinct, k.label))
            continue;
        distinct.add(k.label);
        labels.push_back(k.label);
    }

    const bool question = !is_empty_text(normalized_query);
    nb::list out;
    for (const Kept& k : kept) {
        bool swallowed = false;
        for (nb::handle longer : labels) {
            if (k.explicit_ || swallowed)
                break;
            swallowed = !vx::str_equal(longer, k.label) && vx::contains(longer, k.label) &&
                        (!question || op::_is_swallowed(k.label, longer, normalized_query));
        }
        if (!swallowed)
            out.append(k.record);
    }
    return out;
}

}  // namespace blueprint
