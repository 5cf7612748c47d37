// The end of the process as the modules meet it (see vexlor/runtime.hpp):
// the shared runtime of an interpreter, its exit and fork hooks, and our own
// threads with their exchanges.
#include "shared_runtime.hpp"

#include <chrono>

#include "vexlor/common.hpp"

namespace vx::detail {
namespace {

constexpr const char* kCapsule = "vexlor.shared_runtime";

using Clock = std::chrono::steady_clock;
// The end waits this long at the most for our own threads to finish.
constexpr auto kLongestWait = std::chrono::seconds(1);

// The runtime this copy of the toolkit serves. A failed load keeps it: the
// runtime belongs to its interpreter's capsule, and the copy's watcher may
// still serve the modules loaded there. Never freed: its hooks hold it.
SharedRuntime* g_runtime = nullptr;

SharedRuntime* runtime_of(PyObject* capsule) {
    return (SharedRuntime*)PyCapsule_GetPointer(capsule, kCapsule);
}

// Whether `rt` is the running interpreter's (a copy of the toolkit keeps the
// runtime of an interpreter its first load failed in).
bool of_this_interpreter(const SharedRuntime& rt) {
    return rt.interpreter_id == PyInterpreterState_GetID(PyInterpreterState_Get());
}

// Whether the interpreter has begun to end: its exit hook ran, or threading
// has already marked the main thread done (the program's exit hooks that run
// before ours; a module first loaded by an exit hook, whose own exit hook is
// never called).
bool end_began(const SharedRuntime& rt) {
    static Stdlib main_thread{"threading", "main_thread"};
    static constinit Key is_alive{"is_alive"};
    if (rt.ended)
        return true;
    return !truth(call_method(call(main_thread.get(), {}), is_alive));
}

// Whether the running thread is one of ours.
bool is_own_thread(const SharedRuntime& rt) {
    static constinit Key ident{"ident"};
    const unsigned long me = PyThread_get_thread_ident();
    // By index: the list may change while a thread's ident is read.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rt.threads); ++i) {
        nb::object thread = nb::borrow(PyList_GET_ITEM(rt.threads, i));
        nb::object id = thread.attr(ident.get());
        if (PyLong_CheckExact(id.ptr()) && PyLong_AsUnsignedLong(id.ptr()) == me)
            return true;
        PyErr_Clear();
    }
    return false;
}

// sock.shutdown(SHUT_RDWR), as the plain socket does it (a TLS socket's own
// shutdown would also drop its TLS state under the thread reading it): a
// receive waiting on it returns at once. A socket closed meanwhile, or never
// connected, has nothing to shut.
void shut_quietly(nb::handle sock) {
    static Stdlib socket_type{"_socket", "socket"};
    static Stdlib shut_both{"socket", "SHUT_RDWR"};
    static constinit Key shutdown{"shutdown"};
    try {
        call(socket_type.get().attr(shutdown.get()), {sock, shut_both.get()});
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
    }
}

// Forgets our threads that have finished.
void forget_finished(SharedRuntime& rt) {
    static constinit Key is_alive{"is_alive"};
    nb::list alive;
    for (nb::handle thread : to_list(nb::borrow(rt.threads)))
        if (truth(call_method(thread, is_alive)))
            alive.append(thread);
    if (PyList_SetSlice(rt.threads, 0, PY_SSIZE_T_MAX, alive.ptr()) != 0)
        rethrow();
}

// Shuts the exchanges of our threads and waits a bounded moment for them.
void stop_own_threads(SharedRuntime& rt) {
    static constinit Key join{"join"};
    for (nb::handle sock : to_list(nb::borrow(rt.sockets)))
        shut_quietly(sock);
    const auto deadline = Clock::now() + kLongestWait;
    for (nb::handle thread : to_list(nb::borrow(rt.threads))) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        try {
            call_method(thread, join, nb::float_(left));
        } catch (nb::python_error& e) {
            if (!is_ordinary(e))
                throw;  // an interrupt ends the wait
        }
    }
}

// The interpreter begins to end (an exit hook).
PyObject* on_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    rt->ended = true;
    try {
        stop_own_threads(*rt);
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    Py_RETURN_NONE;
}

