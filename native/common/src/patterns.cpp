/*
 * Compiles patterns with Python's re module and calls the pattern and match methods by name.
 * LoadedPattern compiles its text on first use and keeps the result. PublishedPattern gives back
 * its own linear pattern while a module attribute still holds the object it published, and
 * whatever else the host stored there otherwise.
 */
#include "vexlor/common.hpp"

namespace vx {
namespace {

Stdlib re_compile{"re", "compile"};

// Method names looked up on compiled patterns and on the match objects they return.
constinit Key search_name{"search"};
constinit Key match_name{"match"};
constinit Key fullmatch_name{"fullmatch"};
constinit Key finditer_name{"finditer"};
constinit Key findall_name{"findall"};
constinit Key group_name{"group"};
constinit Key start_name{"start"};
constinit Key end_name{"end"};

}  // namespace

nb::object compile(std::string_view pattern, long flags) {
    return compile(lit(pattern), flags);
}

nb::object compile(nb::handle pattern, long flags) {
    return call(re_compile.get(), {pattern, py_int(flags)});
}

long re_flag(const char* name) {
    // The flag is read from the re module as an integer, so it can be passed straight to compile.
    nb::object flag = checked(PyObject_GetAttrString(import_module("re").ptr(), name));
    long v = PyLong_AsLong(flag.ptr());
    if (v == -1 && PyErr_Occurred())
        rethrow();
    return v;
}

nb::handle LoadedPattern::get() const {
    if (obj_)
        return obj_;
    long flags = ignore_case_ ? re_flag("IGNORECASE") : 0;
    // The compiled pattern is released into obj_ and never freed, so every later call returns the
    // same object.
    obj_ = compile(text_, flags).release().ptr();
    return obj_;
}

nb::object PublishedPattern::current(const Global& attribute) const {
    nb::object value = attribute.get();
    // Identity, not equality: only the untouched published object is swapped for the linear one.
    if (value.ptr() == published_.get().ptr())
        return nb::borrow(linear_.get());
    return value;
}

nb::object search(nb::handle pattern, nb::handle text) {
    return call_method(pattern, search_name, text);
}
nb::object search(nb::handle pattern, nb::handle text, nb::handle pos) {
    return call_method(pattern, search_name, text, pos);
}
nb::object match(nb::handle pattern, nb::handle text) {
    return call_method(pattern, match_name, text);
}
nb::object match(nb::handle pattern, nb::handle text, nb::handle pos) {
    return call_method(pattern, match_name, text, pos);
}
nb::object fullmatch(nb::handle pattern, nb::handle text) {
    return call_method(pattern, fullmatch_name, text);
}
nb::object finditer(nb::handle pattern, nb::handle text) {
    return call_method(pattern, finditer_name, text);
}
nb::object findall(nb::handle pattern, nb::handle text) {
    return call_method(pattern, findall_name, text);
}

bool found(nb::handle pattern, nb::handle text) {
    // search returns None when nothing matches, so any match object counts as found.
    return !search(pattern, text).is_none();
}

nb::object group(nb::handle match) {
    // With no argument, group returns the whole match (group 0).
    return call_method(match, group_name);
}
nb::object group(nb::handle match, long n) {
    return call_method(match, group_name, py_int(n));
}
nb::object group(nb::handle match, nb::handle name) {
    return call_method(match, group_name, name);
}

Py_ssize_t match_start(nb::handle match) {
    return as_index(call_method(match, start_name));
}
Py_ssize_t match_end(nb::handle match) {
    return as_index(call_method(match, end_name));
}
Py_ssize_t match_start(nb::handle match, long n) {
    return as_index(call_method(match, start_name, py_int(n)));
}
Py_ssize_t match_end(nb::handle match, long n) {
    return as_index(call_method(match, end_name, py_int(n)));
}

// Folds four non-ASCII letters onto the ASCII letter each matches under IGNORECASE, for example
// 0x212A to 'k'. Every other code point, ASCII included, comes back unchanged.
Py_UCS4 ignorecase_beyond_ascii(Py_UCS4 c) {
    switch (c) {
        case 0x130:  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        case 0x131:  // LATIN SMALL LETTER DOTLESS I
            return 'i';
        case 0x17F:  // LATIN SMALL LETTER LONG S
            return 's';
        case 0x212A:  // KELVIN SIGN
            return 'k';
        default:
            return c;
    }
}

}  // namespace vx
