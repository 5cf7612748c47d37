// Building the containers of contracts and tables.
#pragma once

#include <nanobind/nanobind.h>

#include <initializer_list>
#include <string_view>

namespace nb = nanobind;

namespace vx {

struct Entry {
    nb::handle key;  // a vx::Key on hot paths
    nb::handle value;
};
// A dict with the keys in the given order.
nb::dict make_dict(std::initializer_list<Entry> entries);
// A list of the given items in order.
nb::list make_list(std::initializer_list<nb::handle> items);
nb::tuple make_tuple(std::initializer_list<nb::handle> items);
// A str list or tuple from UTF-8 literals (load-time tables).
nb::list str_list(std::initializer_list<std::string_view> items);
nb::tuple str_tuple(std::initializer_list<std::string_view> items);
// A read-only view of a dict (types.MappingProxyType).
nb::object mapping_proxy(nb::handle d);
nb::object frozen_set(nb::handle iterable);

}  // namespace vx
