// Unpacking a fixed number of items, with the interpreter's messages.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>

namespace nb = nanobind;

namespace vx {

// `a, b, c = value` as the interpreter runs it: the items of any iterable
// read one at a time, at most one beyond `count`; a non-iterable, too few or
// too many items raise the interpreter's own errors.
void unpack_into(nb::handle value, nb::object* out, size_t count);
// The same count check after every item has been read: a non-iterable fails
// as iteration does ("'int' object is not iterable"), and a longer iterable
// is read to its end before the error.
void unpack_listed_into(nb::handle value, nb::object* out, size_t count);

namespace detail {
template <size_t N>
std::array<nb::object, N> unpacked(nb::handle value, void (*into)(nb::handle, nb::object*, size_t)) {
    std::array<nb::object, N> out;
    into(value, out.data(), N);
    return out;
}
}  // namespace detail

// auto [a, b] = vx::unpack<2>(pair);
template <size_t N>
std::array<nb::object, N> unpack(nb::handle value) {
    return detail::unpacked<N>(value, unpack_into);
}
template <size_t N>
std::array<nb::object, N> unpack_listed(nb::handle value) {
    return detail::unpacked<N>(value, unpack_listed_into);
}

}  // namespace vx
