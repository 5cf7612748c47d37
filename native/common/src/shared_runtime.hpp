// What every vexlor module of an interpreter shares: each extension links its
// own copy of the toolkit, so the copies meet through one capsule in the
// interpreter's dict. Every field but the closer's wait (`mutex`, `moved`,
// `moves`) is read and written with the GIL held.
#pragma once

#include <Python.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vx::detail {

struct SharedRuntime {
    // Its interpreter, and that interpreter's id: another interpreter may
    // later stand at the same address.
    PyInterpreterState* interpreter = nullptr;
    int64_t interpreter_id = -1;

    // The one dict watcher of the modules' namespaces (-1: none, when no
    // slot was left) and the generation it bumps on every change of one.
    bool watcher_asked = false;
    int watcher = -1;
    uint64_t generation = 1;

    // Threads are named by their thread state's id, which the interpreter
    // never gives twice. Once the interpreter has begun to end, the calls of
    // every thread whose state is older than `first_after_end`, but the
    // `closer`'s (the thread that ends the interpreter), end with SystemExit.
    bool closing = false;
    uint64_t closer = 0;
    uint64_t first_after_end = 0;
    // Set when the end of the process ends a subinterpreter: it ends as its
    // last thread, so the end waits for all of its threads.
    bool whole = false;
    // The threads with calls of ours in flight: how many each, and how many
    // of those are callbacks that run to their end (see vx::AtEnd).
    struct Flight {
        uint64_t thread;
        long calls;
        long running_on;
    };
    std::vector<Flight> flights;
    // The threads whose calls the end ended: it waits for them to be gone.
    std::vector<uint64_t> ended;
    // weakref.WeakKeyDictionary from the sockets of exchanges under way to
    // the thread that opened them (its ident): the end shuts them, so that a
    // call waiting on a slow peer returns at once.
    PyObject* sockets = nullptr;

    // The closer waits without the GIL until a call it waits for returns.
    std::mutex mutex;
    std::condition_variable moved;
    uint64_t moves = 0;
};

// The interpreter's shared runtime, made (with its exit and fork hooks) by
// the first module that loads; raises on failure. Needs the GIL.
SharedRuntime& shared_runtime();
// The running interpreter's shared runtime once made, or null.
SharedRuntime* shared_runtime_if_made();

}  // namespace vx::detail
