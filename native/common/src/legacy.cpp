/*
 * Overloads that take C strings, turning them into host strs with lit and forwarding to the handle
 * versions. make_dict inserts entries in order, so a repeated key keeps its last value, and it
 * throws on the first failed insert.
 */
#include "vexlor/common.hpp"

namespace vx {

nb::object get(nb::handle mapping, const char* key, nb::handle fallback) {
    return get(mapping, lit(key), fallback);
}

nb::object item(nb::handle mapping, const char* key) { return item(mapping, lit(key)); }

nb::list items(nb::handle mapping) { return to_list(mapping.attr("items")()); }

nb::str join(std::string_view sep, nb::handle iterable) { return join(lit(sep), iterable); }

nb::dict make_dict(std::initializer_list<LegacyEntry> entries) {
    nb::dict d;
    for (const LegacyEntry& e : entries)
        if (PyDict_SetItemString(d.ptr(), e.key, e.value.ptr()) != 0)
            rethrow();
    return d;
}

}  // namespace vx
