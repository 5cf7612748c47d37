// Where CPython 3.13 would unwind a thread through our frames, the thread is
// parked for good instead, as CPython 3.14 does for every thread.
//
// Once the interpreter finalizes, a daemon thread that asks for the GIL back
// is ended with pthread_exit, whose forced unwind would run our destructors
// and handlers without a thread state. Every C API function through which
// our code (and nanobind's, linked into each module) can run host code, give
// up the GIL or take it back is linked to a wrapper here instead (the
// linker's --wrap, one option per line of parked_functions.def): the wrapper
// stops the unwind at the innermost call and parks the thread where it
// stands. So no call, attribute read, truth test, comparison, iteration,
// import, text conversion or release of a reference (a finalizer) is missed,
// whichever code of ours makes it. `make check-parking` checks that the
// modules call each of these functions only through its wrapper, and that
// every other function they import runs no host code.
#include <Python.h>

#include <unistd.h>

#include <cstdarg>
#include <type_traits>

namespace vx {
namespace {

// The running thread, ended by the interpreter's finalization, stays where
// it is until the process exits.
[[noreturn]] void park_for_good() {
    for (;;)
        pause();
}

// Parks the running thread when destroyed armed, that is when a C API call
// is left by unwinding. That is only ever the forced unwind of pthread_exit
// (abi::__forced_unwind), because no C++ exception crosses a C API call:
// every function of ours that CPython calls back (nanobind's function and
// slot trampolines, the toolkit's exit and fork hooks) turns the C++
// exceptions it can meet into a Python error before it returns into CPython.
// Were one to cross, it would park the thread rather than reach its handler.
//
// A cleanup, not a catch: catching the unwind inside the handler of another
// exception (an error being reported, which calls host code) ends the
// process in std::terminate, since the C++ runtime holds one foreign
// exception at a time; and binding it by reference trips UBSan's type checks
// on this toolchain.
class ParkOnUnwind {
  public:
    ParkOnUnwind() = default;
    ParkOnUnwind(const ParkOnUnwind&) = delete;
    ParkOnUnwind& operator=(const ParkOnUnwind&) = delete;
    ~ParkOnUnwind() {
        if (armed_)
            park_for_good();
    }
    void disarm() { armed_ = false; }

  private:
    bool armed_ = true;
};

// Runs one C API call; a thread that the interpreter's finalization ends
// meanwhile stays here. Inlined into each wrapper, so that the call is the
// wrapper's own (tools/check_parking.py looks for it there).
template <typename F>
[[gnu::always_inline]] inline auto parked(F&& host_call) -> decltype(host_call()) {
    ParkOnUnwind park;
    if constexpr (std::is_void_v<decltype(host_call())>) {
        host_call();
        park.disarm();
    } else {
        auto result = host_call();
        park.disarm();
        return result;
    }
}

}  // namespace
}  // namespace vx

// __wrap_X takes every reference to X in the modules (the linker's --wrap);
// __real_X is X itself. A wrapper makes its call of X parked, inlined into
// its own body.
#define VX_PARKED_CALL(call) vx::parked([&]() __attribute__((always_inline)) { return call; })
#define VX_PARKED(name, ret, params, args)                                          \
    extern "C" ret __real_##name params;                                            \
    extern "C" ret __wrap_##name params {                                           \
        return VX_PARKED_CALL(__real_##name args);                                  \
    }                                                                               \
    static_assert(std::is_same_v<decltype(&__wrap_##name), decltype(&name)>);
// A variadic function's wrapper, written out below.
#define VX_PARKED_BY_HAND(name) static_assert(std::is_same_v<decltype(&__wrap_##name), decltype(&name)>);

// The variadic ones format their text first (the calls made here are linked
// to their wrappers too), then make the call as the original would, with the
// text made.
extern "C" PyObject* __wrap_PyErr_Format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* r = PyErr_FormatV(type, format, args);
    va_end(args);
    return r;
}

extern "C" PyObject* __wrap_PyUnicode_FromFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* r = PyUnicode_FromFormatV(format, args);
    va_end(args);
    return r;
}

extern "C" int __real_PyErr_WarnFormat(PyObject* category, Py_ssize_t stack_level, const char* format, ...);
extern "C" int __wrap_PyErr_WarnFormat(PyObject* category, Py_ssize_t stack_level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* message = PyUnicode_FromFormatV(format, args);
    va_end(args);
    if (!message)
        return -1;
    const int r = VX_PARKED_CALL(__real_PyErr_WarnFormat(category, stack_level, "%U", message));
    Py_DECREF(message);
    return r;
}

extern "C" void __real_PyErr_FormatUnraisable(const char* format, ...);
extern "C" void __wrap_PyErr_FormatUnraisable(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* message = PyUnicode_FromFormatV(format, args);
    va_end(args);
    if (!message)
        return PyErr_Clear();
    VX_PARKED_CALL(__real_PyErr_FormatUnraisable("%U", message));
    Py_DECREF(message);
}

#include "parked_functions.def"
