// Names of a module: constant strs made once, module globals read at call
// time, and operations called by name.
//
// Every module works on host objects through nanobind handles. Names bound at
// load live in the module's own namespace and are read from it at call time,
// the way Python code reads its globals, so a host or a test that replaces a
// module attribute is seen by the next call. Each extension links its own
// copy of this toolkit, so "the module" is always the extension being built.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vexlor/function.hpp"
#include "vexlor/values.hpp"

namespace nb = nanobind;

namespace vx {

// A str made once, when first used, and kept for the life of the process:
// dict keys, codes, message texts and other constant words. Interned, so a
// dict lookup with it compares by identity before comparing text.
class Key {
  public:
    constexpr explicit Key(const char* utf8) : utf8_(utf8) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    nb::handle get() const { return obj_ ? nb::handle(obj_) : make(); }
    operator nb::handle() const { return get(); }
    PyObject* ptr() const { return get().ptr(); }
    const char* utf8() const { return utf8_; }

  private:
    nb::handle make() const;
    const char* utf8_;
    mutable PyObject* obj_ = nullptr;
};

}  // namespace vx

// A vx::Key passed to nanobind's templated API (list.append, set.add,
// obj[key] = ...) is the str it stands for.
namespace nanobind::detail {
template <>
struct type_caster<vx::Key> {
    static constexpr auto Name = const_name("str");
    template <typename T>
    using Cast = const vx::Key&;
    static handle from_cpp(const vx::Key& key, rv_policy, cleanup_list*) noexcept {
        try {
            return key.get().inc_ref();
        } catch (python_error& e) {
            e.restore();
            return handle();
        }
    }
};
}  // namespace nanobind::detail

namespace vx {

namespace detail {
// The generation of the watched namespaces: bumped before every change of
// one, and whenever the module's namespace is another one. Points at a zero
// while the module's namespace is not watched, and then nothing is
// remembered.
extern const uint64_t* globals_generation;
// Points globals_generation at `generation`, or at a zero when null.
void watch_generation(const uint64_t* generation);
}  // namespace detail

// The module global `name`, raising NameError like Python when it is missing.
nb::object global(const Key& name);
void set_global(const Key& name, nb::handle value);

// fn(*positional, **keywords) through the vectorcall protocol: `args` holds
// the positional values followed by the keyword values, `kwnames` (a tuple of
// str, or null) names the trailing keyword values.
nb::object vectorcall(nb::handle fn, PyObject* const* args, size_t nargs, PyObject* kwnames = nullptr);

// One keyword argument of a call: call(fn, {a, b}, {{k_limit, limit}}).
struct Keyword {
    const Key& name;
    nb::handle value;
};
nb::object call(nb::handle fn, std::initializer_list<nb::handle> positional,
                std::initializer_list<Keyword> keywords = {});

// fn(*args, **kwargs) with a tuple and a dict (or null) as they came.
nb::object call_with(nb::handle fn, nb::handle args, nb::handle kwargs);

// obj.name(*args, **keywords), the method found without making a bound
// method; `kwnames` names the trailing keyword values.
nb::object call_method_array(const Key& name, PyObject* const* self_and_args, size_t count,
                             PyObject* kwnames = nullptr);
template <typename... A>
nb::object call_method(nb::handle obj, const Key& name, const A&... args) {
    PyObject* argv[] = {obj.ptr(), nb::handle(args).ptr()...};
    return call_method_array(name, argv, 1 + sizeof...(A));
}
// obj.name(*positional, **keywords): call_method(path, mkdir, {}, {{parents, Py_True}}).
nb::object call_method(nb::handle obj, const Key& name, std::initializer_list<nb::handle> positional,
                       std::initializer_list<Keyword> keywords);

// A module global that the code reads when it uses it: a bound host module,
// class or function, a module table or constant. Calling it calls whatever
// the module holds under that name at that moment.
class Global {
  public:
    constexpr explicit Global(const char* name) : name_(name) {}
    nb::object get() const { return nb::borrow(peek()); }
    const Key& name() const { return name_; }

    // The object the name holds now, borrowed: compare it, or take a
    // reference before any host code runs.
    PyObject* peek() const {
        const uint64_t now = *detail::globals_generation;
        if (seen_ == now && now != 0)
            return value_;
        return look_up(now);
    }

