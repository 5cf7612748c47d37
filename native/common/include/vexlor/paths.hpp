// Paths of the host's pathlib.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

// base / part, through the path object's own "/" operator.
nb::object path_join(nb::handle base, nb::handle part);

}  // namespace vx
