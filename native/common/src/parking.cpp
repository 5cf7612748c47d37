// Where CPython 3.13 would unwind a thread through our frames, the thread is
// parked for good instead, as CPython 3.14 does for every thread.
//
// Once the interpreter finalizes, a daemon thread that asks for the GIL back
// is ended with pthread_exit, whose forced unwind would run our destructors
// and handlers without a thread state. Every C API function through which
// our code (and nanobind's, linked into each module) can run host code, give
// up the GIL or take it back, is linked to a wrapper here instead (the
// linker's --wrap, driven by the names below): the wrapper stops the unwind
// at the innermost call and parks the thread where it stands. So no
// call, attribute read, truth test, comparison, iteration, import, text
// conversion or release of a reference (a finalizer) is missed, whichever
// code of ours makes it. `make check-parking` checks that every other
// function the modules import runs no host code.
#include <Python.h>

#include <unistd.h>

#include <cstdarg>
#include <type_traits>

#include "vexlor/runtime.hpp"

namespace vx {

void park_for_good() {
    for (;;)
        pause();
}

namespace {

// Parks the running thread when destroyed armed. Only the forced unwind of
// pthread_exit (abi::__forced_unwind) leaves a C API call by unwinding, and
// it destroys this object as a cleanup on its way: the thread stops there.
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
// meanwhile stays here.
template <typename F>
inline auto parked(F&& host_call) -> decltype(host_call()) {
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

// __wrap_X takes every reference to X in the modules; __real_X is X itself.
// (The build reads the wrapped names from the uses below: "VX_PARKED(type,
// name," at the start of a line; the definition's own line is written apart.)
#define VX_PARKED(ret,name,params,args)                                     \
    extern "C" ret __real_##name params;                                   \
    extern "C" ret __wrap_##name params {                                  \
        return vx::parked([&] { return __real_##name args; });             \
    }                                                                      \
    static_assert(std::is_same_v<decltype(&__wrap_##name), decltype(&name)>);

VX_PARKED(int, PyContextVar_Reset, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyContextVar_Set, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyDict_Copy, (PyObject * a), (a))
VX_PARKED(int, PyDict_GetItemRef, (PyObject * a, PyObject * b, PyObject ** c), (a, b, c))
VX_PARKED(int, PyDict_GetItemStringRef, (PyObject * a, const char * b, PyObject ** c), (a, b, c))
VX_PARKED(PyObject *, PyDict_GetItemWithError, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(int, PyDict_Merge, (PyObject * a, PyObject * b, int c), (a, b, c))
VX_PARKED(int, PyDict_Pop, (PyObject * a, PyObject * b, PyObject ** c), (a, b, c))
VX_PARKED(PyObject *, PyDict_SetDefault, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(int, PyDict_SetDefaultRef, (PyObject * a, PyObject * b, PyObject * c, PyObject ** d), (a, b, c, d))
VX_PARKED(int, PyDict_SetItem, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(int, PyDict_SetItemString, (PyObject * a, const char * b, PyObject * c), (a, b, c))
VX_PARKED(int, PyErr_CheckSignals, (), ())
VX_PARKED(void, PyErr_Clear, (), ())
VX_PARKED(PyObject *, PyErr_FormatV, (PyObject * a, const char * b, va_list c), (a, b, c))
VX_PARKED(PyObject *, PyUnicode_FromFormatV, (const char * a, va_list b), (a, b))
VX_PARKED(int, PyCell_Set, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyErr_NoMemory, (), ())
VX_PARKED(PyObject *, PyErr_SetFromErrnoWithFilenameObject, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyErr_SetImportError, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(void, PyErr_SetNone, (PyObject * a), (a))
VX_PARKED(void, PyErr_SetObject, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(void, PyErr_SetRaisedException, (PyObject * a), (a))
VX_PARKED(void, PyErr_SetString, (PyObject * a, const char * b), (a, b))
VX_PARKED(PyObject *, PyEval_EvalCode, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(void, PyEval_RestoreThread, (PyThreadState * a), (a))
VX_PARKED(double, PyFloat_AsDouble, (PyObject* a), (a))
VX_PARKED(PyObject *, PyFrozenSet_New, (PyObject * a), (a))
VX_PARKED(PyGILState_STATE, PyGILState_Ensure, (), ())
VX_PARKED(void, PyGILState_Release, (PyGILState_STATE a), (a))
VX_PARKED(PyObject *, PyImport_ImportModule, (const char * a), (a))
VX_PARKED(PyObject *, PyIter_Next, (PyObject * a), (a))
VX_PARKED(int, PyList_SetItem, (PyObject * a, Py_ssize_t b, PyObject * c), (a, b, c))
VX_PARKED(int, PyList_Sort, (PyObject * a), (a))
VX_PARKED(long, PyLong_AsLong, (PyObject * a), (a))
VX_PARKED(long long, PyLong_AsLongLongAndOverflow, (PyObject * a, int * b), (a, b))
VX_PARKED(PyObject *, PyNumber_Absolute, (PyObject * a), (a))
VX_PARKED(PyObject *, PyNumber_Add, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(Py_ssize_t, PyNumber_AsSsize_t, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyNumber_Index, (PyObject * a), (a))
VX_PARKED(PyObject *, PyNumber_Long, (PyObject * a), (a))
VX_PARKED(PyObject *, PyNumber_Subtract, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyNumber_TrueDivide, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyObject_Bytes, (PyObject * a), (a))
VX_PARKED(PyObject *, PyObject_Call, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(PyObject *, PyObject_CallOneArg, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(void, PyObject_ClearWeakRefs, (PyObject * a), (a))
VX_PARKED(PyObject *, PyObject_GenericGetAttr, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyObject_GenericGetDict, (PyObject * a, void * b), (a, b))
VX_PARKED(int, PyObject_GenericSetDict, (PyObject * a, PyObject * b, void * c), (a, b, c))
VX_PARKED(PyObject *, PyObject_GetAttr, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyObject_GetAttrString, (PyObject * a, const char * b), (a, b))
VX_PARKED(PyObject *, PyObject_GetItem, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyObject_GetIter, (PyObject * a), (a))
VX_PARKED(int, PyObject_GetOptionalAttr, (PyObject * a, PyObject * b, PyObject ** c), (a, b, c))
VX_PARKED(int, PyObject_GetOptionalAttrString, (PyObject * a, const char * b, PyObject ** c), (a, b, c))
VX_PARKED(int, PyObject_HasAttr, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(Py_hash_t, PyObject_Hash, (PyObject * a), (a))
VX_PARKED(int, PyObject_IsInstance, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(int, PyObject_IsTrue, (PyObject * a), (a))
VX_PARKED(PyObject *, PyObject_Repr, (PyObject * a), (a))
VX_PARKED(int, PyObject_RichCompareBool, (PyObject * a, PyObject * b, int c), (a, b, c))
VX_PARKED(int, PyObject_SetAttr, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(int, PyObject_SetAttrString, (PyObject * a, const char * b, PyObject * c), (a, b, c))
VX_PARKED(int, PyObject_SetItem, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(Py_ssize_t, PyObject_Size, (PyObject * a), (a))
VX_PARKED(PyObject *, PyObject_Str, (PyObject * a), (a))
VX_PARKED(PyObject *, PyObject_Vectorcall, (PyObject * a, PyObject *const * b, size_t c, PyObject * d), (a, b, c, d))
VX_PARKED(PyObject *, PyObject_VectorcallMethod, (PyObject * a, PyObject *const * b, size_t c, PyObject * d), (a, b, c, d))
VX_PARKED(int, PySequence_Contains, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PySequence_GetItem, (PyObject * a, Py_ssize_t b), (a, b))
VX_PARKED(PyObject *, PySequence_GetSlice, (PyObject * a, Py_ssize_t b, Py_ssize_t c), (a, b, c))
VX_PARKED(PyObject *, PySequence_List, (PyObject * a), (a))
VX_PARKED(PyObject *, PySequence_Repeat, (PyObject * a, Py_ssize_t b), (a, b))
VX_PARKED(Py_ssize_t, PySequence_Size, (PyObject * a), (a))
VX_PARKED(PyObject *, PySequence_Tuple, (PyObject * a), (a))
VX_PARKED(int, PySet_Add, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(int, PySet_Contains, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(int, PySet_Discard, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PySet_New, (PyObject * a), (a))
VX_PARKED(int, PySlice_Unpack, (PyObject * a, Py_ssize_t * b, Py_ssize_t * c, Py_ssize_t * d), (a, b, c, d))
VX_PARKED(void, PyThreadState_Clear, (PyThreadState * a), (a))
VX_PARKED(PyThreadState *, PyThreadState_Swap, (PyThreadState * a), (a))
VX_PARKED(PyObject *, PyType_FromMetaclass, (PyTypeObject* a, PyObject* b, PyType_Spec* c, PyObject* d), (a, b, c, d))
VX_PARKED(PyObject*, PyType_FromSpec, (PyType_Spec* a), (a))
VX_PARKED(PyObject*, PyUnicode_AsEncodedString, (PyObject * a, const char * b, const char * c), (a, b, c))
VX_PARKED(int, PyUnicode_FSConverter, (PyObject* a, void* b), (a, b))
VX_PARKED(PyObject*, PyUnicode_Join, (PyObject * a, PyObject * b), (a, b))
VX_PARKED(PyObject *, PyVectorcall_Call, (PyObject * a, PyObject * b, PyObject * c), (a, b, c))
VX_PARKED(PyObject *, Py_CompileStringExFlags, (const char * a, const char * b, int c, PyCompilerFlags * d, int e), (a, b, c, d, e))
VX_PARKED(void, _Py_Dealloc, (PyObject * a), (a))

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
    const int r = vx::parked([&] { return __real_PyErr_WarnFormat(category, stack_level, "%U", message); });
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
    vx::parked([&] { __real_PyErr_FormatUnraisable("%U", message); });
    Py_DECREF(message);
}

// PyObject_CallMethod(obj, name, format, ...): the arguments built as the
// format says, then handed on as one value, which the call unpacks when it is
// a tuple, exactly as it unpacks the values of the format.
extern "C" PyObject* __real_PyObject_CallMethod(PyObject* obj, const char* name, const char* format, ...);
extern "C" PyObject* __wrap_PyObject_CallMethod(PyObject* obj, const char* name, const char* format, ...) {
    if (!format || !*format)
        return vx::parked([&] { return __real_PyObject_CallMethod(obj, name, nullptr); });
    va_list args;
    va_start(args, format);
    PyObject* built = Py_VaBuildValue(format, args);
    va_end(args);
    if (!built)
        return nullptr;
    return vx::parked([&] { return __real_PyObject_CallMethod(obj, name, "N", built); });
}
