// Internal interface of the Rufus answer scribe.
#pragma once

#include "vexlor/common.hpp"

namespace scribe {

// The scribe keeps its formatter as an ordinary instance attribute, so the
// C++ side holds no state of its own.
struct RufusScribe {};

// RufusScribe.__init__: the formatter, or a fresh one of the scribe's own.
void init(nb::pointer_and_handle<RufusScribe> self, nb::object formatter);
// RufusScribe._build_filename: the ASIN part and the local time.
nb::object build_filename(const RufusScribe& self, nb::handle data);
// RufusScribe.write: folder, name, rendering, then the text written aside
// and put in place without replacing anything.
nb::object write(nb::pointer_and_handle<RufusScribe> self, nb::handle data, nb::handle output_dir);

}  // namespace scribe
