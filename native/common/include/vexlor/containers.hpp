// Reading and changing containers: mappings, sequences and sets.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

// mapping.get(key, fallback) for any mapping with a get method; dicts
// directly. Keys of hot paths are vx::Key objects made once. A null fallback
// (nb::handle()) gives a null object for an absent key of a dict, which tells
// "absent" apart from a stored None.
nb::object get(nb::handle mapping, nb::handle key, nb::handle fallback = nb::none());
// mapping.get(key) when it is truthy, else None: absent, None, empty and
// false read alike.
nb::object filled(nb::handle mapping, nb::handle key);
// mapping[key], raising KeyError when absent.
nb::object item(nb::handle mapping, nb::handle key);
// `item in container`: a key of a mapping, a member of a set, a substring
// of a str.
bool contains(nb::handle container, nb::handle item);

// Shared empty containers for defaults that are only read, never placed
// into a result: the empty tuple, and an empty read-only mapping.
nb::handle empty_tuple();
nb::handle empty_mapping();
// `value or {}`, `value or []`: the value when truthy, else a new empty dict
// or list that the caller may fill.
nb::object or_new_dict(nb::handle value);
nb::object or_new_list(nb::handle value);
// `value or ()`: the value when truthy, else the empty tuple.
nb::object or_empty_tuple(nb::handle value);

// seq[:n] with Python's meaning of a negative n (a new object of the
// sequence's kind).
nb::object head(nb::handle sequence, Py_ssize_t n);
// seq[start:stop] for bounds that are objects, as the interpreter slices: a
// null handle or None is an open end; negative offsets and clipping included.
nb::object sliced(nb::handle sequence, nb::handle start, nb::handle stop);
// sorted(iterable), list(iterable), set(iterable): new containers, for where
// a snapshot or an order is what the caller needs.
nb::list sorted(nb::handle iterable);
nb::list to_list(nb::handle iterable);
nb::set make_set(nb::handle iterable = nb::handle());
// list(first) + list(second): a new list of the items of both, in order.
nb::list concatenated(nb::handle first, nb::handle second);
// Adds to a set (or frozenset under construction).
void set_add(nb::handle set, nb::handle value);

// A shallow copy of a dict, its own storage copied (a subclass's methods are
// not asked).
nb::dict dict_copy(nb::handle d);
// dict(value): a new dict of a mapping or of key-value pairs.
nb::dict dict_of(nb::handle value);
// d.update(mapping) for a dict d, through the mapping's keys() and items.
void update(nb::handle d, nb::handle mapping);

}  // namespace vx
