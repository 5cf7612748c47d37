// Card validation and loading: the planner only ever chooses among cards that
// passed these checks, and the planning entry validates its card list again,
// so validation must accept its own output unchanged.
#include "scout.hpp"

#include <vector>

namespace scout {
namespace {

[[noreturn]] void card_error(Py_ssize_t index, const char* suffix) {
    nb::object message = nb::steal(PyUnicode_FromFormat("invalid_cards:card_%zd%s", index, suffix));
    if (!message.is_valid())
        vx::rethrow();
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    vx::rethrow();
}

// An identifier passes when it is a string, not blank, carries no
// surrounding whitespace (rejected, never trimmed away) and fits the host's
// text length bound.
bool good_identifier(nb::handle value) {
    if (!vx::is_str(value))
        return false;
    nb::str trimmed = vx::strip(value);
    if (vx::str_len(trimmed) == 0 || !vx::str_equal(trimmed, value))
        return false;
    return !vx::less(vx::global("MAX_TEXT_LENGTH"), vx::py_int(vx::str_len(value)));
}

// Free text may be empty but must be a string within the question bound.
bool good_free_text(nb::handle value) {
    if (!vx::is_str(value))
        return false;
    return !vx::less(vx::global("MAX_QUERY_CHARS"), vx::py_int(vx::str_len(value)));
}

nb::object validate_string_list(nb::object value, nb::object label) {
    vx::expect_str(label, "label");
    if (value.is_none())
        return nb::list();
    bool ok = vx::is_list(value);
    for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(value.ptr()); ++i)
        ok = vx::is_str(PyList_GET_ITEM(value.ptr(), i));
    if (!ok) {
        nb::str message = vx::concat({vx::lit("invalid_cards:"), label, vx::lit("_must_be_string_list")});
        PyErr_SetObject(PyExc_ValueError, message.ptr());
        vx::rethrow();
    }
    return value;  // the caller's own list, not a copy
}

// The checks of one card up to its identity; the caller handles uniqueness.
void check_card_fields(Py_ssize_t index, nb::handle card) {
    if (!good_identifier(vx::get(card, "dataset_alias")))
        card_error(index, "_bad_alias");
    if (!good_identifier(vx::get(card, "dataset_name")))
        card_error(index, "_bad_name");
    nb::object category = vx::get(card, "dataset_category");
    bool known = vx::is_str(category) &&
                 (vx::str_equal(category, vx::lit("normal")) || vx::str_equal(category, vx::lit("query_component")));
    if (!known)
        card_error(index, "_bad_category");
    if (!good_free_text(vx::get(card, "description", vx::lit(""))))
        card_error(index, "_bad_description");
    if (!good_free_text(vx::get(card, "remarks", vx::lit(""))))
        card_error(index, "_bad_remarks");
}

nb::object validate_cards(nb::object cards) {
    if (!vx::is_list(cards) || PyList_GET_SIZE(cards.ptr()) == 0)
        vx::raise_value("invalid_cards:authorized_cards_must_be_non_empty");
    // Iterate over a snapshot so host code run by the checks cannot resize
    // the list under us.
    nb::list entries = vx::to_list(cards);
    nb::set seen_aliases;
    nb::list validated;
    nb::object dict_type = vx::builtin("dict");
    for (Py_ssize_t index = 0; index < static_cast<Py_ssize_t>(entries.size()); ++index) {
        nb::object card = entries[index];
        if (!vx::is_dict(card))
            card_error(index, "_must_be_object");
        check_card_fields(index, card);
        nb::str alias_key = vx::casefold(vx::get(card, "dataset_alias"));
        if (seen_aliases.contains(alias_key))
            vx::raise_value("invalid_cards:duplicate_identifier");
        seen_aliases.add(alias_key);
        nb::object copy = dict_type(card);
        for (nb::handle key : vx::global("FIELD_TERM_KEYS")) {
            nb::object label = nb::steal(PyUnicode_FromFormat("card_%zd.%S", index, key.ptr()));
            if (!label.is_valid())
                vx::rethrow();
            copy[key] = vx::call("_validate_string_list", vx::get(card, key), label);
        }
        validated.append(copy);
    }

    // Name conflicts are marked only once every card has passed.
    nb::dict name_counts;
    std::vector<nb::object> name_keys;
    for (nb::handle card : validated) {
        nb::object key = vx::casefold(card["dataset_name"]);
        nb::object count = vx::get(name_counts, key, vx::py_int(0));
        name_counts[key] = vx::py_int(nb::cast<long long>(count) + 1);
        name_keys.push_back(key);
    }
    for (size_t i = 0; i < name_keys.size(); ++i) {
        if (nb::cast<long long>(name_counts[name_keys[i]]) < 2)
            continue;
        nb::object card = validated[i];
        card["name_conflict"] = vx::py_bool(true);
    }
    return validated;
}

nb::object load_authorized_cards(nb::object adapter) {
    // Looked up on the host module at each call.
    nb::object cards = vx::global("scoped_metadata_index").attr("build_cards")(adapter);
    return vx::call("_validate_cards", cards);
}

}  // namespace

void define_cards(nb::module_& m) {
    m.def("_validate_string_list", &validate_string_list, vx::arg("value"), vx::arg("label"));
    m.def("_validate_cards", &validate_cards, vx::arg("cards"));
    m.def("load_authorized_cards", &load_authorized_cards, vx::arg("adapter"));
}

}  // namespace scout
