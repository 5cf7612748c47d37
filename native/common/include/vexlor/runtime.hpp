// The modules and the end of the process.
//
// The end begins when the program has ended: once CPython has waited for the
// program's non-daemon threads and runs the exit hooks (a forked child is a
// program of its own, whose end begins with its own). It never changes how
// the program's threads behave: no exception, no wait, no socket shut on
// their behalf; they run as in plain Python until CPython stops them. Where
// CPython 3.13 would then unwind a thread through our frames (pthread_exit
// when it asks for the GIL back), the thread is parked for good instead, as
// CPython 3.14 does (see parking.cpp). Only threads of our own, the roster's
// reports to the backend, are stopped at the end: their exchanges are shut
// and the end waits for them a second at the most (an interrupt ends the
// wait, quietly). A thread is ours by its threading.Thread object, never by
// its ident, which the system reuses.
#pragma once

#include <nanobind/nanobind.h>

#include <utility>

namespace nb = nanobind;

namespace vx {

// Starts `thread` (a threading.Thread) as one of ours, known as ours before
// it runs, unless the end has begun: a thread started then could not finish
// its work. False when it was not started.
bool start_own_thread(nb::handle thread);

// True when the running thread is one of ours and the end has begun: what
// it reports from then on is the end's doing.
bool own_thread_after_end_began();

// For an exchange on the running thread: when that thread is one of ours,
// registers `sock` (its socket.socket) to be shut at the end, or shuts it at
// once when the end has already begun, and returns true in that case only.
// The exchanges of the program's threads are left alone.
bool register_or_shut(nb::handle sock);

// Runs `work` without the GIL (it must touch no Python object) and takes the
// GIL back; a thread the interpreter's finalization ends meanwhile is parked.
template <typename F>
void without_gil(F&& work) {
    PyThreadState* state = PyEval_SaveThread();
    std::forward<F>(work)();
    PyEval_RestoreThread(state);
}

namespace detail {

// The shared runtime of the interpreter, made by the first module that
// loads (with its exit and fork hooks).
void prepare_runtime();
// True, with an ImportError set, when the interpreter this copy of the
// toolkit served has ended and another one stands in its place (the same id,
// without that interpreter's runtime): the objects the module made are gone
// with the old one.
bool outlived_interpreter(const char* module);

}  // namespace detail
}  // namespace vx
