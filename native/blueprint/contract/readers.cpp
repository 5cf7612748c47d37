// Small readers the projection steps share.
#include "projection.hpp"
#include "words.hpp"

namespace blueprint::projection {

// Opens only when the execution path was found ready and the status equals "planned"; a status
// such as "clarify_required" or "blocked" keeps it shut.
bool Projection::gate_open() const { return execution_path_ready && vx::str_equal(status, words::planned); }

bool Projection::has_table_id() const {
    // Both None and the empty text count as no table id.
    nb::object table_id = vx::get(dataset, words::table_id);
    return !table_id.is_none() && !vx::equal(table_id, words::empty);
}

nb::list texts(nb::handle items) {
    nb::list out;
    for (nb::handle item : items)
        out.append(nb::str(item));
    return out;
}

nb::list member_labels(nb::handle members) {
    nb::object labels = op::PLATFORM_MEMBER_LABELS.get();
    nb::list out;
    for (nb::handle member : members) {
        nb::str code = nb::str(member);
        // A code missing from the label table keeps its own text, so an unlisted "ebay" stays
        // "ebay".
        out.append(vx::get(labels, code, code));
    }
    return out;
}

bool names_time_grain(nb::handle dimensions) {
    // True at the first record op::_is_time_grain_dimension accepts; an empty sequence gives
    // false.
    for (nb::handle record : dimensions) {
        if (op::_is_time_grain_dimension(record))
            return true;
    }
    return false;
}

}  // namespace blueprint::projection
