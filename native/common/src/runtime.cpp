// The end of the process as the modules meet it (see vexlor/runtime.hpp):
// the shared runtime of an interpreter, its exit and fork hooks, and our own
// threads.
#include "shared_runtime.hpp"

#include <algorithm>
#include <chrono>

#include "vexlor/common.hpp"

namespace vx::detail {
namespace {

constexpr const char* kCapsule = "vexlor.shared_runtime";

using Clock = std::chrono::steady_clock;
// The end of a subinterpreter waits for our own threads until their work's
// own bound has passed, and this much longer: their deadlines are set as
// their work begins, a moment after they were started.
constexpr auto kGrace = std::chrono::seconds(1);
// How often that wait looks whether a thread has finished.
constexpr double kWatchSeconds = 0.01;
// The longest bound a thread's work may claim (a host may set any number).
constexpr double kLongestSeconds = 1e7;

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

// Whether a thread of the interpreter runs threading's own _shutdown: its
// frames (sys._current_frames()) hold one whose globals are threading's.
bool threading_shutdown_running(nb::handle threading) {
    static Stdlib current_frames{"sys", "_current_frames"};
    static constinit Key enumerate{"enumerate"}, ident{"ident"}, get{"get"}, f_globals{"f_globals"},
        f_code{"f_code"}, co_name{"co_name"}, f_back{"f_back"}, shutdown{"_shutdown"};
    PyObject* threading_globals = PyModule_GetDict(threading.ptr());  // borrowed, lives with the module
    nb::object frames = call(current_frames.get(), {});
    // Only the frames of this interpreter's threads are read.
    for (nb::handle thread : to_list(call_method(threading, enumerate))) {
        nb::object frame = call_method(frames, get, thread.attr(ident.get()));
        for (; !frame.is_none(); frame = frame.attr(f_back.get())) {
            if (frame.attr(f_globals.get()).ptr() == threading_globals &&
                str_equal(frame.attr(f_code.get()).attr(co_name.get()), shutdown))
                return true;
        }
    }
    return false;
}

bool shutting_down(nb::handle threading) {
    static constinit Key shutting_down{"_SHUTTING_DOWN"};
    return truth(nb::getattr(threading, shutting_down.get(), Py_False));
}

// Whether threading's shutdown flag, set now, may be a parent's (see
// SharedRuntime). Only the main interpreter's _shutdown marks its main thread
// done, which tells the child's own shutdown apart: a subinterpreter's flag
// (its id is not 0) is taken as its own.
bool flag_may_be_inherited(int64_t interpreter_id) {
    return interpreter_id == 0 && shutting_down(import_module("threading"));
}

// Whether the program has ended. CPython waits for the program's non-daemon
// threads in threading._shutdown, which it calls before the exit hooks and
// which marks the main thread done before it waits (so the main thread's
// end tells nothing). The program has ended once _shutdown has begun
// (threading._SHUTTING_DOWN) and no thread runs it any more: from then on
// only exit hooks, the threads they start and daemon threads run.
// Where the flag may be a parent's (a child forked with it set), the child's
// own _shutdown has run once it marked the child's main thread (the one that
// forked) done. A child forked by the main thread during its parent's end goes
// on with that end, whose _shutdown marked the main thread done before.
bool program_ended(const SharedRuntime& rt) {
    static Stdlib main_thread{"threading", "main_thread"};
    static constinit Key is_alive{"is_alive"};
    nb::object threading = import_module("threading");
    if (!shutting_down(threading))
        return false;
    if (rt.shutdown_flag_inherited && truth(call_method(call(main_thread.get(), {}), is_alive)))
        return false;
    return !threading_shutdown_running(threading);
}

// Whether the end has begun: our exit hook ran, or the program has ended
// (the exit hooks that run before ours; a module first loaded by an exit
// hook, whose own hook never runs; a multiprocessing child, which clears
// the exit hooks it inherited).
bool end_began(const SharedRuntime& rt) {
    return rt.exit_hook_ran || program_ended(rt);
}

// Whether `list` holds `item` itself.
bool holds(nb::handle list, nb::handle item) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i)
        if (PyList_GET_ITEM(list.ptr(), i) == item.ptr())
            return true;
    return false;
}

// Takes `gone` (a list of our threads) out of our threads. Runs no host code
// until the list holds the others: it is rewritten from what it holds then.
void forget(SharedRuntime& rt, const nb::list& gone) {
    nb::list kept;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rt.threads); ++i) {
        nb::handle thread = PyList_GET_ITEM(rt.threads, i);
        if (!holds(gone, thread) && PyList_Append(kept.ptr(), thread.ptr()) != 0)
            rethrow();
    }
    // The threads it drops are released once it holds the kept ones.
    if (PyList_SetSlice(rt.threads, 0, PY_SSIZE_T_MAX, kept.ptr()) != 0)
        rethrow();
}

