// The module this extension defines: the interpreter it belongs to, its
// initialisations, the namespace its calls read and the watcher that lets
// them remember what they read (see vexlor/module.hpp).
#include <cstdlib>
#include <cstring>

#include "vexlor/common.hpp"
#include "shared_runtime.hpp"

namespace vx {
namespace {
// The module this extension defines and its namespace: those of its latest
// successful initialisation, the module held by a strong reference. A
// published function of an earlier one reads its own module's namespace
// instead (see NamespaceScope).
PyObject* g_module = nullptr;
PyObject* g_dict = nullptr;

// The interpreter that loads or loaded the module first; the module refuses
// every other one, since its names and constants are objects of that one.
// Claimed when the first load begins and given up only when it fails.
int64_t g_interpreter = -1;
bool g_loaded = false;

// Called before a watched namespace changes, so that nothing remembered
// outlives its entry unnoticed. Whichever copy of the toolkit registered the
// watcher, the generation bumped is that of the interpreter whose namespace
// changes.
int forget_globals(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    if (detail::SharedRuntime* rt = detail::shared_runtime_if_made())
        ++rt->generation;
    return 0;
}

// The shared runtime's watcher of the modules' namespaces, asked for once
// per interpreter; null when no slot was left.
detail::SharedRuntime* shared_watch() {
    detail::SharedRuntime& rt = detail::shared_runtime();
    if (!rt.watcher_asked) {
        rt.watcher_asked = true;
        rt.watcher = PyDict_AddWatcher(forget_globals);
        if (rt.watcher < 0)
            PyErr_Clear();  // no slot left: names are looked up on every read
    }
    return rt.watcher >= 0 ? &rt : nullptr;
}

// Whether the module's namespace is watched by the shared watcher.
bool g_remember = false;
// Whether g_dict is watched now.
bool g_watched = false;

// The namespace that calls without a scope of their own read, and how many of
// them are under way. It is the latest one, except while calls that began
// before a re-initialisation are still under way: they keep the namespace
// they started with, and calls of the new module get a scope meanwhile.
PyObject* g_plain_dict = nullptr;
Py_ssize_t g_plain_calls = 0;

// Calls under way whose published function belongs to a module other than
// the one plain calls read, or that started while one was under way: while
// there are any, each read asks the call's context which namespace it reads,
// and nothing is remembered.
Py_ssize_t g_scoped_calls = 0;
// The namespace of the published function whose call runs, per context (a
// thread, a greenlet, a task): a contextvars.ContextVar, made once, holding a
// cell that the call empties when it returns, so that a context copied
// during the call (a task, a thread pool's work) keeps nothing of it.
PyObject* g_namespace_var = nullptr;

// Points the remembered reads at the module's current namespace: watched and
// read by every call, it invalidates what was read from another one;
// otherwise nothing is remembered.
void follow_generation() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    const bool current = g_watched && g_scoped_calls == 0 && g_plain_dict == g_dict && rt;
    detail::watch_generation(current ? &rt->generation : nullptr);
}

// Once the last plain call that began before a re-initialisation returns,
// plain calls read the latest namespace again.
void settle_plain() {
    if (g_plain_calls == 0 && g_plain_dict != g_dict) {
        g_plain_dict = g_dict;
        if (detail::SharedRuntime* rt = detail::shared_runtime_if_made())
            ++rt->generation;
    }
    follow_generation();
}

void follow_namespace() {
    g_watched = false;
    follow_generation();
    if (!g_remember || !g_dict)
        return;
    detail::SharedRuntime* rt = shared_watch();
    if (!rt)
        return;
    if (PyDict_Watch(rt->watcher, g_dict) != 0)
        rethrow();
    ++rt->generation;
    g_watched = true;
    follow_generation();
}

PyObject* plain_dict() {
    if (!g_plain_dict)
        raise(PyExc_RuntimeError, "the module was never initialised in this interpreter");
    return g_plain_dict;
}
}  // namespace

