// Building the containers of contracts and tables.
#pragma once

#include <nanobind/nanobind.h>

#include "names.hpp"

#include <array>
#include <cstddef>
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
// Dicts of the same N keys in the same order, made by copying a dict that
// already holds those keys, so filling one never grows its table (a new dict
// grows on its sixth key).
template <size_t N>
class DictShape {
  public:
    constexpr explicit DictShape(std::array<const Key*, N> keys) : keys_(keys) {}
    DictShape(const DictShape&) = delete;
    DictShape& operator=(const DictShape&) = delete;

    // The dict of `values`, one per key in order.
    nb::dict make(std::initializer_list<nb::handle> values) const {
        nb::dict d = nb::steal<nb::dict>(PyDict_Copy(model()));
        if (!d.is_valid())
            throw nb::python_error();
        size_t i = 0;
        for (nb::handle value : values)
            if (PyDict_SetItem(d.ptr(), keys_[i++]->ptr(), value.ptr()) != 0)
                throw nb::python_error();
        return d;
    }

  private:
    PyObject* model() const {
        if (model_)
            return model_;
        nb::dict d;
        for (const Key* key : keys_)
            if (PyDict_SetItem(d.ptr(), key->ptr(), Py_None) != 0)
                throw nb::python_error();
        model_ = d.release().ptr();  // kept for the process
        return model_;
    }
    std::array<const Key*, N> keys_;
    mutable PyObject* model_ = nullptr;
};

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
