// The first step of every entry of ours.
#pragma once

#include <nanobind/nanobind.h>

#include "vexlor/module.hpp"

namespace nb = nanobind;

namespace vx {

// Guards one call of a function the module published, or of a class method
// that calls host code, from its first step to its return: makes the call
// read the namespace of the module that published it, and refuses the call
// with RecursionError when the thread's C stack has too little room left, so
// that re-entrance through host callbacks, however deep, never crashes.
class CallGuard {
  public:
    CallGuard() = default;
    // A class method or callback named `callee`: it reads the module's
    // latest namespace; raises when the call may not run.
    explicit CallGuard(const char* callee);
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    // A published function `callee` reading `globals`: false, with the error
    // set, when the call may not run.
    bool enter(PyObject* globals, PyObject* callee);

  private:
    detail::NamespaceScope scope_;
};

}  // namespace vx
