// What every vexlor module of an interpreter shares: each extension links its
// own copy of the toolkit, so the copies meet through one capsule in the
// interpreter's dict. Every field is read and written with the GIL held.
#pragma once

#include <Python.h>

#include <cstdint>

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

    // Whether our exit hook ran. A module first loaded by an exit hook
    // registers one that never runs: the end has begun all the same.
    bool exit_hook_ran = false;
    // Whether threading's shutdown flag may be a parent's: it was set when
    // this process was forked, or when the runtime was made (a module first
    // loaded in such a child). CPython leaves threading._SHUTTING_DOWN set in
    // a child forked once its parent's shutdown had begun; the child is a
    // program of its own, whose end begins when its own shutdown runs.
    bool shutdown_flag_inherited = false;
    // Our own threads (a list of threading.Thread objects, from before each
    // one starts until it is found finished), and the steady-clock time (its
    // count since the clock's epoch) by which the work of the latest to end
    // is bound to be done: a subinterpreter's end waits for them until then.
    PyObject* threads = nullptr;
    int64_t threads_done_by = 0;
};

// The interpreter's shared runtime, made (with its exit and fork hooks) by
// the first module that loads; raises on failure. Needs the GIL.
SharedRuntime& shared_runtime();
// The running interpreter's shared runtime once made, or null.
SharedRuntime* shared_runtime_if_made();

}  // namespace vx::detail
