// Small readings of host values that several contract pieces share: the text
// form of a value, and a record entry where absent, null and empty all mean
// "nothing".
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::pieces {

// str(value), as Python prints it; a str is kept as it is.
inline nb::str text_form(nb::handle value) {
    if (vx::is_str(value))
        return nb::borrow<nb::str>(value);
    return nb::steal<nb::str>(vx::checked(PyObject_Str(value.ptr())).release());
}

// A record's text entry: "" when the key is absent, else its text form.
inline nb::str text_entry(nb::handle record, nb::handle key, nb::handle empty) {
    nb::object value = vx::get(record, key, empty);
    return text_form(value);
}

// record.get(key) when it is truthy, else null: absent, None, empty and
// false read alike.
inline nb::object filled(nb::handle record, nb::handle key) {
    nb::object value = vx::get(record, key);
    if (!vx::truth(value))
        return nb::none();
    return value;
}

// obj[key] = value for any mapping.
inline void set_item(nb::handle obj, nb::handle key, nb::handle value) {
    if (PyObject_SetItem(obj.ptr(), key.ptr(), value.ptr()) != 0)
        vx::rethrow();
}

}  // namespace blueprint::pieces
