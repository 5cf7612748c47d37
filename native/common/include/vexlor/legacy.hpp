// Calls by string, kept only while modules move to named calls (ops.hpp) and
// vx::Key; nothing new may use them.
#pragma once

#include "vexlor/names.hpp"
#include "vexlor/values.hpp"

#include <string_view>

namespace vx {

nb::object global(const char* name);
template <typename... Args>
nb::object call(const char* name, Args&&... args) {
    return global(name)(std::forward<Args>(args)...);
}
nb::object bind_module(const char* local, const char* dotted);
nb::object bind_name(const char* local, const char* dotted, const char* name);
nb::object bind_value(const char* local, nb::handle value);
nb::object get(nb::handle mapping, const char* key, nb::handle fallback = nb::none());
nb::object item(nb::handle mapping, const char* key);
nb::list items(nb::handle mapping);
inline bool has_key(nb::handle container, nb::handle key) { return contains(container, key); }
nb::str join(std::string_view sep, nb::handle iterable);

struct LegacyEntry {
    const char* key;
    nb::handle value;
};
nb::dict make_dict(std::initializer_list<LegacyEntry> entries);

}  // namespace vx
