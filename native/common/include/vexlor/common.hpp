// Shared toolkit of the vexlor extension modules.
//
// Every module works on host objects through nanobind handles. Names bound at
// load live in the module's own namespace and are read from it at call time,
// the way Python code reads its globals, so a host or a test that replaces a
// module attribute is seen by the next call.
#pragma once

#include <nanobind/nanobind.h>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace nb = nanobind;

namespace vx {

// A parameter that accepts any object, None included (nanobind refuses None
// for plain nb::arg); kind checks are the operation's own business.
inline auto arg(const char* name) { return nb::arg(name).none(); }

// ---------------------------------------------------------------- namespace

// Remembers the module being initialised; call first in NB_MODULE.
void init_module(nb::module_ m);
nb::module_ module();

// Reads a module global, raising NameError like Python when it is missing.
nb::object global(const char* name);
void set_global(const char* name, nb::handle value);

// Calls the module global `name` (an operation or a bound host function).
template <typename... Args>
nb::object call(const char* name, Args&&... args) {
    return global(name)(std::forward<Args>(args)...);
}

// Load-time bindings; each becomes a module attribute under `local`.
nb::object bind_module(const char* local, const char* dotted);
nb::object bind_name(const char* local, const char* dotted, const char* name);
nb::object bind_value(const char* local, nb::handle value);

// Imports a module when it is needed (deferred bindings).
nb::object import_module(const char* dotted);
// A name from the builtins module (sorted, len, ...).
nb::object builtin(const char* name);

// ------------------------------------------------------------------- errors

// Sets a Python exception of `type` with `message` and unwinds to nanobind.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise_value(const char* message);
[[noreturn]] void raise_type(const char* message);
[[noreturn]] void raise_runtime(const char* message);
[[noreturn]] void raise_key(nb::handle key);
// Rethrows the pending Python error (after a failed C API call).
[[noreturn]] void rethrow();

// "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)".
[[noreturn]] void raise_wrong_kind(const char* param, const char* expected, nb::handle got);

// Exact kind checks: a subtype is refused, None only where allowed.
void expect_exact(nb::handle value, PyTypeObject* type, const char* param,
                  const char* expected, bool none_ok = false);
inline void expect_str(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyUnicode_Type, param, "str", none_ok);
}
inline void expect_list(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyList_Type, param, "list", none_ok);
}
inline void expect_dict(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyDict_Type, param, "dict", none_ok);
}
inline void expect_set(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PySet_Type, param, "set", none_ok);
}
inline void expect_tuple(nb::handle v, const char* param, bool none_ok = false) {
    expect_exact(v, &PyTuple_Type, param, "tuple", none_ok);
}

// ---------------------------------------------------------------- values

inline bool is_none(nb::handle v) { return v.is_none(); }
inline bool is_str(nb::handle v) { return PyUnicode_Check(v.ptr()); }         // subtypes too
inline bool is_exact_str(nb::handle v) { return PyUnicode_CheckExact(v.ptr()); }
inline bool is_dict(nb::handle v) { return PyDict_Check(v.ptr()); }
inline bool is_list(nb::handle v) { return PyList_Check(v.ptr()); }
inline bool is_int(nb::handle v) { return PyLong_Check(v.ptr()); }
inline bool is_bool(nb::handle v) { return PyBool_Check(v.ptr()); }

// Python truth value of an object (may run the object's __bool__/__len__).
bool truth(nb::handle v);
// int(v) semantics are not assumed: this takes an int (bool included) and
// raises OverflowError beyond the C range, like operator.index.
Py_ssize_t as_index(nb::handle v);
nb::object py_int(long long v);
inline nb::object py_bool(bool v) { return nb::borrow(v ? Py_True : Py_False); }

