// Card validation and loading: the planner only ever chooses among cards that
// passed these checks, and the planning entry validates its card list again,
// so validation must accept its own output unchanged. A card that passes
// costs no message text: labels and messages are made only for a failure.
#include "ops.hpp"

#include <vector>

namespace scout {
namespace {

constinit vx::Key build_cards{"build_cards"};

[[noreturn]] void card_error(Py_ssize_t index, const char* suffix) {
    vx::raise_format(PyExc_ValueError, "invalid_cards:card_%zd%s", index, suffix);
}

// `length > bound` for a bound that is, as it should be, an int; any other
// bound is compared as Python compares it.
bool longer_than(Py_ssize_t length, nb::handle bound) {
    if (PyLong_CheckExact(bound.ptr())) {
        int overflow = 0;
        const long long limit = PyLong_AsLongLongAndOverflow(bound.ptr(), &overflow);
        if (overflow)
            return overflow < 0;
        return length > limit;
    }
    return vx::less(bound, vx::py_int(length));
}

bool is_space(nb::handle s, Py_ssize_t i) { return Py_UNICODE_ISSPACE(PyUnicode_READ_CHAR(s.ptr(), i)); }

// An identifier passes when it is a string, not blank, carries no
// surrounding whitespace (rejected, never trimmed away) and fits the host's
// text length bound.
bool good_identifier(nb::handle value, nb::handle max_length) {
    if (!vx::is_str(value))
        return false;
    const Py_ssize_t n = vx::str_len(value);
    if (n == 0 || is_space(value, 0) || is_space(value, n - 1))
        return false;
    return !longer_than(n, max_length);
}

// Free text may be empty but must be a string within the question bound.
bool good_free_text(nb::handle value, nb::handle max_chars) {
    return vx::is_str(value) && !longer_than(vx::str_len(value), max_chars);
}

bool is_string_list(nb::handle value) {
    if (!vx::is_list(value))
        return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value.ptr()); ++i)
        if (!vx::is_str(PyList_GET_ITEM(value.ptr(), i)))
            return false;
    return true;
}

struct Identity {
    nb::object alias, name;
};

// The checks of one card up to its identity, which it returns; the caller
// handles uniqueness.
Identity check_card_fields(Py_ssize_t index, nb::handle card) {
    nb::object max_length = op::MAX_TEXT_LENGTH.get();
    Identity identity{vx::get(card, word::dataset_alias), vx::get(card, word::dataset_name)};
    if (!good_identifier(identity.alias, max_length))
        card_error(index, "_bad_alias");
    if (!good_identifier(identity.name, max_length))
        card_error(index, "_bad_name");
    nb::object category = vx::get(card, word::dataset_category);
    if (!vx::is_str(category) || !(vx::str_equal(category, word::normal) || vx::str_equal(category, word::query_component)))
        card_error(index, "_bad_category");
    nb::object max_chars = op::MAX_QUERY_CHARS.get();
    if (!good_free_text(vx::get(card, word::description, word::empty), max_chars))
        card_error(index, "_bad_description");
    if (!good_free_text(vx::get(card, word::remarks, word::empty), max_chars))
        card_error(index, "_bad_remarks");
    return identity;
}

// The card's term list under `key`: checked here while `_validate_string_list`
// is the module's own, so its label is made only for a list that fails.
// `unchanged` tells that it is the card's own list, found without running
// host code.
nb::object term_list(Py_ssize_t index, nb::handle card, nb::handle key, bool& unchanged) {
    nb::object value = vx::get(card, key);
    unchanged = false;
    if (op::_validate_string_list.owned()) {
        if (value.is_none())
            return nb::list();
        if (is_string_list(value)) {
            unchanged = true;
            return value;
        }
    }
    nb::object label = vx::checked(PyUnicode_FromFormat("card_%zd.%S", index, key.ptr()));
    return op::_validate_string_list(value, label);
}

// Name conflicts are marked only once every card has passed; `names` holds
// the cards' case-folded names in order.
void mark_name_conflicts(nb::handle validated, const std::vector<nb::object>& names) {
    nb::set seen, repeated;
    for (const nb::object& name : names) {
        if (seen.contains(name))
            repeated.add(name);
        seen.add(name);
    }
    if (vx::length(repeated) == 0)
        return;
    Py_ssize_t i = 0;
    for (nb::handle card : validated)
        if (repeated.contains(names[(size_t)i++]))
            card[word::name_conflict.get()] = vx::py_bool(true);
}

}  // namespace

nb::object validate_string_list(nb::handle value, nb::handle label) {
    vx::expect_str(label, "label");
    if (value.is_none())
        return nb::list();
    if (!is_string_list(value))
        vx::raise_format(PyExc_ValueError, "invalid_cards:%U_must_be_string_list", label.ptr());
    return nb::borrow(value);  // the caller's own list, not a copy
}

nb::list validate_cards(nb::handle cards) {
    if (!vx::is_list(cards) || PyList_GET_SIZE(cards.ptr()) == 0)
        vx::raise_value("invalid_cards:authorized_cards_must_be_non_empty");
    nb::set seen_aliases;
    nb::list validated;
    std::vector<nb::object> names;
    Py_ssize_t index = 0;
    for (nb::handle card : cards) {
        if (!vx::is_dict(card))
            card_error(index, "_must_be_object");
        Identity identity = check_card_fields(index, card);
        nb::str alias = vx::casefold(identity.alias);
        if (seen_aliases.contains(alias))
            vx::raise_value("invalid_cards:duplicate_identifier");
        seen_aliases.add(alias);
        nb::dict copy = PyDict_CheckExact(card.ptr()) ? vx::dict_copy(card) : vx::dict_of(card);
        for (nb::handle key : op::FIELD_TERM_KEYS.get()) {
            bool unchanged = false;
            nb::object terms = term_list(index, card, key, unchanged);
            // A dict's copy already holds the card's own list under the key.
            if (unchanged && PyDict_CheckExact(card.ptr()))
                continue;
            if (PyDict_SetItem(copy.ptr(), key.ptr(), terms.ptr()) != 0)
                vx::rethrow();
        }
        validated.append(copy);
        names.push_back(vx::casefold(identity.name));
        ++index;
    }
    mark_name_conflicts(validated, names);
    return validated;
}

nb::object load_authorized_cards(nb::handle adapter) {
    // Looked up on the host module at each call.
    nb::object cards = vx::call_method(op::scoped_metadata_index.get(), build_cards, adapter);
    return op::_validate_cards(cards);
}

}  // namespace scout
