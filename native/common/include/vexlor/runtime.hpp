// The modules' calls as the end of the process meets them.
//
// CPython 3.13 ends a daemon thread that wants the GIL once the interpreter
// is finalizing with pthread_exit, whose forced unwind would run the
// destructors of our frames without the GIL. So no frame of ours may be on a
// thread's stack by then, and the end does not only wait for our calls, it
// ends them: when the interpreter begins to end (its exit hooks), the shared
// runtime marks itself closing and shuts the sockets of exchanges under way
// on other threads. From then on, on any thread but the one that ends the
// interpreter, a call of ours that starts, or a host call of ours that
// returns, raises SystemExit (a private subclass of it), so our frames unwind
// through their ordinary error paths with the GIL held and `threading` ends
// the thread without a message. Calls still running Python code below our
// frames after a short moment get the same exception asynchronously, again
// while they keep returning: until a second has passed with none returning,
// or five at the most.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

namespace nb = nanobind;

namespace vx {

// True once the interpreter has begun to end: what a call under way does
// from then on (a report, a log record) no longer matters to anyone.
bool closing();

// Shuts `sock` (a socket.socket) when the interpreter begins to end, or at
// once when it already has, so that a call waiting on its peer returns. The
// exchanges of the thread that ends the interpreter are left alone.
void shut_at_close(nb::handle sock);

namespace detail {

// The shared runtime of the interpreter, made by the first module that loads.
void prepare_runtime();
// Forgets the shared runtime of an interpreter whose first load of the
// module failed: another interpreter may load it later.
void forget_runtime();

// One call of ours in flight on the running thread, from its first step to
// its return.
class InFlight {
  public:
    InFlight() = default;
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    // False, with SystemExit set, when the interpreter has begun to end and
    // this is not the thread that ends it.
    bool begin();

  private:
    void* counted_ = nullptr;
    unsigned long thread_ = 0;
    uint64_t epoch_ = 0;
};

}  // namespace detail

// The first step of a class method that calls host code (functions do this
// by themselves): counts the call in flight, raises SystemExit once the
// interpreter ends, and raises RecursionError, naming `callee`, when the
// thread's C stack has too little room left.
class NativeCall {
  public:
    explicit NativeCall(const char* callee);

  private:
    detail::InFlight in_flight_;
};

}  // namespace vx