// Forgets our threads that have finished. threading.enumerate() lists a
// thread from the moment its start begins until its work is done, and its
// ident is set in between: one that had an ident before the threads were
// listed, and is not listed, has finished. (One that another thread is
// starting meanwhile is not alive yet, and must not be taken for finished.)
// What is asked runs host code, during which another thread may start one of
// ours: only the ones found finished are taken out.
void forget_finished(SharedRuntime& rt) {
    static Stdlib enumerate{"threading", "enumerate"};
    static constinit Key ident{"ident"};
    nb::list started;
    for (nb::handle thread : to_list(nb::borrow(rt.threads)))
        if (!thread.attr(ident.get()).is_none())
            started.append(thread);
    if (PyList_GET_SIZE(started.ptr()) == 0)
        return;
    nb::list running = to_list(call(enumerate.get(), {}));
    nb::list finished;
    for (nb::handle thread : started)
        if (!holds(running, thread))
            finished.append(thread);
    if (PyList_GET_SIZE(finished.ptr()) > 0)
        forget(rt, finished);
}

// Waits for our threads until the bound of their work has passed (see
// start_own_thread), each one's exchange running on as it would without us.
// Each is watched rather than joined: join asks threading for the current
// thread, which makes a stand-in for a thread it does not know (one that
// destroys a subinterpreter it did not start), and the stand-in's finalizer
// fails once the subinterpreter's modules are cleared.
void wait_for_own_threads(const SharedRuntime& rt) {
    static constinit Key is_alive{"is_alive"};
    static Stdlib sleep{"time", "sleep"};
    const auto until = Clock::time_point(Clock::duration(rt.threads_done_by)) + kGrace;
    for (nb::handle thread : to_list(nb::borrow(rt.threads))) {
        while (truth(call_method(thread, is_alive))) {
            const double left = std::chrono::duration<double>(until - Clock::now()).count();
            if (left <= 0)
                return;
            call(sleep.get(), {nb::float_(std::min(left, kWatchSeconds))});
        }
    }
}

// Our exit hook, which runs once the program has ended: from then on no
// thread of ours is started. Those started before run on through the exit
// hooks, whatever their order, as any daemon thread does: a hook of the
// program that waits for one sees it through. The end of the main
// interpreter waits for none of them, as CPython waits for no daemon thread;
// a subinterpreter's end waits for them within their bound, since CPython
// aborts the process when a thread of a subinterpreter outlives it. A
// subinterpreter left for the end of the process ends once no thread but
// the one ending it may run (CPython ends, or we park, every other that
// asks for the GIL): its reports can neither finish nor log, and nothing
// waits for them. An error meanwhile ends that wait, quietly: an exit hook
// of ours reports nothing.
PyObject* on_exit(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    rt->exit_hook_ran = true;
    if (rt->interpreter_id == 0 || Py_IsFinalizing())
        Py_RETURN_NONE;
    try {
        wait_for_own_threads(*rt);
    } catch (nb::python_error&) {
        // The wait ends here, quietly.
    }
    Py_RETURN_NONE;
}

// A forked child starts afresh: the parent's threads are none of the
// child's. It is a program of its own, whose end has not begun because its
// parent's had.
PyObject* after_fork_in_child(PyObject* capsule, PyObject*) {
    SharedRuntime* rt = runtime_of(capsule);
    if (!rt)
        return nullptr;
    rt->exit_hook_ran = false;
    rt->threads_done_by = 0;
    try {
        rt->shutdown_flag_inherited = flag_may_be_inherited(rt->interpreter_id);
        if (PyList_SetSlice(rt->threads, 0, PY_SSIZE_T_MAX, nullptr) != 0)
            rethrow();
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
    nb::object threads = checked(PyList_New(0));
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    const int64_t interpreter_id = PyInterpreterState_GetID(interpreter);
    const bool inherited = flag_may_be_inherited(interpreter_id);
    auto* rt = new SharedRuntime();
    rt->interpreter = interpreter;
    rt->interpreter_id = interpreter_id;
    rt->shutdown_flag_inherited = inherited;
    // Names remembered under another interpreter's runtime, whose generation
    // began earlier, are never taken for this one's.
    rt->generation = (uint64_t)Clock::now().time_since_epoch().count() | 1;
    rt->threads = threads.release().ptr();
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
    // again in its place (an embedding program), with the same id but without
    // the old one's runtime: the objects the module made belonged to the old
    // one. Whether the old one's exit hook ran tells nothing: a module first
    // loaded by an exit hook registers one that never runs.
    SharedRuntime* rt = g_runtime;
    if (!rt || !of_this_interpreter(*rt))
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

bool start_own_thread(nb::handle thread, double seconds) {
    static constinit Key start{"start"};
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (detail::end_began(rt))
        return false;
    detail::forget_finished(rt);
    // A bound that is no number counts as none.
    seconds = seconds > 0 ? std::min(seconds, detail::kLongestSeconds) : 0;
    const auto done_by = (detail::Clock::now() + std::chrono::duration_cast<detail::Clock::duration>(
                                                      std::chrono::duration<double>(seconds)))
                             .time_since_epoch()
                             .count();
    rt.threads_done_by = std::max(rt.threads_done_by, (int64_t)done_by);
    // Known as ours before it runs: a subinterpreter's end waits for it from
    // its first step.
    if (PyList_Append(rt.threads, thread.ptr()) != 0)
        rethrow();
    try {
        call_method(thread, start);
    } catch (nb::python_error&) {
        // One that never started is none of ours.
        nb::list never_started;
        never_started.append(thread);
        detail::forget(rt, never_started);
        throw;
    }
    return true;
}

}  // namespace vx
