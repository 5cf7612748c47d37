// Metadata readiness with at most one refresh, the refresh contract that
// tells the agent how to recover, and the packaged intent rules.
#include "../ops.hpp"
#include "keys.hpp"

namespace blueprint {
namespace {

namespace k = core_keys;

constinit vx::Key k_datasets_rows{"datasets_rows"};
constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_refresh_failed{"refresh_failed"};
constinit vx::Key k_missing{"missing"};
constinit vx::Key k_refresh_authorized_metadata{"refresh_authorized_metadata"};
constinit vx::Key k_recovery_state{"recovery_state"};
constinit vx::Key k_recovery_command{"recovery_command"};
constinit vx::Key k_recovery_hint_zh{"recovery_hint_zh"};
constinit vx::Key k_empty{""};
constinit vx::Key k_rules_package{"vexlor.query.services.planner.resources"};
constinit vx::Key k_rules_file{"intent_rules.json"};
constinit vx::Key k_joinpath{"joinpath"};
constinit vx::Key k_loads{"loads"};

// Metadata is usable when the adapter has dataset rows and field rows; field
// rows are not asked for when there are no dataset rows.
bool metadata_ready(nb::handle adapter) {
    if (!vx::truth(vx::call_method(adapter, k_datasets_rows)))
        return false;
    return vx::truth(vx::call_method(adapter, k_fields_rows));
}

}  // namespace

nb::object ensure_ready_adapter(nb::handle adapter, nb::handle refresh_fn) {
    if (metadata_ready(adapter))
        return vx::make_tuple({adapter, Py_True, Py_False});
    if (refresh_fn.is_none())
        return vx::make_tuple({adapter, Py_False, Py_False});
    nb::object payload = vx::call(refresh_fn, {});
    // A null payload keeps the old adapter, whose rows are asked again.
    nb::object current = nb::borrow(adapter);
    if (!payload.is_none())
        current = op::MetadataAdapter(payload);
    return vx::make_tuple({current, vx::py_bool(metadata_ready(current)), Py_True});
}

nb::object refresh_contract(nb::handle recovery_state) {
    vx::expect_str(recovery_state, "recovery_state");
    nb::object recovery = op::_REFRESH_RECOVERY.get();
    // A state without a row of its own is recovered the way a failed refresh is.
    nb::object row = vx::get(recovery, recovery_state);
    if (row.is_none())
        row = vx::item(recovery, k_refresh_failed);
    nb::object hint = vx::item(row, vx::py_int(0));
    nb::object command = vx::item(row, vx::py_int(1));
    return vx::make_dict({
        {k::contract, op::INTERNAL_CONTRACT.get()},
        {k::query_execution_allowed, Py_False},
        {k::data_state, k_missing},
        {k::metadata_version, k_empty},
        {k::selection, Py_None},
        {k::selected_dataset_guidance, Py_None},
        {k::requested_platform_scope, Py_None},
        {k::next_action, k_refresh_authorized_metadata},
        {k_recovery_state, recovery_state},
        {k_recovery_command, command},
        {k_recovery_hint_zh, hint},
    });
}

// Located through the package, never the working directory, and read afresh
// at every call so an updated resource is seen at once.
nb::object load_rules_resource() {
    nb::object package = op::files(k_rules_package);
    nb::object resource = vx::call_method(package, k_joinpath, k_rules_file);
    nb::object text = vx::read_text(resource);
    nb::object rules = vx::call_method(op::json.get(), k_loads, text);
    if (!rules.is_none() && !vx::is_dict(rules))
        vx::raise_format(PyExc_TypeError, "intent rules must be a JSON object, not %.200s",
                         Py_TYPE(rules.ptr())->tp_name);
    return rules;
}

}  // namespace blueprint
