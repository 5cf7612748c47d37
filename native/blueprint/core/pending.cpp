// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
// Marked [[noreturn]], so the operations below need no return statement after the call;
// pending("_next_action") raises NotImplementedError with the message "_next_action is not built
// yet".
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

// The table and constant accessors from here to value_separator return None and raise nothing;
// only the operations from build_blueprint on call pending.
nb::object internal_contract() {
    return nb::none();
}
nb::object model_contract() {
    return nb::none();
}
nb::object max_output_bytes() {
    return nb::none();
}
nb::object max_recommended_fields() {
    return nb::none();
}
nb::object max_candidate_cards() {
    return nb::none();
}
nb::object max_filter_components() {
    return nb::none();
}
nb::object max_component_candidates() {
    return nb::none();
}
nb::object supported_global_currencies() {
    return nb::none();
}
nb::object clarification_messages() {
    return nb::none();
}
nb::object business_dataset_messages() {
    return nb::none();
}
nb::object block_reason_messages() {
    return nb::none();
}
nb::object disclosure_messages() {
    return nb::none();
}
nb::object forbidden_output_messages() {
    return nb::none();
}
nb::object platform_member_labels() {
    return nb::none();
}
nb::object metadata_upgrade_command() {
    return nb::none();
}
nb::object refresh_recovery() {
    return nb::none();
}
nb::object filter_value_match_policy() {
    return nb::none();
}
nb::object asin_token_re() {
    return nb::none();
}
nb::object value_separator() {
    return nb::none();
}
nb::object build_blueprint(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle,
                           nb::handle) {
    // Each name passed is the module-level Python name, leading underscore included where the
    // Python name has one, so the error names what the caller invoked.
    pending("build_blueprint");
}
nb::object ensure_ready_adapter(nb::handle, nb::handle) {
    pending("_ensure_ready_adapter");
}
nb::object refresh_contract(nb::handle) {
    pending("_refresh_contract");
}
nb::object next_action(nb::handle, nb::handle, nb::handle) {
    pending("_next_action");
}
nb::object load_rules_resource() {
    pending("_load_rules_resource");
}
nb::object platform_scope(nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_platform_scope");
}
nb::object resolve_platform_enum(nb::handle, nb::handle, nb::handle) {
    pending("_resolve_platform_enum");
}
nb::object platform_component_lookup(nb::handle, nb::handle, nb::handle) {
    pending("_platform_component_lookup");
}

}  // namespace blueprint
