// What every vexlor module of an interpreter shares: each extension links its
// own copy of the toolkit, so the copies meet through one capsule in the
// interpreter's dict.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace vx::detail {

struct SharedRuntime {
    PyInterpreterState* interpreter = nullptr;

    // The one dict watcher of the modules' namespaces (-1: none, when no
    // slot was left) and the generation it bumps on every change of one.
    bool watcher_asked = false;
    int watcher = -1;
    uint64_t generation = 1;

    // Set once the interpreter has begun to end; from then on our calls on
    // any thread but `closer` end with `ending`.
    std::atomic<bool> closing{false};
    std::atomic<unsigned long> closer{0};
    // The threads other than the main one with calls of ours in flight, and
    // how many each (changed only with the GIL held). Calls counted before a
    // fork (the `epoch`) are not the child's.
    std::vector<std::pair<unsigned long, long>> flights;
    uint64_t epoch = 0;
    unsigned long main_thread = 0;
    // weakref.WeakKeyDictionary from the sockets of exchanges under way to
    // the thread that opened them: the end shuts them, so that a call
    // waiting on a slow peer returns at once.
    PyObject* sockets = nullptr;
    // The private SystemExit subclass our calls end with, and the threads it
    // was raised in once the end began.
    PyObject* ending = nullptr;
    std::vector<unsigned long> ended;
};

// The interpreter's shared runtime, made (with its exit and fork hooks) by
// the first module that loads; raises on failure. Needs the GIL.
SharedRuntime& shared_runtime();
// The same once made, or null.
SharedRuntime* shared_runtime_if_made();

}  // namespace vx::detail