// Equality and ordering with Python semantics.
bool equal(nb::handle a, nb::handle b);
bool less(nb::handle a, nb::handle b);
// len(obj)
Py_ssize_t length(nb::handle v);
// dict.get(key, default) for any mapping with a get method; fast path for dicts.
nb::object get(nb::handle mapping, const char* key, nb::handle fallback = nb::none());
nb::object get(nb::handle mapping, nb::handle key, nb::handle fallback = nb::none());
// mapping[key], raising KeyError when absent.
nb::object item(nb::handle mapping, const char* key);
nb::object item(nb::handle mapping, nb::handle key);
bool has_key(nb::handle mapping, nb::handle key);

// sorted(iterable), list(iterable), set(iterable) and list(mapping.items()).
nb::list sorted(nb::handle iterable);
nb::list to_list(nb::handle iterable);
nb::set make_set(nb::handle iterable = nb::handle());
nb::list items(nb::handle mapping);
// obj.close(), ignoring its failure: for cleanup once the outcome is known,
// so that closing never hides the error or result that matters.
void close_quietly(nb::handle obj);

// ------------------------------------------------------------------- text

// A Python str from UTF-8 (literals, including the Chinese texts).
nb::str lit(std::string_view utf8);
// UTF-8 view of a str; valid while the str lives.
std::string_view utf8(nb::handle s);

// Host normal forms, exactly as the interpreter computes them.
nb::str nfkc(nb::handle s);       // unicodedata.normalize("NFKC", s)
nb::str casefold(nb::handle s);   // str.casefold
nb::str lower(nb::handle s);      // str.lower
nb::str strip(nb::handle s);      // str.strip()
// NFKC, then case folding, then strip.
nb::str fold(nb::handle s);
bool is_blank(nb::handle s);      // s.strip() == ""

// Code-point operations over str.
Py_ssize_t str_len(nb::handle s);
// Index of `needle` in s[start:end], or -1.
Py_ssize_t find(nb::handle s, nb::handle needle, Py_ssize_t start = 0,
                Py_ssize_t end = PY_SSIZE_T_MAX);
bool contains(nb::handle s, nb::handle needle);
// s.startswith(affix) (direction -1) or s.endswith(affix) (+1), for str s.
bool tail_match(nb::handle s, nb::handle affix, int direction);
inline bool ends_with(nb::handle s, nb::handle suffix) { return tail_match(s, suffix, +1); }
nb::str slice(nb::handle s, Py_ssize_t start, Py_ssize_t end);
bool str_equal(nb::handle a, nb::handle b);
nb::str concat(std::initializer_list<nb::handle> parts);
nb::str join(nb::handle sep, nb::handle iterable);
nb::str join(std::string_view sep, nb::handle iterable);
Py_UCS4 char_at(nb::handle s, Py_ssize_t i);

// --------------------------------------------------------------- patterns

// re.compile(pattern, flags) through the host's re module.
nb::object compile(std::string_view pattern, long flags = 0);
// Flag values of the host re module.
long re_flag(const char* name);   // "IGNORECASE", "UNICODE", "ASCII", ...

// base / part, the host's path join (pathlib.Path.__truediv__).
nb::object path_join(nb::handle base, nb::handle part);

// ------------------------------------------------------------------- json

// json.dumps(obj, ensure_ascii=False, separators=(",", ":"))
nb::str compact_json(nb::handle obj);
// UTF-8 byte length of compact_json(obj); lone surrogates count three bytes.
Py_ssize_t compact_json_size(nb::handle obj);

// --------------------------------------------------------------- builders

struct Entry {
    const char* key;
    nb::handle value;
};
// A dict with the keys in the given order.
nb::dict make_dict(std::initializer_list<Entry> entries);
// A list of the given items in order.
nb::list make_list(std::initializer_list<nb::handle> items);
// A str list from UTF-8 literals.
nb::list str_list(std::initializer_list<std::string_view> items);
// A read-only view of a dict (types.MappingProxyType).
nb::object mapping_proxy(nb::handle d);
nb::object frozen_set(nb::handle iterable);
nb::tuple make_tuple(std::initializer_list<nb::handle> items);
nb::tuple str_tuple(std::initializer_list<std::string_view> items);

}  // namespace vx