    template <typename... A>
    nb::object operator()(const A&... args) const {
        PyObject* argv[] = {nullptr, nb::handle(args).ptr()...};
        return vectorcall(get(), argv + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET);
    }

  private:
    PyObject* look_up(uint64_t now) const;
    Key name_;
    mutable uint64_t seen_ = 0;
    mutable PyObject* value_ = nullptr;  // strong; current while seen_ is the generation
};

namespace detail {

// Keyword-only parameter names of an operation, taken from its registration.
struct KeywordNames {
    PyObject* tuple = nullptr;  // str tuple, or null when there are none
    size_t count = 0;
};

template <typename T>
nb::object to_object(const T& value) {
    if constexpr (std::is_same_v<T, bool>)
        return nb::borrow(value ? Py_True : Py_False);
    else if constexpr (std::is_integral_v<T>)
        return nb::steal(PyLong_FromLongLong((long long)value));
    else
        return nb::borrow(nb::handle(value));
}

void adopt(PyObject*& own, KeywordNames& names, nb::handle function, const Parameter* params, size_t count);

template <typename E>
constexpr bool is_kw_only = std::is_same_v<std::decay_t<E>, nb::kw_only>;
template <typename E>
constexpr bool is_arg = nb::detail::arg_traits<std::decay_t<E>>::is_arg;
template <typename E>
constexpr bool is_doc = std::is_same_v<std::decay_t<E>, const char*> ||
                        (std::is_array_v<E> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<E>>, char>);

template <typename E>
void collect(const E& extra, bool& after_marker, Parameter* params, size_t& count, const char*& doc) {
    if constexpr (is_kw_only<E>) {
        after_marker = true;
    } else if constexpr (is_arg<E>) {
        nb::handle fallback;
        if constexpr (nb::detail::arg_traits<std::decay_t<E>>::has_default)
            fallback = extra.value;
        params[count++] = Parameter{extra.name_, after_marker, fallback};
    } else if constexpr (is_doc<E>) {
        doc = extra;
    }
}

}  // namespace detail

// An operation of the module, called by name. The call reads the module
// global; while it is still the function the module registered, the C++
// function runs directly, and once a host or a test has replaced it, the
// replacement is called through Python with the operation's own parameter
// kinds (keyword-only parameters by keyword). Results are objects; an
// operation whose C++ result is bool or void keeps that (a replacement's
// result is then read with Python's truth test, or ignored).
template <auto Fn>
class Op;

template <typename R, typename... P, R (*Fn)(P...)>
class Op<Fn> {
  public:
    using result_type =
        std::conditional_t<std::is_same_v<R, bool> || std::is_void_v<R>, R, nb::object>;

    constexpr explicit Op(const char* name) : binding_(name) {}
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;

    result_type operator()(P... args) const {
        if (owned())
            return Fn(std::forward<P>(args)...);
        nb::object current = binding_.get();
        nb::object holders[] = {nb::none(), detail::to_object(args)...};
        PyObject* argv[sizeof...(P) + 1];
        for (size_t i = 0; i <= sizeof...(P); ++i)
            argv[i] = holders[i].ptr();
        const size_t positional = sizeof...(P) - keywords_.count;
        nb::object r = vectorcall(current, argv + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                  keywords_.tuple);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_same_v<R, bool>)
            return truth(r);
        else
            return r;
    }

    const Key& name() const { return binding_.name(); }
    // The module attribute as it stands: the function itself, to hand on.
    nb::object get() const { return binding_.get(); }

    // Whether the module attribute is still the function the module
    // registered, so that a caller may skip building arguments only a
    // replacement would see.
    bool owned() const {
        PyObject* current = binding_.peek();
        return current == own_ || detail::published_for(current, this);
    }

    // Registers the operation as a module function (see vx::def).
    template <typename... Extra>
    void define(nb::module_& m, const Extra&... extra) const {
        const char* name = binding_.name().utf8();
        m.def(name, Fn, extra...);
        detail::Parameter params[sizeof...(Extra) + 1] = {};
        size_t count = 0;
        [[maybe_unused]] bool after_marker = false;
        const char* doc = nullptr;
        (detail::collect(extra, after_marker, params, count, doc), ...);
        nb::object published = detail::publish_function(m, name, params, count, doc, this);
        detail::adopt(own_, keywords_, published, params, count);
    }

