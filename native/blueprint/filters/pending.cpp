// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
// Because this is [[noreturn]], every caller below can end without a return statement even though
// each one declares a result type. The name is formatted into the exception message.
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

nb::object resolve_component_filters(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_resolve_component_filters");
}
nb::object resolve_asin_filter(nb::handle, nb::handle, nb::handle) {
    pending("_resolve_asin_filter");
}
nb::object time_literals_consumed(nb::handle) {
    pending("_time_literals_consumed");
}
nb::object currency_literals_consumed(nb::handle) {
    pending("_currency_literals_consumed");
}
nb::object component_of(nb::handle, nb::handle) {
    pending("_component_of");
}
nb::object lookup_component(nb::handle, nb::handle, nb::handle) {
    pending("_lookup_component");
}
bool dataset_has_field(nb::handle, nb::handle, nb::handle) {
    pending("_dataset_has_field");
}
bool has_text_level_detector(nb::handle) {
    pending("_has_text_level_detector");
}
void write_component_filter(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_write_component_filter");
}
nb::object block_component_filter(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle,
                                  nb::handle, nb::handle, nb::handle) {
    pending("_block_component_filter");
}
void disclose_component_unavailable(nb::handle, nb::handle, nb::handle) {
    pending("_disclose_component_unavailable");
}
nb::object auto_enum_platform_values(nb::handle, nb::handle) {
    pending("_auto_enum_platform_values");
}
nb::object auto_enum_component_values(nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_auto_enum_component_values");
}
bool is_auth_enum_error(nb::handle) {
    pending("_is_auth_enum_error");
}
nb::object auth_error_type_names() {
    pending("_auth_error_type_names");
}
bool is_asin_like(nb::handle) {
    pending("_is_asin_like");
}
nb::object extract_asin_values(nb::handle) {
    pending("_extract_asin_values");
}
nb::object normalize_component_value(nb::handle) {
    pending("_normalize_component_value");
}
nb::object labeled_value_match(nb::handle, nb::handle) {
    pending("_labeled_value_match");
}
nb::object extract_labeled_value(nb::handle, nb::handle) {
    pending("_extract_labeled_value");
}
nb::object extract_patterned_value(nb::handle, nb::handle) {
    pending("_extract_patterned_value");
}
nb::object spec_extract(nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_spec_extract");
}
bool value_already_consumed(nb::handle, nb::handle) {
    pending("_value_already_consumed");
}
nb::object generic_slot_terms() {
    pending("_generic_slot_terms");
}
nb::object reverse_lookup_component_matches(nb::handle, nb::handle, nb::handle) {
    pending("_reverse_lookup_component_matches");
}
nb::object reverse_lookup_component_values(nb::handle, nb::handle, nb::handle) {
    pending("_reverse_lookup_component_values");
}
nb::object shared_prefix(nb::handle) {
    pending("_shared_prefix");
}
nb::object mentioned_known_value(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_mentioned_known_value");
}
nb::object resolve_enum_component_filter(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle,
                                         nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_resolve_enum_component_filter");
}
nb::object cross_field_candidates(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_cross_field_candidates");
}

}  // namespace blueprint
