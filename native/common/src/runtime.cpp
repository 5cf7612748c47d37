// The shared runtime of an interpreter's vexlor modules, and the end of the
// process as they meet it (see vexlor/runtime.hpp).
#include "shared_runtime.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "vexlor/common.hpp"

namespace vx::detail {
namespace {

constexpr const char* kCapsule = "vexlor.shared_runtime";

// How long the end of the interpreter waits for the calls in flight on other
// threads, and how often it looks.
constexpr auto kLongestWait = std::chrono::seconds(1);
constexpr auto kLook = std::chrono::milliseconds(1);

// This copy of the toolkit's pointer to the interpreter's shared runtime.
// Never freed: threads that a module's call parked still point at it.
SharedRuntime* g_runtime = nullptr;

SharedRuntime* runtime_of(PyObject* capsule) {
    return (SharedRuntime*)PyCapsule_GetPointer(capsule, kCapsule);
}

// A thread whose call starts after the end began: it lets the GIL go and
// never takes it again, so the interpreter's end never unwinds it. It holds
// nothing of ours yet.
[[noreturn]] void park() {
    PyEval_SaveThread();
    for (;;)
        pause();
}

// sock.shutdown(SHUT_RDWR): a receive waiting on it returns at once. A socket
// closed meanwhile, or never connected, has nothing to shut.
void shut_quietly(nb::handle sock) {
    static constinit Key shutdown{"shutdown"};
    static Stdlib shut_both{"socket", "SHUT_RDWR"};
    try {
        call_method(sock, shutdown, shut_both.get());
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
    }
}

void shut_sockets(SharedRuntime& rt) {
    nb::object sockets = nb::steal(PySequence_List(rt.sockets));
    if (!sockets.is_valid()) {
        PyErr_Clear();
        return;
    }
    for (nb::handle sock : nb::borrow<nb::list>(sockets))
        shut_quietly(sock);
}

// The interpreter begins to end (an exit hook): calls on other threads park
// from now on; those in flight get a moment to return.
PyObject* on_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    rt->closer.store(PyThread_get_thread_ident());
    rt->closing.store(true);
    // An interrupt while the sockets are shut still lets the calls return.
    PyObject* interrupted = nullptr;
    try {
        shut_sockets(*rt);
    } catch (nb::python_error& e) {
        e.restore();
        interrupted = PyErr_GetRaisedException();
    }
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    while (rt->in_flight.load() > 0 && std::chrono::steady_clock::now() < until) {
        Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(kLook);
        Py_END_ALLOW_THREADS
    }
    if (interrupted) {
        PyErr_SetRaisedException(interrupted);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// In a forked child only the forking thread lives on, as its main thread:
// the calls other threads had in flight are none of the child's.
PyObject* after_fork_in_child(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    ++rt->epoch;
    rt->in_flight.store(0);
    rt->main_thread = PyThread_get_thread_ident();
    Py_RETURN_NONE;
}

PyMethodDef on_exit_def = {"_vexlor_on_exit", on_exit, METH_NOARGS, nullptr};
PyMethodDef after_fork_def = {"_vexlor_after_fork_in_child", after_fork_in_child, METH_NOARGS, nullptr};

unsigned long main_thread_ident() {
    nb::object threading = checked(PyImport_ImportModule("threading"));
    nb::object main = checked(PyObject_CallMethod(threading.ptr(), "main_thread", nullptr));
    nb::object ident = checked(PyObject_GetAttrString(main.ptr(), "ident"));
    unsigned long id = PyLong_AsUnsignedLong(ident.ptr());
    if (id == (unsigned long)-1 && PyErr_Occurred())
        rethrow();
    return id;
}

void register_hooks(nb::handle capsule) {
    nb::object exit_hook = checked(PyCFunction_New(&on_exit_def, capsule.ptr()));
    nb::object atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.ptr(), "register", "O", exit_hook.ptr()));

    nb::object fork_hook = checked(PyCFunction_New(&after_fork_def, capsule.ptr()));
    nb::object os = checked(PyImport_ImportModule("os"));
    nb::object register_at_fork = checked(PyObject_GetAttrString(os.ptr(), "register_at_fork"));
    nb::object kwargs = checked(Py_BuildValue("{s:O}", "after_in_child", fork_hook.ptr()));
    nb::object no_args = checked(PyTuple_New(0));
    checked(PyObject_Call(register_at_fork.ptr(), no_args.ptr(), kwargs.ptr()));
}

SharedRuntime* make_runtime(PyObject* interp_dict) {
    nb::object weak_set = checked(PyImport_ImportModule("weakref")).attr("WeakSet")();
    auto* rt = new SharedRuntime();
    rt->main_thread = main_thread_ident();
    rt->sockets = weak_set.release().ptr();
    nb::object capsule = checked(PyCapsule_New(rt, kCapsule, nullptr));
    register_hooks(capsule);
    if (PyDict_SetItemString(interp_dict, kCapsule, capsule.ptr()) != 0)
        rethrow();
    return rt;
}

}  // namespace

SharedRuntime* shared_runtime_if_made() { return g_runtime; }

SharedRuntime& shared_runtime() {
    if (g_runtime)
        return *g_runtime;
    PyObject* interp_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!interp_dict)
        rethrow();
    PyObject* found = nullptr;
    if (PyDict_GetItemStringRef(interp_dict, kCapsule, &found) < 0)
        rethrow();
    if (found) {
        nb::object capsule = nb::steal(found);
        SharedRuntime* rt = runtime_of(capsule.ptr());
        if (!rt)
            rethrow();
        return *(g_runtime = rt);
    }
    return *(g_runtime = make_runtime(interp_dict));
}

void prepare_runtime() { shared_runtime(); }

InFlight::InFlight() {
    SharedRuntime* rt = g_runtime;
    if (!rt)
        return;
    const unsigned long me = PyThread_get_thread_ident();
    if (rt->closing.load(std::memory_order_relaxed) && me != rt->closer.load(std::memory_order_relaxed))
        park();
    if (me == rt->main_thread)
        return;  // the thread that ends the interpreter waits for no call of its own
    rt->in_flight.fetch_add(1, std::memory_order_relaxed);
    counted_ = rt;
    epoch_ = rt->epoch;
}

InFlight::~InFlight() {
    auto* rt = (SharedRuntime*)counted_;
    if (rt && rt->epoch == epoch_)
        rt->in_flight.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vx::detail

namespace vx {

bool closing() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    return rt && rt->closing.load(std::memory_order_relaxed);
}

void shut_at_close(nb::handle sock) {
    static constinit Key add{"add"};
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (rt.closing.load())
        detail::shut_quietly(sock);
    else
        call_method(nb::handle(rt.sockets), add, sock);
}

NativeCall::NativeCall(const char* callee) { check_stack(callee); }

}  // namespace vx
