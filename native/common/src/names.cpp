// Names of a module: constant strs, module globals read at call time, calls
// of host code, and the bindings made at load.
#include <memory>

#include "vexlor/common.hpp"

namespace vx {
namespace {
[[noreturn]] void raise_name_error(nb::handle name) {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    rethrow();
}

constexpr uint64_t kNeverWatched = 0;
}  // namespace

namespace detail {
const uint64_t* globals_generation = &kNeverWatched;

void watch_generation(const uint64_t* generation) {
    globals_generation = generation ? generation : &kNeverWatched;
}
}  // namespace detail

nb::handle Key::make() const {
    obj_ = PyUnicode_InternFromString(utf8_);
    if (!obj_)
        rethrow();
    return obj_;
}

PyObject* Global::look_up(uint64_t now) const {
    PyObject* v = PyDict_GetItemWithError(detail::current_namespace(), name_.ptr());  // borrowed
    if (!v) {
        if (PyErr_Occurred())
            rethrow();
        raise_name_error(name_);
    }
    if (now == 0)
        return v;
    // The entry read now is kept before the one it replaces is let go, whose
    // release may run host code. That code may rebind the name and read it
    // again, letting `v` go in turn: what is returned is what is held then.
    PyObject* previous = value_;
    value_ = Py_NewRef(v);
    seen_ = now;
    Py_XDECREF(previous);
    return value_;
}

nb::object global(const Key& name) {
    PyObject* v = nullptr;
    int found = PyDict_GetItemRef(detail::current_namespace(), name.ptr(), &v);
    if (found > 0)
        return nb::steal(v);
    if (found < 0)
        rethrow();
    raise_name_error(name);
}

void set_global(const Key& name, nb::handle value) {
    if (PyDict_SetItem(detail::current_namespace(), name.ptr(), value.ptr()) != 0)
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
    return vectorcall(fn, a.argv() + 1, positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, a.kwnames());
}

nb::object call_with(nb::handle fn, nb::handle args, nb::handle kwargs) {
    return checked(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
}

nb::object call_method(nb::handle obj, const Key& name, std::initializer_list<nb::handle> positional,
                       std::initializer_list<Keyword> keywords) {
    Arguments a(obj.ptr(), positional, keywords);
    return call_method_array(name, a.argv(), 1 + positional.size(), a.kwnames());
}

nb::object call_method_array(const Key& name, PyObject* const* self_and_args, size_t count, PyObject* kwnames) {
    return checked(PyObject_VectorcallMethod(name.ptr(), self_and_args, count, kwnames));
}

namespace detail {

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
