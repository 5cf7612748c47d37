// The selection result: the one record every planning path returns, with its
// key order fixed (it is serialized in that order) and its size guarded.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key contract{"contract"}, query_execution_allowed{"query_execution_allowed"};
constinit vx::Key missing_information{"missing_information"}, next_action{"next_action"};
constinit vx::Key get_dataset_guidance{"get_dataset_guidance"}, clarify_query{"clarify_query"};
constinit vx::Key clarify_dataset{"clarify_dataset"}, query_code{"query"};

bool is_private_key(nb::handle key) {
    return vx::is_str(key) && vx::str_len(key) > 0 && vx::char_at(key, 0) == U'_';
}

// The candidate as written into the record: its public keys in its own order.
// The given candidate is left untouched.
nb::dict public_candidate(nb::handle candidate) {
    nb::dict copy;
    for_each_item(candidate, [&](nb::handle key, nb::handle value) {
        if (!is_private_key(key))
            copy[key] = value;
    });
    return copy;
}

const vx::Key& next_action_of(nb::handle status, nb::handle missing) {
    if (vx::str_equal(status, word::candidate_ready))
        return get_dataset_guidance;
    if (!missing.is_none() && vx::str_equal(missing, query_code))
        return clarify_query;
    return clarify_dataset;
}

}  // namespace

nb::dict selection_result(nb::handle status, nb::handle intent, nb::handle slots, nb::handle candidates,
                          nb::handle missing) {
    vx::expect_str(status, "status");
    vx::expect_str(intent, "intent");
    vx::expect_dict(slots, "slots");
    vx::expect_list(candidates, "candidates");
    vx::expect_str(missing, "missing", /*none_ok=*/true);

    nb::list written;
    // candidates[:MAX_CANDIDATES], whatever the constant holds.
    for (nb::handle candidate : vx::sliced(candidates, nb::handle(), op::MAX_CANDIDATES.get()))
        written.append(public_candidate(candidate));
    nb::list missing_list;
    if (!missing.is_none() && vx::str_len(missing) > 0)
        missing_list.append(missing);

    nb::dict record = vx::make_dict({
        {contract, op::CONTRACT.get()},
        {word::planner_status, status},
        {query_execution_allowed, Py_False},
        {word::intent, intent},
        {word::slots, slots},  // shared with the caller's query semantics, not copied
        {word::dataset_candidates, written},
        {missing_information, missing_list},
        {next_action, next_action_of(status, missing)},
    });

    if (vx::less(op::MAX_OUTPUT_BYTES.get(), vx::py_int(vx::compact_json_size(record))))
        vx::raise_value("planner_output_too_large");
    return record;
}

}  // namespace scout
