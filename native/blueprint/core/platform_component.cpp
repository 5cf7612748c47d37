// Where the chosen dataset's platform permission enumeration lies: the
// component dataset behind its "platform_name" filter field.
#include "../ops.hpp"
#include "keys.hpp"

#include <optional>

namespace blueprint {
namespace {

namespace k = core_keys;

constinit vx::Key k_permission_scope{"permission_scope"};
constinit vx::Key k_filter_fields{"filter_fields"};
constinit vx::Key k_component_dataset_alias{"component_dataset_alias"};
constinit vx::Key k_component_table_id{"component_table_id"};
constinit vx::Key k_explicit_filter_allowed{"explicit_filter_allowed"};
constinit vx::Key k_output_mode{"output_mode"};
constinit vx::Key k_full{"full"};
constinit vx::Key k_max_dimensions{"max_dimensions"};
constinit vx::Key k_max_metrics{"max_metrics"};
constinit vx::Key k_platform_zh{"平台"};
constinit vx::Key k_dataset{"dataset"};
constinit vx::Key k_table_id{"table_id"};
constinit vx::Key k_unavailable{"unavailable"};

// The first filter field named "platform_name", or none; a field without a
// name is a missing key.
std::optional<nb::object> platform_filter_field(nb::handle guidance) {
    nb::object fields = vx::item(vx::item(guidance, k_permission_scope), k_filter_fields);
    for (nb::handle field : fields)
        if (vx::equal(vx::item(field, k::field_name), k::platform_name))
            return nb::borrow(field);
    return std::nullopt;
}

// The component's guidance as the builder gives it, or nothing when the
// chosen dataset offers no explicitly filterable platform field with a
// component.
std::optional<nb::object> component_guidance(nb::handle adapter, nb::handle dataset_alias, nb::handle query) {
    nb::object one = vx::py_int(1);
    nb::object guidance = vx::call_method(
        op::dataset_guidance.get(), k::build_guidance, {adapter, dataset_alias},
        {{k::query, query}, {k_output_mode, k_full}, {k_max_dimensions, one}, {k_max_metrics, one}});
    std::optional<nb::object> field = platform_filter_field(guidance);
    if (!field)
        return std::nullopt;
    nb::object alias = vx::get(*field, k_component_dataset_alias);
    if (!vx::truth(vx::get(*field, k_explicit_filter_allowed)) || !vx::truth(alias))
        return std::nullopt;
    return vx::call_method(op::dataset_guidance.get(), k::build_guidance, {adapter, alias},
                           {{k::query, k_platform_zh},
                            {k::requested_fields, vx::make_tuple({k::platform_name})},
                            {k_output_mode, k_full},
                            {k_max_dimensions, one},
                            {k_max_metrics, one}});
}

// Failures that mean the component cannot be located; any other error is
// the host's and reaches the caller.
bool locating_failure(const nb::python_error& error) {
    return error.matches(PyExc_KeyError) || error.matches(PyExc_IndexError) || error.matches(PyExc_TypeError) ||
           error.matches(PyExc_ValueError) || error.matches(PyExc_StopIteration);
}

nb::object unavailable() {
    return vx::make_dict({{k::guidance_status, k_unavailable}, {k::field_name, k::platform_name}});
}

}  // namespace

nb::object platform_component_lookup(nb::handle adapter, nb::handle dataset_alias, nb::handle query) {
    vx::expect_str(dataset_alias, "dataset_alias");
    vx::expect_str(query, "query");
    std::optional<nb::object> component;
    try {
        component = component_guidance(adapter, dataset_alias, query);
    } catch (nb::python_error& error) {
        if (!locating_failure(error))
            throw;
        return unavailable();
    }
    if (!component)
        return unavailable();
    // Read outside the guarded block: a component guidance without these
    // keys (or none at all) is the host's fault and reaches the caller.
    nb::object status = vx::item(*component, k::guidance_status);
    nb::object dataset = vx::item(*component, k_dataset);
    return vx::make_dict({
        {k::guidance_status, status},
        {k::field_name, k::platform_name},
        {k_component_dataset_alias, vx::item(dataset, k::dataset_alias)},
        {k_component_table_id, vx::item(dataset, k_table_id)},
    });
}

}  // namespace blueprint
