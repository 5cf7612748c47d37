// Regular expressions of the host's re module, compiled at load.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

namespace nb = nanobind;

namespace vx {

// re.compile(pattern, flags).
nb::object compile(std::string_view pattern, long flags = 0);
// A flag value of the host's re module ("IGNORECASE", "ASCII", ...).
long re_flag(const char* name);

}  // namespace vx
