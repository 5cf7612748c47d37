// The modules' calls as the end of the process meets them.
//
// When the interpreter begins to end (its exit hooks), the runtime the modules
// share marks itself closing, shuts the sockets of exchanges under way on
// other threads and waits a bounded moment for the calls in flight there.
// From then on, on the threads that were running when the end began (all but
// the one that ends the interpreter), a call of ours that starts, or a host
// call of ours that returns, raises SystemExit: our frames unwind through
// their ordinary error paths with the GIL held and `threading` ends the
// thread without a message. Callbacks of the host's machinery run on to
// their end (see AtEnd). Threads started later (by a later exit hook) work
// as usual. Host code is never interrupted.
//
// A thread still inside a host call of ours once the interpreter finalizes is
// ended by CPython 3.13 with pthread_exit when it asks for the GIL back; the
// toolkit's host calls catch that forced unwind and park the thread for good
// instead, as CPython 3.14 does itself, so no frame of ours is unwound
// without the GIL.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>

namespace nb = nanobind;

namespace vx {

// How the end of the interpreter meets an entry of ours on a thread whose
// calls it ends. `end`: the entry raises SystemExit, and so does every host
// call of ours that returns inside it. `run_on`: a callback that the host's
// own machinery calls (an HTTP client's socket, its response class, a
// finalizer closing them) runs to its end, as does what it calls; the end
// cuts the exchange short by shutting its socket instead. A SystemExit
// raised there would leave the host's objects half made (a response without
// its reader) and their finalizers would report it.
enum class AtEnd { end, run_on };

// True once the interpreter has begun to end and the running thread is one
// whose calls the end ends: what such a call does from then on (a report, a
// log record) no longer matters to anyone.
bool ending_this_thread();

// Shuts `sock` (a socket.socket) of an exchange on the running thread when
// the end of the interpreter ends this thread's calls (at once when it
// already does), so that a call waiting on its peer returns. True when it
// was shut at once.
bool shut_at_close(nb::handle sock);

namespace detail {

// Set while the interpreter ends; read after every host call.
extern const bool* closing_flag;

// Raises SystemExit when the running thread is one whose calls the end of
// the interpreter ends.
void end_this_call();

// Never returns: the running thread, ended by the interpreter's
// finalization, stays where it is until the process exits.
[[noreturn]] void park_for_good();

// The shared runtime of the interpreter, made by the first module that
// loads (with its exit and fork hooks).
void prepare_runtime();
// True, with an ImportError set, when the interpreter this copy of the
// toolkit served has ended and another one stands in its place: the objects
// the module made are gone with the old one.
bool outlived_interpreter(const char* module);

// One call of ours in flight on the running thread, counted from its first
// step to its return.
class InFlight {
  public:
    InFlight() = default;
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    // False, with SystemExit set, when the end of the interpreter ends the
    // calls of this thread and `at_end` says to end this one.
    bool begin(AtEnd at_end = AtEnd::end);

  private:
    void* runtime_ = nullptr;
    uint64_t thread_ = 0;
    bool runs_on_ = false;
};

}  // namespace detail

// Runs `host_call` (one C API call, which may run host code and so give up
// the GIL; nothing else) and returns its result; a thread that the interpreter's finalization
// ends meanwhile is parked there rather than unwound through our frames.
template <typename F>
auto parking_at_exit(F&& host_call) -> decltype(host_call()) {
    try {
        return std::forward<F>(host_call)();
    } catch (...) {
        // Nothing but the forced unwind of pthread_exit (abi::__forced_unwind)
        // crosses a C API call. It is caught as (...): it carries no object
        // to bind a reference to.
        detail::park_for_good();
    }
}

// Runs `work` without the GIL (it must touch no Python object) and takes the
// GIL back, parking the thread for good when the interpreter finalized
// meanwhile.
template <typename F>
void without_gil(F&& work) {
    PyThreadState* state = PyEval_SaveThread();
    std::forward<F>(work)();
    parking_at_exit([state] { PyEval_RestoreThread(state); });
}

}  // namespace vx
