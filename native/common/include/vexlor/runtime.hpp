// The modules and the end of the process.
//
// The end begins when the program has ended: once CPython has waited for the
// program's non-daemon threads and runs the exit hooks (a forked child is a
// program of its own, whose end begins with its own). It never changes how
// the program's threads behave: no exception, no wait, no socket shut on
// their behalf; they run as in plain Python until CPython stops them. Where
// CPython 3.13 would then unwind a thread through our frames (pthread_exit
// when it asks for the GIL back), the thread is parked for good instead, as
// CPython 3.14 does (see parking.cpp). Threads of our own, the roster's
// reports to the backend, are not started once the end has begun; those
// started before run on through the exit hooks as any daemon thread does,
// within the bound of their own work, and only a subinterpreter's end waits
// for them (CPython aborts the process when a thread of a subinterpreter
// outlives it). A thread is ours by its threading.Thread object, never by
// its ident, which the system reuses.
#pragma once

#include <nanobind/nanobind.h>

#include <utility>

namespace nb = nanobind;

namespace vx {

// Starts `thread` (a threading.Thread) as one of ours, known as ours before
// it runs, unless the end has begun: a thread started then could not finish
// its work. Its work is bound to be done within `seconds` (a deadline of its
// own): a subinterpreter's end waits for it that long, and a second more,
// at the most. False when it was not started.
bool start_own_thread(nb::handle thread, double seconds);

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