// A forked child starts afresh: the parent's threads are none of the child's,
// and shutting a socket it shares would cut the parent's exchange.
PyObject* after_fork_in_child(PyObject* capsule, PyObject*) {
    static constinit Key clear{"clear"};
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    rt->ended = false;
    try {
        if (PyList_SetSlice(rt->threads, 0, PY_SSIZE_T_MAX, nullptr) != 0)
            rethrow();
        call_method(nb::handle(rt->sockets), clear);
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef on_exit_def = {"_vexlor_on_exit", on_exit, METH_NOARGS, nullptr};
PyMethodDef after_fork_def = {"_vexlor_after_fork_in_child", after_fork_in_child, METH_NOARGS, nullptr};

void register_hooks(nb::handle capsule) {
    static constinit Key register_name{"register"}, register_at_fork{"register_at_fork"},
        after_in_child{"after_in_child"};
    nb::object exit_hook = checked(PyCFunction_New(&on_exit_def, capsule.ptr()));
    call_method(import_module("atexit"), register_name, exit_hook);
    nb::object fork_hook = checked(PyCFunction_New(&after_fork_def, capsule.ptr()));
    call_method(import_module("os"), register_at_fork, {}, {{after_in_child, fork_hook}});
}

SharedRuntime* make_runtime(PyObject* interp_dict) {
    static constinit Key weak_set{"WeakSet"};
    nb::object sockets = call_method(import_module("weakref"), weak_set);
    nb::object threads = checked(PyList_New(0));
    auto* rt = new SharedRuntime();
    rt->interpreter = PyInterpreterState_Get();
    rt->interpreter_id = PyInterpreterState_GetID(rt->interpreter);
    // Names remembered under another interpreter's runtime, whose generation
    // began earlier, are never taken for this one's.
    rt->generation = (uint64_t)Clock::now().time_since_epoch().count() | 1;
    rt->threads = threads.release().ptr();
    rt->sockets = sockets.release().ptr();
    nb::object capsule = checked(PyCapsule_New(rt, kCapsule, nullptr));
    register_hooks(capsule);
    if (PyDict_SetItemString(interp_dict, kCapsule, capsule.ptr()) != 0)
        rethrow();
    return rt;
}

// The capsule's runtime in the running interpreter's dict, or null.
SharedRuntime* runtime_in_interpreter() {
    PyObject* interp_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!interp_dict)
        rethrow();
    PyObject* found = nullptr;
    if (PyDict_GetItemStringRef(interp_dict, kCapsule, &found) < 0)
        rethrow();
    if (!found)
        return nullptr;
    nb::object capsule = nb::steal(found);
    SharedRuntime* rt = runtime_of(capsule.ptr());
    if (!rt)
        rethrow();
    return rt;
}

}  // namespace

SharedRuntime* shared_runtime_if_made() {
    SharedRuntime* rt = g_runtime;
    if (rt && of_this_interpreter(*rt))
        return rt;
    try {
        return runtime_in_interpreter();
    } catch (nb::python_error&) {
        return nullptr;  // the interpreter's dict cannot be read: no runtime to serve
    }
}

SharedRuntime& shared_runtime() {
    if (g_runtime && of_this_interpreter(*g_runtime))
        return *g_runtime;
    SharedRuntime* rt = runtime_in_interpreter();
    if (!rt) {
        PyObject* interp_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
        rt = make_runtime(interp_dict);
    }
    g_runtime = rt;
    return *rt;
}

void prepare_runtime() { shared_runtime(); }

bool outlived_interpreter(const char* module) {
    // After the interpreter this copy served was finalized, one may be made
    // again in its place (an embedding program): the objects the module made
    // belonged to the old one.
    SharedRuntime* rt = g_runtime;
    if (!rt || !rt->ended || !of_this_interpreter(*rt))
        return false;
    try {
        if (runtime_in_interpreter() == rt)
            return false;
    } catch (nb::python_error& e) {
        e.restore();
        return true;
    }
    PyErr_Format(PyExc_ImportError, "module '%s' cannot be loaded again after the interpreter it was loaded in ended",
                 module);
    return true;
}

}  // namespace vx::detail

namespace vx {

bool start_own_thread(nb::handle thread) {
    static constinit Key start{"start"};
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (detail::end_began(rt))
        return false;
    detail::forget_finished(rt);
    // Known as ours before it runs: the end waits for it from its first step.
    if (PyList_Append(rt.threads, thread.ptr()) != 0)
        rethrow();
    call_method(thread, start);
    return true;
}

bool own_thread_ending() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    return rt && detail::is_own_thread(*rt) && detail::end_began(*rt);
}

bool shut_at_end(nb::handle sock) {
    static constinit Key add{"add"};
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (!detail::is_own_thread(rt))
        return false;
    if (!detail::end_began(rt)) {
        call_method(nb::handle(rt.sockets), add, sock);
        // The end may have begun while the socket was being added.
        if (!detail::end_began(rt))
            return false;
    }
    detail::shut_quietly(sock);
    return true;
}

}  // namespace vx
