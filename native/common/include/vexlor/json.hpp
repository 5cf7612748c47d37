// Compact JSON of the host's json module, and its size.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace vx {

// json.dumps(obj, ensure_ascii=False, separators=(",", ":")), through one
// encoder made on first use.
nb::str compact_json(nb::handle obj);
// UTF-8 byte length of compact_json(obj); a lone surrogate counts three bytes.
Py_ssize_t compact_json_size(nb::handle obj);

}  // namespace vx
