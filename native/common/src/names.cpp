#include <memory>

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

// The interpreter that initialised the module first; the module refuses
// every other one, since its names and constants are objects of that one.
int64_t g_interpreter = -1;

[[noreturn]] void raise_name_error(nb::handle name) {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    rethrow();
}

constexpr uint64_t kNeverWatched = 0;

// Called before a watched namespace changes, so that nothing remembered
// outlives its entry unnoticed.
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
// thread, a greenlet, a task): a contextvars.ContextVar, made once.
PyObject* g_namespace_var = nullptr;

// Points the remembered reads at the module's current namespace: watched and
// read by every call, it invalidates what was read from another one;
// otherwise nothing is remembered.
void follow_generation() {
    detail::SharedRuntime* rt = detail::shared_runtime_if_made();
    detail::globals_generation =
        g_watched && g_scoped_calls == 0 && g_plain_dict == g_dict && rt ? &rt->generation : &kNeverWatched;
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

// The namespace the running call reads.
PyObject* current_dict() {
    if (g_scoped_calls == 0)
        return plain_dict();
    PyObject* found = nullptr;
    if (PyContextVar_Get(g_namespace_var, nullptr, &found) < 0)
        rethrow();
    if (!found)
        return plain_dict();
    // The context and the running function both hold the namespace.
    Py_DECREF(found);
    return found;
}
}  // namespace

namespace detail {
const uint64_t* globals_generation = &kNeverWatched;

bool claim_interpreter(PyObject* m) {
    const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0)
        return false;
    // Claimed only by a load that succeeds (ModuleInit::commit).
    if (g_interpreter < 0 || g_interpreter == id)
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
    g_interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
}

ModuleInit::~ModuleInit() {
    if (committed_) {
        Py_XDECREF(previous_module_);
        return;
    }
    // A failed first initialisation claims nothing: its functions read its
    // own namespace, whose missing names raise NameError, and another
    // interpreter may still load the module.
    if (!previous_module_) {
        if (g_interpreter < 0) {
            Py_CLEAR(g_module);
            g_dict = nullptr;
            g_watched = false;
            settle_plain();
            forget_runtime();
            follow_generation();
        }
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
        PyErr_Clear();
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
    token_ = PyContextVar_Set(g_namespace_var, globals);
    if (!token_)
        return false;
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
    if (PyContextVar_Reset(g_namespace_var, token_) != 0)
        PyErr_Clear();  // the context was swapped under the call; it is gone with it
    PyErr_SetRaisedException(pending);
    Py_DECREF(token_);
    --g_scoped_calls;
    settle_plain();
}
}  // namespace detail

nb::handle Key::make() const {
    PyObject* s = PyUnicode_InternFromString(utf8_);
    if (!s)
        rethrow();
    if (obj_)  // made meanwhile by a call that this one interrupted
        Py_DECREF(s);
    else
        obj_ = s;
    return obj_;
}

void remember_globals() {
    g_remember = true;
    follow_namespace();
}

PyObject* Global::look_up(uint64_t now) const {
    PyObject* v = PyDict_GetItemWithError(current_dict(), name_.ptr());  // borrowed
    if (!v) {
        if (PyErr_Occurred())
            rethrow();
        raise_name_error(name_);
    }
    if (now == 0)
        return v;
    // The entry read now is kept before the one it replaces is let go, whose
    // release may run host code.
    PyObject* previous = value_;
    value_ = Py_NewRef(v);
    seen_ = now;
    Py_XDECREF(previous);
    return v;
}

nb::object global(const Key& name) {
    PyObject* v = nullptr;
    int found = PyDict_GetItemRef(current_dict(), name.ptr(), &v);
    if (found > 0)
        return nb::steal(v);
    if (found < 0)
        rethrow();
    raise_name_error(name);
}

void set_global(const Key& name, nb::handle value) {
    if (PyDict_SetItem(current_dict(), name.ptr(), value.ptr()) != 0)
        rethrow();
}

nb::object vectorcall(nb::handle fn, PyObject* const* args, size_t nargs, PyObject* kwnames) {
    return checked(PyObject_Vectorcall(fn.ptr(), args, nargs, kwnames));
}

