// The end of the process as the modules meet it (see vexlor/runtime.hpp):
// the shared runtime of an interpreter, its exit and fork hooks, the sockets
// of exchanges under way and the count of calls in flight.
#include "shared_runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "vexlor/common.hpp"

namespace vx::detail {
namespace {

constexpr const char* kCapsule = "vexlor.shared_runtime";

using Clock = std::chrono::steady_clock;
// The end waits for the calls in flight on the threads it ends until none is
// left, until a second has passed with none returning, or five at the most.
// A thread it ended is not seen going: it looks again this often.
constexpr auto kLongestStill = std::chrono::seconds(1);
constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kLookAgain = std::chrono::milliseconds(20);

constinit const bool never_closing = false;

// The runtime this copy of the toolkit serves. A failed load keeps it: the
// runtime belongs to its interpreter's capsule, and the copy's watcher may
// still serve the modules loaded there. Never freed: its hooks hold it.
SharedRuntime* g_runtime = nullptr;

SharedRuntime* runtime_of(PyObject* capsule) {
    return (SharedRuntime*)PyCapsule_GetPointer(capsule, kCapsule);
}

void adopt_runtime(SharedRuntime* rt) {
    g_runtime = rt;
    closing_flag = &rt->closing;
}

uint64_t this_thread() { return PyThreadState_GetUnchecked()->id; }

// Whether `rt` is the running interpreter's (a copy of the toolkit keeps the
// runtime of an interpreter its first load failed in).
bool of_this_interpreter(const SharedRuntime& rt) {
    return rt.interpreter_id == PyInterpreterState_GetID(PyInterpreterState_Get());
}

// The ids of the interpreter's thread states: the threads alive in it.
std::vector<uint64_t> live_threads(PyInterpreterState* interp) {
    std::vector<uint64_t> ids;
    for (PyThreadState* t = PyInterpreterState_ThreadHead(interp); t; t = PyThreadState_Next(t))
        ids.push_back(PyThreadState_GetID(t));
    return ids;
}

bool holds(const std::vector<uint64_t>& ids, uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Whether the end of the interpreter ends the calls of `thread`.
bool ends_calls_of(const SharedRuntime& rt, uint64_t thread) {
    return rt.closing && thread != rt.closer && thread < rt.first_after_end && of_this_interpreter(rt);
}

// Forgets the calls of threads that are gone (a greenlet left inside a call
// on a thread that ended, the other threads of a forked parent).
void forget_gone_threads(SharedRuntime& rt, const std::vector<uint64_t>& live) {
    std::erase_if(rt.flights, [&](const auto& flight) { return !holds(live, flight.thread); });
    std::erase_if(rt.ended, [&](uint64_t thread) { return !holds(live, thread); });
}

// A call the closer waits for has returned.
void note_move(SharedRuntime& rt) {
    std::lock_guard<std::mutex> lock(rt.mutex);
    ++rt.moves;
    rt.moved.notify_all();
}

// Ends our call on the running thread: SystemExit, as it stands.
void raise_ending(SharedRuntime& rt, uint64_t thread) {
    if (!holds(rt.ended, thread))
        rt.ended.push_back(thread);
    PyErr_SetNone(PyExc_SystemExit);
}

// sock.shutdown(SHUT_RDWR), as the plain socket does it (a TLS socket's own
// shutdown would also drop its TLS state under the thread reading it): a
// receive waiting on it returns at once. A socket closed meanwhile, or never
// connected, has nothing to shut.
void shut_quietly(nb::handle sock) {
    static Stdlib socket_type{"_socket", "socket"};
    static Stdlib shut_both{"socket", "SHUT_RDWR"};
    static constinit Key shutdown{"shutdown"};
    nb::object method = nb::steal(PyObject_GetAttr(socket_type.get().ptr(), shutdown.ptr()));
    if (!method.is_valid())
        return drop_ordinary_error();
    PyObject* args[] = {sock.ptr(), shut_both.get().ptr()};
    PyObject* done = parking_at_exit([&] { return PyObject_Vectorcall(method.ptr(), args, 2, nullptr); });
    if (!done)
        return drop_ordinary_error();
    Py_DECREF(done);
}

// Shuts the sockets of exchanges under way on the threads the end ends.
void shut_sockets(SharedRuntime& rt) {
    nb::object pairs = checked(PySequence_List(checked(PyObject_CallMethod(rt.sockets, "items", nullptr)).ptr()));
    for (nb::handle pair : nb::borrow<nb::list>(pairs)) {
        const uint64_t owner = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(pair.ptr(), 1));
        if (PyErr_Occurred())
            rethrow();
        if (ends_calls_of(rt, owner))
            shut_quietly(PyTuple_GET_ITEM(pair.ptr(), 0));
    }
}

// What the end still waits for: calls in flight on the threads it ends, and
// the threads it ended until they are gone.
long awaited(SharedRuntime& rt) {
    const std::vector<uint64_t> live = live_threads(rt.interpreter);
    if (rt.whole)
        return (long)std::count_if(live.begin(), live.end(), [&](uint64_t thread) { return thread != rt.closer; });
    forget_gone_threads(rt, live);
    long left = (long)rt.ended.size();
    for (const auto& flight : rt.flights)
        if (ends_calls_of(rt, flight.thread))
            left += flight.calls;
    return left;
}

// One bounded wait for what the end ends; the GIL is given up meanwhile,
// and taken back only when a call returned or the time is up.
void wait_for_ended(SharedRuntime& rt) {
    const auto deadline = Clock::now() + kLongestWait;
    auto still_until = Clock::now() + kLongestStill;
    for (long left = awaited(rt); left > 0;) {
        const auto now = Clock::now();
        auto until = std::min(deadline, still_until);
        if (now >= until)
            return;
        if (!rt.ended.empty() || rt.whole)
            until = std::min(until, now + kLookAgain);
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(rt.mutex);
            seen = rt.moves;
        }
        without_gil([&] {
            std::unique_lock<std::mutex> lock(rt.mutex);
            rt.moved.wait_until(lock, until, [&] { return rt.moves != seen; });
        });
        const long now_left = awaited(rt);
        if (now_left < left)
            still_until = Clock::now() + kLongestStill;
        left = now_left;
    }
}

// The end begins: from now on the calls of the threads alive but this one
// end, and those of threads started later run.
void begin_end(SharedRuntime& rt, uint64_t closer) {
    const std::vector<uint64_t> live = live_threads(rt.interpreter);
    forget_gone_threads(rt, live);
    rt.closer = closer;
    rt.first_after_end = live.empty() ? 0 : *std::max_element(live.begin(), live.end()) + 1;
    rt.closing = true;
}

// The interpreter begins to end (an exit hook).
PyObject* on_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    begin_end(*rt, this_thread());
    // An interrupt meanwhile still lets the calls end.
    PyObject* interrupted = nullptr;
    try {
        shut_sockets(*rt);
    } catch (nb::python_error& e) {
        e.restore();
        interrupted = PyErr_GetRaisedException();
    }
    // A subinterpreter that the process's finalization ends: no other
    // thread can run any more.
    if (!Py_IsFinalizing())
        wait_for_ended(*rt);
    if (interrupted) {
        PyErr_SetRaisedException(interrupted);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// The process begins to end (an exit hook of the main interpreter) while a
// subinterpreter serves the modules: the subinterpreter's own exit hooks run
// only once the process finalizes and its threads can no longer run, and it
// can end only as its last thread. So its calls end now, on every thread,
// and the end waits a bounded moment for its threads to be gone.
PyObject* on_main_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    if (rt->closing)
        Py_RETURN_NONE;  // the subinterpreter ended, or ends, by itself
    rt->closer = 0;
    rt->first_after_end = UINT64_MAX;
    rt->whole = rt->closing = true;
    wait_for_ended(*rt);
    Py_RETURN_NONE;
}

// A forked child starts afresh: only the forking thread lives on; the calls,
// the end and the exchanges of the parent are none of the child's (shutting
// a socket it shares would cut the parent's).
PyObject* after_fork_in_child(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    // The parent's closer may have held the lock when the fork happened.
    new (&rt->mutex) std::mutex();
    new (&rt->moved) std::condition_variable();
    forget_gone_threads(*rt, live_threads(rt->interpreter));
    rt->ended.clear();
    rt->closing = rt->whole = false;
    rt->closer = rt->first_after_end = 0;
    nb::object cleared = nb::steal(PyObject_CallMethod(rt->sockets, "clear", nullptr));
    if (!cleared.is_valid())
        return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef on_exit_def = {"_vexlor_on_exit", on_exit, METH_NOARGS, nullptr};
PyMethodDef after_fork_def = {"_vexlor_after_fork_in_child", after_fork_in_child, METH_NOARGS, nullptr};
PyMethodDef on_main_exit_def = {"_vexlor_on_main_exit", on_main_exit, METH_NOARGS, nullptr};

void register_at_exit(PyMethodDef* def, PyObject* capsule) {
    nb::object hook = checked(PyCFunction_New(def, capsule));
    nb::object atexit = checked(PyImport_ImportModule("atexit"));
    checked(PyObject_CallMethod(atexit.ptr(), "register", "O", hook.ptr()));
}

// Registers on_main_exit for `rt` among the main interpreter's exit hooks,
// on a thread state of the main interpreter for the time of it (the
// subinterpreters the modules load in share its GIL).
void register_in_main(SharedRuntime* rt) {
    PyThreadState* own = PyThreadState_Get();
    PyThreadState* main = PyThreadState_New(PyInterpreterState_Main());
    if (!main)
        raise(PyExc_MemoryError, "no thread state for the main interpreter");
    PyThreadState_Swap(main);
    try {
        nb::object capsule = checked(PyCapsule_New(rt, kCapsule, nullptr));
        register_at_exit(&on_main_exit_def, capsule.ptr());
    } catch (nb::python_error&) {
        // Without the hook the subinterpreter ends as plain code would.
    }
    PyThreadState_Clear(main);
    PyThreadState_Swap(own);
    PyThreadState_Delete(main);
}

void register_hooks(nb::handle capsule) {
    register_at_exit(&on_exit_def, capsule.ptr());

    nb::object fork_hook = checked(PyCFunction_New(&after_fork_def, capsule.ptr()));
    nb::object os = checked(PyImport_ImportModule("os"));
    nb::object register_at_fork = checked(PyObject_GetAttrString(os.ptr(), "register_at_fork"));
    nb::object kwargs = checked(Py_BuildValue("{s:O}", "after_in_child", fork_hook.ptr()));
    nb::object no_args = checked(PyTuple_New(0));
    checked(PyObject_Call(register_at_fork.ptr(), no_args.ptr(), kwargs.ptr()));
}

// Whether the end of the interpreter has begun on this thread: threading
// marks the main thread done before the exit hooks run, and an exit hook
// registered from inside one is never called.
bool ending_here() {
    nb::object threading = checked(PyImport_ImportModule("threading"));
    nb::object main = checked(PyObject_CallMethod(threading.ptr(), "main_thread", nullptr));
    nb::object ident = checked(PyObject_GetAttrString(main.ptr(), "ident"));
    if (!PyLong_Check(ident.ptr()) || PyLong_AsUnsignedLong(ident.ptr()) != PyThread_get_thread_ident()) {
        PyErr_Clear();
        return false;
    }
    return !truth(checked(PyObject_CallMethod(main.ptr(), "is_alive", nullptr)));
}

SharedRuntime* make_runtime(PyObject* interp_dict) {
    nb::object weak_dict = checked(PyImport_ImportModule("weakref")).attr("WeakKeyDictionary")();
    auto* rt = new SharedRuntime();
    rt->interpreter = PyInterpreterState_Get();
    rt->interpreter_id = PyInterpreterState_GetID(rt->interpreter);
    // Names remembered under another interpreter's runtime, whose generation
    // began earlier, are never taken for this one's.
    rt->generation = (uint64_t)Clock::now().time_since_epoch().count() | 1;
    rt->sockets = weak_dict.release().ptr();
    nb::object capsule = checked(PyCapsule_New(rt, kCapsule, nullptr));
    register_hooks(capsule);
    if (rt->interpreter != PyInterpreterState_Main())
        register_in_main(rt);
    // A module first loaded by an exit hook takes part in the end under way.
    if (ending_here())
        begin_end(*rt, this_thread());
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

auto find_flight(SharedRuntime& rt, uint64_t thread) {
    return std::find_if(rt.flights.begin(), rt.flights.end(), [thread](const auto& f) { return f.thread == thread; });
}

// Whether the running thread is inside a callback that runs to its end.
bool running_on(SharedRuntime& rt, uint64_t thread) {
    auto found = find_flight(rt, thread);
    return found != rt.flights.end() && found->running_on > 0;
}

}  // namespace

const bool* closing_flag = &never_closing;

void end_this_call() {
    SharedRuntime* rt = g_runtime;
    if (!rt || !rt->closing)
        return;
    const uint64_t me = this_thread();
    if (!ends_calls_of(*rt, me) || running_on(*rt, me))
        return;
    raise_ending(*rt, me);
    throw nb::python_error();
}

void park_for_good() {
    for (;;)
        pause();
}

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
    adopt_runtime(rt);
    return *rt;
}

void prepare_runtime() { shared_runtime(); }

bool outlived_interpreter(const char* module) {
    // After the interpreter this copy served was finalized, one may be made
    // again in its place (an embedding program): the objects the module made
    // belonged to the old one.
    SharedRuntime* rt = g_runtime;
    if (!rt || !rt->closing || !of_this_interpreter(*rt))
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

bool InFlight::begin(AtEnd at_end) {
    SharedRuntime* rt = g_runtime;
    if (!rt)
        return true;
    const uint64_t me = this_thread();
    const bool runs_on = at_end == AtEnd::run_on;
    if (!runs_on && rt->closing && ends_calls_of(*rt, me)) {
        raise_ending(*rt, me);
        return false;
    }
    auto found = find_flight(*rt, me);
    if (found != rt->flights.end()) {
        ++found->calls;
        found->running_on += runs_on;
    } else {
        rt->flights.push_back({me, 1, runs_on});
    }
    runtime_ = rt;
    thread_ = me;
    runs_on_ = runs_on;
    return true;
}

InFlight::~InFlight() {
    auto* rt = (SharedRuntime*)runtime_;
    if (!rt)
        return;
    auto found = find_flight(*rt, thread_);
    if (found == rt->flights.end())
        return;  // counted in a forked parent
    found->running_on -= runs_on_;
    if (--found->calls == 0)
        rt->flights.erase(found);
    if (rt->closing)
        note_move(*rt);
}

}  // namespace vx::detail

namespace vx {

bool ending_this_thread() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    return rt && detail::ends_calls_of(*rt, detail::this_thread());
}

bool shut_at_close(nb::handle sock) {
    detail::SharedRuntime& rt = detail::shared_runtime();
    const uint64_t me = detail::this_thread();
    if (detail::ends_calls_of(rt, me)) {
        detail::shut_quietly(sock);
        return true;
    }
    nb::object owner = checked(PyLong_FromUnsignedLongLong(me));
    // The weak dict's own code runs here, and may give the GIL up.
    if (parking_at_exit([&] { return PyObject_SetItem(rt.sockets, sock.ptr(), owner.ptr()); }) != 0)
        rethrow();
    return false;
}

}  // namespace vx
