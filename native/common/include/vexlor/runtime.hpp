// The modules' calls as the end of the process meets them.
//
// CPython 3.13 ends a daemon thread that wants the GIL once the interpreter
// is finalizing with pthread_exit, whose forced unwind would run the
// destructors of our frames without the GIL. So no frame of ours may be on a
// thread's stack by then: when the interpreter begins to end (its exit
// hooks), the shared runtime marks itself closing, shuts the sockets of
// exchanges under way, and waits a moment, with the GIL released, for the
// calls in flight on other threads to return; a call that starts on another
// thread after that parks its thread for good, with the GIL released, before
// it touches anything.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

namespace nb = nanobind;

namespace vx {

// True once the interpreter has begun to end: what a call under way does
// from then on (a report, a log record) no longer matters to anyone.
bool closing();

// Shuts `sock` (a socket.socket) when the interpreter begins to end, or at
// once when it already has, so that a call waiting on its peer returns.
void shut_at_close(nb::handle sock);

namespace detail {

// The shared runtime of the interpreter, made by the first module that loads.
void prepare_runtime();

// One call of ours in flight on the running thread, from its first step to
// its return. Parks the thread for good when the interpreter has begun to
// end and this is not the thread that ends it.
class InFlight {
  public:
    InFlight();
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    void* counted_ = nullptr;
    uint64_t epoch_ = 0;
};

}  // namespace detail

// The first step of a class method that calls host code (functions do this
// by themselves): counts the call in flight and raises RecursionError, naming
// `callee`, when the thread's C stack has too little room left.
class NativeCall {
  public:
    explicit NativeCall(const char* callee);

  private:
    detail::InFlight in_flight_;
};

}  // namespace vx
