// The scribe's module globals, read at call time.
#pragma once

#include "scribe.hpp"

namespace scribe::op {

inline constinit vx::Global datetime{"datetime"};
inline constinit vx::Global Path{"Path"};
inline constinit vx::Global AnswerReportFormatter{"AnswerReportFormatter"};

}  // namespace scribe::op
