// How much of the C stack the running thread has left. The modules call back
// into the host, and a host callback may call them again; CPython 3.13 counts
// such nesting but does not know what each level costs the C stack, so every
// entry of ours checks the real room left instead.
#include "vexlor/stack.hpp"

#include "vexlor/common.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vx::detail {
namespace {

// Room one call of ours, with the host code it calls and the error it may
// raise, needs at most (a whole plan takes well under a quarter of it); an
// entry with less left raises RecursionError. A thread given a small stack
// keeps a quarter of it instead.
constexpr uintptr_t kReserve = 128 * 1024;

// The thread's stack bounds, kept in the thread state's own dict (the thread
// owns them; nothing of ours outlives it) as the bytes of two addresses.
constinit Key k_stack_bounds{"vexlor.stack_bounds"};

struct Bounds {
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool holds(uintptr_t sp) const { return low < sp && sp <= high; }
    uintptr_t reserve() const { return std::min(kReserve, (high - low) / 4); }
};

Bounds thread_bounds() {
    Bounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return b;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        b.low = (uintptr_t)addr;
        b.high = b.low + size;
    }
    pthread_attr_destroy(&attr);
    return b;
}

}  // namespace

bool stack_room() {
    const uintptr_t sp = (uintptr_t)__builtin_frame_address(0);
    PyObject* thread_dict = PyThreadState_GetDict();  // borrowed; null without a thread state
    if (!thread_dict)
        return true;
    Bounds b;
    PyObject* kept = PyDict_GetItemWithError(thread_dict, k_stack_bounds.ptr());  // borrowed
    if (!kept)
        PyErr_Clear();  // a failed lookup reads as bounds not kept yet
    else if (PyBytes_Check(kept) && PyBytes_GET_SIZE(kept) == sizeof b)
        std::memcpy(&b, PyBytes_AS_STRING(kept), sizeof b);
    if (!b.holds(sp)) {
        // First call on this thread, or a thread state moved to another
        // thread: read the bounds afresh.
        b = thread_bounds();
        nb::object bytes = nb::steal(PyBytes_FromStringAndSize((const char*)&b, sizeof b));
        if (!bytes.is_valid() || PyDict_SetItem(thread_dict, k_stack_bounds.ptr(), bytes.ptr()) != 0)
            PyErr_Clear();
        if (!b.holds(sp))
            return true;  // a stack of its own (a coroutine library's): nothing to measure against
    }
    return sp - b.low >= b.reserve();
}

}  // namespace vx::detail
