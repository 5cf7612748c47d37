/*
 * Builds new dicts, lists, tuples, mapping proxies and frozensets from C++ initializer lists or
 * from iterables. Lists and tuples share sequence_of, which allocates the container at its final
 * size and then fills each slot with a new reference from a per-item callback. A handle item gets
 * a reference of its own, and a literal becomes a fresh str.
 */
#include "vexlor/common.hpp"

#include <type_traits>

namespace vx {
namespace {

// A new list or tuple of `n` items; `item(i)` makes the i-th, a new reference.
template <typename Sequence, typename Item>
Sequence sequence_of(size_t n, Item&& item) {
    constexpr bool is_list = std::is_same_v<Sequence, nb::list>;
    PyObject* made = is_list ? PyList_New((Py_ssize_t)n) : PyTuple_New((Py_ssize_t)n);
    // The container is owned at once, so it is released if making a later item throws.
    Sequence out = nb::steal<Sequence>(checked(made).release());
    for (size_t i = 0; i < n; ++i) {
        // SET_ITEM takes over the reference item(i) returns and writes the slot without checks, so
        // each slot of the new container is set exactly once.
        if constexpr (is_list)
            PyList_SET_ITEM(out.ptr(), (Py_ssize_t)i, item(i));
        else
            PyTuple_SET_ITEM(out.ptr(), (Py_ssize_t)i, item(i));
    }
    return out;
}

template <typename Sequence>
Sequence of_handles(std::initializer_list<nb::handle> items) {
    return sequence_of<Sequence>(items.size(), [&](size_t i) { return items.begin()[i].inc_ref().ptr(); });
}

template <typename Sequence>
Sequence of_literals(std::initializer_list<std::string_view> items) {
    return sequence_of<Sequence>(items.size(), [&](size_t i) { return lit(items.begin()[i]).release().ptr(); });
}

}  // namespace

// An entry whose key equals an earlier one replaces it, as in a dict display; an unhashable key
// raises.
nb::dict make_dict(std::initializer_list<Entry> entries) {
    nb::dict d;
    for (const Entry& e : entries)
        if (PyDict_SetItem(d.ptr(), e.key.ptr(), e.value.ptr()) != 0)
            rethrow();
    return d;
}

nb::list make_list(std::initializer_list<nb::handle> items) { return of_handles<nb::list>(items); }
nb::tuple make_tuple(std::initializer_list<nb::handle> items) { return of_handles<nb::tuple>(items); }

nb::list str_list(std::initializer_list<std::string_view> items) { return of_literals<nb::list>(items); }
nb::tuple str_tuple(std::initializer_list<std::string_view> items) { return of_literals<nb::tuple>(items); }

// A read-only view over `d` that shows later changes to `d`.
nb::object mapping_proxy(nb::handle d) { return checked(PyDictProxy_New(d.ptr())); }

nb::object frozen_set(nb::handle iterable) { return checked(PyFrozenSet_New(iterable.ptr())); }

}  // namespace vx
