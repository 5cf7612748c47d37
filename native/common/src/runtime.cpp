// The shared runtime of an interpreter's vexlor modules, and the end of the
// process as they meet it (see vexlor/runtime.hpp).
#include "shared_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vexlor/common.hpp"

namespace vx::detail {
namespace {

constexpr const char* kCapsule = "vexlor.shared_runtime";

using Clock = std::chrono::steady_clock;
// How long the end of the interpreter goes on ending the calls in flight on
// other threads once none of them returns any more, and at the most; how
// often it looks; how long it lets them return by themselves before it
// raises SystemExit in those still running.
constexpr auto kLongestStill = std::chrono::seconds(1);
constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kLook = std::chrono::milliseconds(1);
constexpr auto kRaiseEvery = std::chrono::milliseconds(10);
// A look that had to wait this long for the interpreter found another thread
// running all that time: that counts as the calls moving on, not as still.
constexpr auto kBusyLook = std::chrono::milliseconds(20);
// The interpreter's switch interval meanwhile: many threads ending beside
// busy ones each wait for the interpreter a few times, and by default each
// wait lasts 5 ms.
constexpr double kEndingSwitchSeconds = 1e-4;

// Never set: what `ending` points at before a runtime is known.
constinit const std::atomic<bool> never_ending{false};

// This copy of the toolkit's pointer to the interpreter's shared runtime.
// Never freed: a forgotten one still belongs to its interpreter's hooks.
SharedRuntime* g_runtime = nullptr;

SharedRuntime* runtime_of(PyObject* capsule) {
    return (SharedRuntime*)PyCapsule_GetPointer(capsule, kCapsule);
}

void adopt_runtime(SharedRuntime* rt) {
    g_runtime = rt;
    ending = rt ? &rt->closing : &never_ending;
}

bool is_closer(const SharedRuntime& rt) { return PyThread_get_thread_ident() == rt.closer.load(); }

bool was_ended(const SharedRuntime& rt, unsigned long thread) {
    return std::find(rt.ended.begin(), rt.ended.end(), thread) != rt.ended.end();
}

void note_ended(SharedRuntime& rt, unsigned long thread) {
    if (!was_ended(rt, thread))
        rt.ended.push_back(thread);
}

// Ends our call on the running thread: SystemExit, as it stands.
void raise_ending(SharedRuntime& rt) {
    note_ended(rt, PyThread_get_thread_ident());
    PyErr_SetNone(rt.ending);
}

// sock.shutdown(SHUT_RDWR), as the plain socket does it (a TLS socket's own
// shutdown would also drop its TLS state under the thread reading it): a
// receive waiting on it returns at once. A socket closed meanwhile, or never
// connected, has nothing to shut. Host code runs here only on the thread
// that ends the interpreter, or where our call ends anyway.
void shut_quietly(nb::handle sock) {
    static Stdlib socket_type{"_socket", "socket"};
    static Stdlib shut_both{"socket", "SHUT_RDWR"};
    static constinit Key shutdown{"shutdown"};
    nb::object method = nb::steal(PyObject_GetAttr(socket_type.get().ptr(), shutdown.ptr()));
    PyObject* done = method.is_valid() ? PyObject_CallFunctionObjArgs(method.ptr(), sock.ptr(),
                                                                      shut_both.get().ptr(), nullptr)
                                       : nullptr;
    if (done) {
        Py_DECREF(done);
        return;
    }
    if (!PyErr_ExceptionMatches(PyExc_Exception))
        throw nb::python_error();
    PyErr_Clear();
}

// Shuts the sockets of exchanges under way on threads other than the one
// that ends the interpreter.
void shut_sockets(SharedRuntime& rt) {
    nb::object items = nb::steal(PyObject_CallMethod(rt.sockets, "items", nullptr));
    nb::object pairs = items.is_valid() ? nb::steal(PySequence_List(items.ptr())) : nb::object();
    if (!pairs.is_valid()) {
        PyErr_Clear();
        return;
    }
    const unsigned long closer = rt.closer.load();
    for (nb::handle pair : nb::borrow<nb::list>(pairs)) {
        nb::handle sock = PyTuple_GET_ITEM(pair.ptr(), 0);
        unsigned long owner = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(pair.ptr(), 1));
        PyErr_Clear();
        if (owner != closer)
            shut_quietly(sock);
    }
}

// sys.unraisablehook and threading.excepthook while the interpreter ends:
// the SystemExit we raise in a thread can land in a __del__ or a weakref
// callback, where CPython would report it, threading reports any SystemExit
// but its own class, and host code cut short by it can leave an object whose
// __del__ then fails; those reports, and every report of a thread we ended,
// are ours to drop. Everything else goes on to the hook that was there
// before. Its self is (capsule, previous hook).
// It holds nothing of its own while the previous hook runs, so that the
// interpreter's end may stop the thread there.
PyObject* quiet_report(PyObject* self, PyObject* report) {
    SharedRuntime* rt = runtime_of(PyTuple_GET_ITEM(self, 0));
    if (!rt)
        return nullptr;
    if (was_ended(*rt, PyThread_get_thread_ident()))
        Py_RETURN_NONE;
    PyObject* type = PyObject_GetAttrString(report, "exc_type");
    if (!type)
        return nullptr;
    const bool ours = PyType_Check(type) && PyType_IsSubtype((PyTypeObject*)type, (PyTypeObject*)rt->ending);
    Py_DECREF(type);
    if (ours)
        Py_RETURN_NONE;
    return PyObject_CallOneArg(PyTuple_GET_ITEM(self, 1), report);
}

PyMethodDef quiet_report_def = {"_vexlor_quiet_report", quiet_report, METH_O, nullptr};

nb::object quiet_hook(PyObject* capsule, PyObject* previous) {
    nb::object self = checked(PyTuple_Pack(2, capsule, previous));
    return checked(PyCFunction_New(&quiet_report_def, self.ptr()));
}

void quieten_reports(PyObject* capsule) {
    if (PyObject* previous = PySys_GetObject("unraisablehook")) {  // borrowed
        if (PySys_SetObject("unraisablehook", quiet_hook(capsule, previous).ptr()) != 0)
            rethrow();
    }
    // Threads that threading started exist only once it was imported.
    PyObject* threading = nullptr;
    if (PyDict_GetItemStringRef(PyImport_GetModuleDict(), "threading", &threading) < 0)
        rethrow();
    nb::object module = nb::steal(threading);
    if (!module.is_valid() || module.is_none())
        return;
    nb::object previous = nb::steal(PyObject_GetAttrString(module.ptr(), "excepthook"));
    if (!previous.is_valid())
        rethrow();
    if (PyObject_SetAttrString(module.ptr(), "excepthook", quiet_hook(capsule, previous.ptr()).ptr()) != 0)
        rethrow();
}

// How many calls other threads have in flight.
long flights_of_others(const SharedRuntime& rt, unsigned long closer) {
    long calls = 0;
    for (const auto& [thread, count] : rt.flights)
        if (thread != closer)
            calls += count;
    return calls;
}

// How many of the threads we ended still run: a thread that left our calls
// still clears what its SystemExit holds (frames, and objects of ours in
// them) before threading lets it go. Threads that threading did not start
// are not seen.
long ended_threads_running(const SharedRuntime& rt) {
    if (rt.ended.empty())
        return 0;
    PyObject* threading = nullptr;
    if (PyDict_GetItemStringRef(PyImport_GetModuleDict(), "threading", &threading) <= 0) {
        PyErr_Clear();
        return 0;
    }
    PyObject* active = PyObject_GetAttrString(threading, "_active");
    Py_DECREF(threading);
    long running = 0;
    if (active && PyDict_Check(active)) {
        for (unsigned long thread : rt.ended) {
            PyObject* ident = PyLong_FromUnsignedLong(thread);
            if (ident && PyDict_Contains(active, ident) > 0)
                ++running;
            Py_XDECREF(ident);
        }
    }
    Py_XDECREF(active);
    PyErr_Clear();
    return running;
}

// What the end still waits for: calls in flight on other threads, and the
// threads it ended until they are gone.
long still_ending(const SharedRuntime& rt, unsigned long closer) {
    return flights_of_others(rt, closer) + ended_threads_running(rt);
}

// sys.setswitchinterval(seconds), returning the interval before.
nb::object switch_interval(nb::handle seconds) {
    nb::object sys = checked(PyImport_ImportModule("sys"));
    nb::object before = checked(PyObject_CallMethod(sys.ptr(), "getswitchinterval", nullptr));
    checked(PyObject_CallMethod(sys.ptr(), "setswitchinterval", "O", seconds.ptr()));
    return before;
}

void raise_in_flights(SharedRuntime& rt, unsigned long closer) {
    for (const auto& [thread, calls] : rt.flights) {
        if (thread == closer)
            continue;
        note_ended(rt, thread);
        PyThreadState_SetAsyncExc(thread, rt.ending);
    }
}

// The interpreter begins to end (an exit hook): our calls on other threads
// end from now on; those in flight get a moment to return by themselves and
// then SystemExit, until they are gone or the time is up.
PyObject* on_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    const unsigned long closer = PyThread_get_thread_ident();
    rt->closer.store(closer);
    rt->closing.store(true);
    // An interrupt meanwhile still lets the calls end.
    PyObject* interrupted = nullptr;
    nb::object switch_before;
    try {
        quieten_reports(capsule);
        shut_sockets(*rt);
        if (flights_of_others(*rt, closer) > 0)
            switch_before = switch_interval(nb::float_(kEndingSwitchSeconds));
    } catch (nb::python_error& e) {
        e.restore();
        interrupted = PyErr_GetRaisedException();
    }
    const auto start = Clock::now();
    auto next_raise = start + kRaiseEvery;
    auto still_since = start;
    for (long calls = still_ending(*rt, closer); calls > 0;) {
        const auto now = Clock::now();
        if (now >= still_since + kLongestStill || now >= start + kLongestWait)
            break;
        Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(kLook);
        Py_END_ALLOW_THREADS
        if (Clock::now() >= now + kBusyLook)
            still_since = Clock::now();
        if (Clock::now() >= next_raise) {
            raise_in_flights(*rt, closer);
            next_raise = Clock::now() + kRaiseEvery;
        }
        const long left = still_ending(*rt, closer);
        if (left < calls)
            still_since = Clock::now();
        calls = left;
    }
    if (switch_before.is_valid() && !interrupted) {
        try {
            switch_interval(switch_before);
        } catch (nb::python_error& e) {
            e.restore();
            interrupted = PyErr_GetRaisedException();
        }
    }
    if (interrupted) {
        PyErr_SetRaisedException(interrupted);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// A forked child starts afresh: only the forking thread lives on, as its
// main thread; the calls, the end and the exchanges of the parent are none
// of the child's (shutting a socket it shares would cut the parent's).
PyObject* after_fork_in_child(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    ++rt->epoch;
    rt->flights.clear();
    rt->ended.clear();
    rt->closing.store(false);
    rt->closer.store(0);
    rt->main_thread = PyThread_get_thread_ident();
    nb::object cleared = nb::steal(PyObject_CallMethod(rt->sockets, "clear", nullptr));
    if (!cleared.is_valid())
        return nullptr;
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
    nb::object weak_dict = checked(PyImport_ImportModule("weakref")).attr("WeakKeyDictionary")();
    nb::object ending_type =
        checked(PyErr_NewException("vexlor.ProcessEnding", PyExc_SystemExit, nullptr));
    auto* rt = new SharedRuntime();
    rt->interpreter = PyInterpreterState_Get();
    // Names remembered under another interpreter's runtime, whose generation
    // began earlier, are never taken for this one's.
    rt->generation = (uint64_t)Clock::now().time_since_epoch().count() | 1;
    rt->main_thread = main_thread_ident();
    rt->sockets = weak_dict.release().ptr();
    rt->ending = ending_type.release().ptr();
    nb::object capsule = checked(PyCapsule_New(rt, kCapsule, nullptr));
    register_hooks(capsule);
    if (PyDict_SetItemString(interp_dict, kCapsule, capsule.ptr()) != 0)
        rethrow();
    return rt;
}

auto find_flight(SharedRuntime& rt, unsigned long thread) {
    return std::find_if(rt.flights.begin(), rt.flights.end(), [thread](const auto& f) { return f.first == thread; });
}

}  // namespace

const std::atomic<bool>* ending = &never_ending;

void end_this_call() {
    SharedRuntime* rt = g_runtime;
    if (!rt || !rt->closing.load() || is_closer(*rt))
        return;
    raise_ending(*rt);
    throw nb::python_error();
}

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
        adopt_runtime(rt);
        return *rt;
    }
    adopt_runtime(make_runtime(interp_dict));
    return *g_runtime;
}