namespace {

// The arguments of one call in vectorcall form: `first` (the method's self,
// or a free slot for PY_VECTORCALL_ARGUMENTS_OFFSET), the positional values,
// then the keyword values, which `kwnames` names.
class Arguments {
  public:
    Arguments(PyObject* first, std::initializer_list<nb::handle> positional,
              std::initializer_list<Keyword> keywords) {
        const size_t n = 1 + positional.size() + keywords.size();
        if (n > kSmall) {
            big_.reset(new PyObject*[n]);
            argv_ = big_.get();
        }
        size_t i = 0;
        argv_[i++] = first;
        for (nb::handle h : positional)
            argv_[i++] = h.ptr();
        if (keywords.size() == 0)
            return;
        kwnames_ = checked(PyTuple_New((Py_ssize_t)keywords.size()));
        Py_ssize_t k = 0;
        for (const Keyword& kw : keywords) {
            PyTuple_SET_ITEM(kwnames_.ptr(), k++, nb::handle(kw.name).inc_ref().ptr());
            argv_[i++] = kw.value.ptr();
        }
    }

    PyObject** argv() { return argv_; }
    PyObject* kwnames() const { return kwnames_.ptr(); }

  private:
    static constexpr size_t kSmall = 10;
    PyObject* small_[kSmall];
    std::unique_ptr<PyObject*[]> big_;
    PyObject** argv_ = small_;
    nb::object kwnames_;
};

}  // namespace

nb::object call(nb::handle fn, std::initializer_list<nb::handle> positional,
                std::initializer_list<Keyword> keywords) {
    Arguments a(nullptr, positional, keywords);
    return checked(PyObject_Vectorcall(fn.ptr(), a.argv() + 1,
                                       positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, a.kwnames()));
}

nb::object call_method(nb::handle obj, const Key& name, std::initializer_list<nb::handle> positional,
                       std::initializer_list<Keyword> keywords) {
    Arguments a(obj.ptr(), positional, keywords);
    return checked(PyObject_VectorcallMethod(name.ptr(), a.argv(), 1 + positional.size(), a.kwnames()));
}

nb::object call_method_array(const Key& name, PyObject* const* self_and_args, size_t count) {
    return checked(PyObject_VectorcallMethod(name.ptr(), self_and_args, count, nullptr));
}

namespace detail {

bool truth_of(nb::handle value) { return truth(value); }

void adopt(PyObject*& own, KeywordNames& names, nb::handle function, const Parameter* params, size_t count) {
    Py_XDECREF(own);
    own = function.inc_ref().ptr();
    Py_CLEAR(names.tuple);
    names.count = 0;
    for (size_t i = 0; i < count; ++i)
        names.count += params[i].keyword_only;
    if (!names.count)
        return;
    names.tuple = PyTuple_New((Py_ssize_t)names.count);
    if (!names.tuple)
        rethrow();
    Py_ssize_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!params[i].keyword_only)
            continue;
        PyObject* s = PyUnicode_InternFromString(params[i].name);
        if (!s)
            rethrow();
        PyTuple_SET_ITEM(names.tuple, k++, s);
    }
}

}  // namespace detail

nb::object import_module(const char* dotted) { return checked(PyImport_ImportModule(dotted)); }

nb::object bind_module(const Global& local, const char* dotted) {
    nb::object m = import_module(dotted);
    set_global(local.name(), m);
    return m;
}

namespace {
// Fails as "from dotted import name" does: only a missing name (an
// AttributeError) becomes ImportError; any other error raised while the name
// is read, an interrupt included, is the importer's as it stands.
nb::object import_name(const char* dotted, const char* name) {
    nb::object m = import_module(dotted);
    PyObject* v = nullptr;
    const int found = PyObject_GetOptionalAttrString(m.ptr(), name, &v);
    if (found < 0)
        rethrow();
    if (found == 0)
        raise_format(PyExc_ImportError, "cannot import name '%.200s' from '%.200s'", name, dotted);
    return nb::steal(v);
}
}  // namespace

nb::object bind_name(const Global& local, const char* dotted, const char* name) {
    nb::object obj = import_name(dotted, name);
    set_global(local.name(), obj);
    return obj;
}

nb::object bind_value(const Global& local, nb::handle value) {
    set_global(local.name(), value);
    return nb::borrow(value);
}

nb::handle Stdlib::load() const {
    nb::object v = import_name(module_, name_);
    if (!obj_)
        obj_ = v.release().ptr();
    return obj_;
}

nb::object builtin(const char* name) { return import_name("builtins", name); }

}  // namespace vx