  private:
    Global binding_;
    mutable PyObject* own_ = nullptr;  // the latest published function; strong
    mutable detail::KeywordNames keywords_;
};

namespace detail {

// The function Python calls for an operation that works within a context:
// it runs with a context of its own.
template <typename Context, auto Fn>
struct WithOwnContext;

template <typename Context, typename R, typename... P, R (*Fn)(Context&, P...)>
struct WithOwnContext<Context, Fn> {
    static R call(P... args) {
        Context context;
        return Fn(context, std::forward<P>(args)...);
    }
};

}  // namespace detail

// An operation whose C++ function may take a per-call context first: the
// memos one call owns (normal forms, per-record forms), dropped when the
// call returns. Called by name with the caller's context, the C++ function
// runs with it while the module attribute is still the module's own
// function; Python (a caller from outside, or a replacement) calls it
// without one, and it then runs with a context of its own. A function that
// takes no context makes a plain Op.
template <typename Context, auto Fn>
class ContextOp : public Op<Fn> {
  public:
    using Op<Fn>::Op;
};

template <typename Context, typename R, typename... P, R (*Fn)(Context&, P...)>
class ContextOp<Context, Fn> {
    using Entry = Op<&detail::WithOwnContext<Context, Fn>::call>;

  public:
    using result_type = typename Entry::result_type;

    constexpr explicit ContextOp(const char* name) : op_(name) {}

    result_type operator()(Context& context, P... args) const {
        if (op_.owned())
            return Fn(context, std::forward<P>(args)...);
        return op_(std::forward<P>(args)...);
    }
    // Called where no call of the operation's kind is running: as from Python.
    result_type operator()(P... args) const { return op_(std::forward<P>(args)...); }

    const Key& name() const { return op_.name(); }
    nb::object get() const { return op_.get(); }
    bool owned() const { return op_.owned(); }

    template <typename... Extra>
    void define(nb::module_& m, const Extra&... extra) const {
        op_.define(m, extra...);
    }

  private:
    Entry op_;
};

// m.def of an operation under its own name, with nanobind's extras (vx::arg,
// nb::kw_only, nb::sig, docstring).
template <auto Fn, typename... Extra>
void def(nb::module_& m, const Op<Fn>& op, const Extra&... extra) {
    op.define(m, extra...);
}
template <typename Context, auto Fn, typename... Extra>
void def(nb::module_& m, const ContextOp<Context, Fn>& op, const Extra&... extra) {
    op.define(m, extra...);
}

// A class that an earlier initialisation of the module registered with
// nanobind, made the module attribute `name` again: true when there is one,
// false when the caller is to register it. A type registers once per process.
template <typename T>
bool reuse_class(nb::module_& m, const char* name) {
    nb::handle type = nb::type<T>();
    if (!type.is_valid())
        return false;
    m.attr(name) = type;
    return true;
}

// Load-time bindings; each becomes the module attribute `local`.
nb::object bind_module(const Global& local, const char* dotted);
nb::object bind_name(const Global& local, const char* dotted, const char* name);
nb::object bind_value(const Global& local, nb::handle value);

// Imports a module when it is needed (deferred bindings).
nb::object import_module(const char* dotted);

// An attribute of a standard-library module that the toolkit or a module
// uses internally (json's encoder, unicodedata.normalize): imported on first
// use and kept. Names that a module binds for its callers are module globals
// instead (bind_module, bind_name).
class Stdlib {
  public:
    constexpr Stdlib(const char* module, const char* name) : module_(module), name_(name) {}
    Stdlib(const Stdlib&) = delete;
    Stdlib& operator=(const Stdlib&) = delete;
    nb::handle get() const { return obj_ ? nb::handle(obj_) : load(); }

  private:
    nb::handle load() const;
    const char* module_;
    const char* name_;
    mutable PyObject* obj_ = nullptr;
};

// A name of the builtins module (sorted, len, ...).
nb::object builtin(const char* name);

}  // namespace vx
