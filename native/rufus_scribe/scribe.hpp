// Internal interface of the Rufus answer scribe.
#pragma once

#include "vexlor/common.hpp"

namespace scribe {

// The scribe keeps its formatter as an ordinary instance attribute, so the
// C++ side holds no state of its own.
struct RufusScribe {};

// RufusScribe.__init__ and the formatter it falls back on.
void define_construction(nb::class_<RufusScribe>& cls);
// RufusScribe._build_filename: the ASIN part and the local time.
void define_file_name(nb::class_<RufusScribe>& cls);
// RufusScribe.write: folder, exclusive creation, rendering, writing.
void define_writing(nb::class_<RufusScribe>& cls);

}  // namespace scribe
