// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
// Marked [[noreturn]], so the operations below that call it need no return statement; the raised
// message carries whatever name the caller passes.
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

// The table and pattern accessors, from here through filter_operator_zh, return None instead of
// raising, so reading them never fails; only the operations from status onward raise.
nb::object candidate_reason_labels() {
    return nb::none();
}
nb::object row_unit() {
    return nb::none();
}
nb::object time_unit_after_count() {
    return nb::none();
}
nb::object limit_re() {
    return nb::none();
}
nb::object desc_re() {
    return nb::none();
}
nb::object asc_re() {
    return nb::none();
}
nb::object order_field_re() {
    return nb::none();
}
nb::object limit_words() {
    return nb::none();
}
nb::object limit_digits() {
    return nb::none();
}
nb::object filter_operator_zh() {
    return nb::none();
}
// Every operation from here to the end ignores its arguments and checks none of them; it raises
// through pending with its own name prefixed by an underscore, matching the names noted in the
// pieces header.
nb::object status(nb::handle) {
    pending("_status");
}
nb::object platform_filter_state(nb::handle, nb::handle) {
    pending("_platform_filter_state");
}
nb::object answer_contract(nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("_answer_contract");
}
nb::object platform_scope_disclosures(nb::handle, nb::handle) {
    pending("_platform_scope_disclosures");
}
nb::object reason_zh(nb::handle) {
    pending("_reason_zh");
}
nb::object clarification_message(nb::handle, nb::handle, nb::handle) {
    pending("_clarification_message");
}
nb::object candidate_cards_zh(nb::handle, nb::handle, nb::handle) {
    pending("_candidate_cards_zh");
}
// A call with a text argument raises just the same, so callers get NotImplementedError rather than
// an empty result.
nb::object bigrams(nb::handle) {
    pending("_bigrams");
}
nb::object field_suggestions(nb::handle, nb::handle) {
    pending("_field_suggestions");
}
nb::object parse_count(nb::handle) {
    pending("_parse_count");
}
nb::object match_ordered_field(nb::handle, nb::handle) {
    pending("_match_ordered_field");
}
nb::object resolve_order_and_limit(nb::handle, nb::handle, nb::handle) {
    pending("_resolve_order_and_limit");
}
// Takes seven handles to match the declared signature, though none of them is read before the
// raise.
nb::object build_query_template(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle,
                                nb::handle) {
    pending("_build_query_template");
}
nb::object attach_multi_currency_templates(nb::handle, nb::handle) {
    pending("_attach_multi_currency_templates");
}
nb::object platform_enum_command(nb::handle) {
    pending("_platform_enum_command");
}
nb::object filter_components(nb::handle) {
    pending("_filter_components");
}
nb::object snapshot_scope(nb::handle) {
    pending("_snapshot_scope");
}
nb::object default_filters_ref(nb::handle) {
    pending("_default_filters_ref");
}
nb::object default_filters_zh(nb::handle) {
    pending("_default_filters_zh");
}

}  // namespace blueprint
