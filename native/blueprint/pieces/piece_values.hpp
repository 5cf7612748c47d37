// Small readings of host values that several contract pieces share: a
// record entry where absent, null and empty all mean "nothing".
#pragma once

#include "vexlor/common.hpp"

namespace blueprint::pieces {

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