void prepare_runtime() { shared_runtime(); }

void forget_runtime() { adopt_runtime(nullptr); }

bool leak_check_asked() {
    const char* asked = std::getenv("VEXLOR_LEAK_CHECK");
    return asked && std::strcmp(asked, "1") == 0;
}

bool InFlight::begin() {
    SharedRuntime* rt = g_runtime;
    if (!rt)
        return true;
    const unsigned long me = PyThread_get_thread_ident();
    if (rt->closing.load(std::memory_order_relaxed) && me != rt->closer.load()) {
        raise_ending(*rt);
        return false;
    }
    if (me == rt->main_thread)
        return true;  // the thread that ends the interpreter waits for no call of its own
    auto found = find_flight(*rt, me);
    if (found != rt->flights.end())
        ++found->second;
    else
        rt->flights.emplace_back(me, 1);
    counted_ = rt;
    thread_ = me;
    epoch_ = rt->epoch;
    return true;
}

InFlight::~InFlight() {
    auto* rt = (SharedRuntime*)counted_;
    if (!rt || rt->epoch != epoch_)
        return;
    auto found = find_flight(*rt, thread_);
    if (found != rt->flights.end() && --found->second == 0)
        rt->flights.erase(found);
}

}  // namespace vx::detail

namespace vx {

bool closing() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    return rt && rt->closing.load(std::memory_order_relaxed);
}

void shut_at_close(nb::handle sock) {
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (rt.closing.load()) {
        // Opened after the end began: only the thread ending the interpreter
        // still exchanges anything.
        if (!detail::is_closer(rt))
            detail::shut_quietly(sock);
        return;
    }
    nb::object owner = checked(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    if (PyObject_SetItem(rt.sockets, sock.ptr(), owner.ptr()) != 0)
        rethrow();
}

NativeCall::NativeCall(const char* callee) {
    if (!in_flight_.begin())
        rethrow();
    check_stack(callee);
}

}  // namespace vx