namespace detail {

bool leak_check_asked() {
    const char* asked = std::getenv("VEXLOR_LEAK_CHECK");
    return asked && std::strcmp(asked, "1") == 0;
}

PyObject* current_namespace() {
    if (g_scoped_calls == 0)
        return plain_dict();
    PyObject* found = nullptr;
    if (PyContextVar_Get(g_namespace_var, nullptr, &found) < 0)
        rethrow();
    if (!found)
        return plain_dict();
    // The running call's scope holds the cell, and the cell the namespace.
    PyObject* globals = PyCell_GET(found);
    Py_DECREF(found);
    return globals ? globals : plain_dict();
}

bool claim_interpreter(PyObject* m) {
    const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0)
        return false;
    if (g_interpreter < 0)
        g_interpreter = id;
    if (g_interpreter == id)
        return true;
    nb::object name = nb::steal(PyModule_GetNameObject(m));
    if (!name.is_valid())
        return false;
    nb::object message = nb::steal(PyUnicode_FromFormat(
        "module '%U' is already loaded in another interpreter of this process and supports only one",
        name.ptr()));
    if (message.is_valid())
        PyErr_SetImportError(message.ptr(), name.ptr(), nullptr);
    return false;
}

void give_up_claim() {
    if (!g_loaded)
        g_interpreter = -1;
}

ModuleInit::ModuleInit(PyObject* m) : previous_module_(g_module), previous_dict_(g_dict) {
    prepare_runtime();
    if (!g_namespace_var)
        g_namespace_var = checked(PyContextVar_New("vexlor.namespace", nullptr)).release().ptr();
    PyObject* dict = PyModule_GetDict(m);  // borrowed, lives with the module
    g_module = Py_NewRef(m);
    g_dict = dict;
    if (g_plain_calls == 0)
        g_plain_dict = dict;
    follow_namespace();
    // The load binds into its own namespace, also from inside a call of an
    // earlier module object or beside calls still under way on one.
    if (!scope_.enter(dict))
        rethrow();
}

void ModuleInit::commit() {
    committed_ = true;
    g_loaded = true;
}

ModuleInit::~ModuleInit() {
    if (committed_) {
        Py_XDECREF(previous_module_);
        return;
    }
    // A failed first initialisation leaves nothing behind: its functions
    // read its own namespace, whose missing names raise NameError.
    if (!previous_module_) {
        Py_CLEAR(g_module);
        g_dict = nullptr;
        g_watched = false;
        settle_plain();
        return;
    }
    // A failed later one leaves the module's functions reading the namespace
    // of the last one that succeeded.
    Py_XDECREF(g_module);
    g_module = previous_module_;
    g_dict = previous_dict_;
    try {
        follow_namespace();
    } catch (const nb::python_error&) {
        // Only the names stay unremembered; the load's own error is the one reported.
    }
    settle_plain();
}

PyObject* module_namespace() { return g_dict; }

bool NamespaceScope::enter(PyObject* globals) {
    if (globals == g_plain_dict && g_scoped_calls == 0) {
        ++g_plain_calls;
        plain_ = true;
        return true;
    }
    cell_ = PyCell_New(globals);
    if (!cell_)
        return false;
    token_ = PyContextVar_Set(g_namespace_var, cell_);
    if (!token_) {
        Py_CLEAR(cell_);
        return false;
    }
    ++g_scoped_calls;
    follow_generation();
    return true;
}

NamespaceScope::~NamespaceScope() {
    if (plain_) {
        if (--g_plain_calls == 0 && g_plain_dict != g_dict)
            settle_plain();
        return;
    }
    if (!token_)
        return;
    // The call's own outcome, an error included, stays as it is.
    PyObject* pending = PyErr_GetRaisedException();
    PyCell_Set(cell_, nullptr);
    if (PyContextVar_Reset(g_namespace_var, token_) != 0)
        PyErr_Clear();  // the context was swapped under the call; it is gone with it
    PyErr_SetRaisedException(pending);
    Py_DECREF(token_);
    Py_DECREF(cell_);
    --g_scoped_calls;
    settle_plain();
}
}  // namespace detail

void remember_globals() {
    g_remember = true;
    follow_namespace();
}

}  // namespace vx
