// How much of the C stack the running thread has left.
#pragma once

namespace vx::detail {

// True while the running thread's C stack has room for one more call of
// ours (see vx::CallGuard); also when that cannot be told. Leaves no error
// set.
bool stack_room();

}  // namespace vx::detail
