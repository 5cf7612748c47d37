// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
// Raises NotImplementedError with the message "<name> is not built yet". Because it is
// [[noreturn]], each stub below that returns nb::object or bool can end on this call with no
// return statement.
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

// The pattern and table accessors do not raise: each returns None, so a caller that reads one gets
// None instead of an exception.
nb::object daily_grain_re() {
    return nb::none();
}
nb::object time_grain_name_re() {
    return nb::none();
}
nb::object time_grain_label_re() {
    return nb::none();
}
nb::object group_dimension_re() {
    return nb::none();
}
nb::object group_term_stop_re() {
    return nb::none();
}
nb::object time_grain_group_terms() {
    return nb::none();
}
// Each operation below ignores its arguments and raises through pending. It names itself by the
// underscore-prefixed name it is reached by as an op, such as op::_label_spans.
nb::object label_spans(nb::handle, nb::handle) {
    pending("_label_spans");
}
bool label_is_negated(nb::handle, nb::handle, nb::handle) {
    pending("_label_is_negated");
}
bool is_swallowed(nb::handle, nb::handle, nb::handle) {
    pending("_is_swallowed");
}
nb::object longest_unique_labels(nb::handle, nb::handle) {
    pending("_longest_unique_labels");
}
nb::object requested_fields(nb::handle, nb::handle, nb::handle) {
    pending("_requested_fields");
}
nb::object ambiguous_natural_field_labels(nb::handle, nb::handle) {
    pending("_ambiguous_natural_field_labels");
}
bool is_sales_person_dimension(nb::handle) {
    pending("_is_sales_person_dimension");
}
bool is_broad_sales_dimension_false_positive(nb::handle, nb::handle) {
    pending("_is_broad_sales_dimension_false_positive");
}
nb::object selected_fields(nb::handle, nb::handle, nb::handle) {
    pending("_selected_fields");
}
nb::object field_names(nb::handle) {
    pending("_field_names");
}
nb::object execution_fields(nb::handle) {
    pending("_execution_fields");
}
bool daily_grain_requested(nb::handle) {
    pending("_daily_grain_requested");
}
bool is_time_grain_dimension(nb::handle) {
    pending("_is_time_grain_dimension");
}
nb::object unmatched_group_dimension_terms(nb::handle, nb::handle, nb::handle) {
    pending("_unmatched_group_dimension_terms");
}
nb::object requested_metric_terms(nb::handle) {
    pending("_requested_metric_terms");
}
nb::object drop_dimensions_swallowed_by_metric_terms(nb::handle, nb::handle, nb::handle) {
    pending("_drop_dimensions_swallowed_by_metric_terms");
}
nb::object field_alias_mappings(nb::handle, nb::handle) {
    pending("_field_alias_mappings");
}
// Like every stub here, it raises before any argument is read, so even ill-typed arguments produce
// NotImplementedError and not a type error.
nb::object slot_surplus_disclosure_zh(nb::handle, nb::handle) {
    pending("_slot_surplus_disclosure_zh");
}

}  // namespace blueprint
