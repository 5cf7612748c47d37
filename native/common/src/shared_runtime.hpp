// What every vexlor module of an interpreter shares: each extension links its
// own copy of the toolkit, so the copies meet through one capsule in the
// interpreter's dict.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

namespace vx::detail {

struct SharedRuntime {
    // The one dict watcher of the modules' namespaces (-1: none, when no
    // slot was left) and the generation it bumps on every change of one.
    bool watcher_asked = false;
    int watcher = -1;
    uint64_t generation = 1;

    // Set once the interpreter has begun to end; from then on a call of ours
    // that starts on any thread but `closer` parks that thread for good.
    std::atomic<bool> closing{false};
    std::atomic<unsigned long> closer{0};
    // Calls of ours in flight on threads other than the main one: the end
    // waits a moment for them. Calls counted before a fork (the `epoch`) are
    // not the child's.
    std::atomic<long> in_flight{0};
    uint64_t epoch = 0;
    unsigned long main_thread = 0;
    // weakref.WeakSet of the sockets of exchanges under way: the end shuts
    // them, so that a call waiting on a slow peer returns at once.
    PyObject* sockets = nullptr;
};

// The interpreter's shared runtime, made (with its exit and fork hooks) by
// the first module that loads; raises on failure. Needs the GIL.
SharedRuntime& shared_runtime();
// The same once made, or null.
SharedRuntime* shared_runtime_if_made();

}  // namespace vx::detail
