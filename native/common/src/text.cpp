/*
 * Text helpers over host str objects. Most are thin wrappers that call the C API or a built-in str
 * method and turn a failed call into a thrown error through rethrow or checked. Others read a
 * str's code points directly so that common inputs skip host calls. fold chains is_folded, nfkc,
 * casefold and strip, and join tries the two-pass join_exact before falling back to
 * PyUnicode_Join. The unbound str methods are fetched on first use and cached in file-scope
 * pointers.
 */
#include "vexlor/common.hpp"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

Stdlib unicodedata_normalize{"unicodedata", "normalize"};

// The built-in str methods, fetched once from the str type.
PyObject* str_method(PyObject*& cache, const char* name) {
    // The first call fetches the method and keeps its new reference for the life of the process. A
    // failed lookup leaves the cache null, so the next call tries again.
    if (!cache) {
        cache = PyObject_GetAttrString((PyObject*)&PyUnicode_Type, name);
        if (!cache)
            rethrow();
    }
    return cache;
}

nb::str call_str_method(PyObject*& cache, const char* name, nb::handle s) {
    PyObject* args[] = {s.ptr()};
    // The unbound method takes s as its self, so a non-str s is refused by the method itself with
    // TypeError.
    PyObject* r = PyObject_Vectorcall(str_method(cache, name), args, 1, nullptr);
    return nb::steal<nb::str>(checked(r).release());
}

// Characters that case folding leaves as they are: ASCII other than capitals,
// and the CJK ideographs.
bool folds_to_itself(Py_UCS4 c) {
    // For example, 'a', '1' and U+4E2D fold to themselves, while 'A' and 'é' do not, so any of
    // those two sends the whole text to str.casefold.
    return c < 0x80 ? !(c >= 'A' && c <= 'Z') : (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

PyObject* casefold_method = nullptr;
PyObject* lower_method = nullptr;
PyObject* upper_method = nullptr;
PyObject* strip_method = nullptr;

Key empty_text{""};

}  // namespace

nb::str lit(std::string_view utf8) {
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), (Py_ssize_t)utf8.size(), "strict");
    return nb::steal<nb::str>(checked(s).release());
}

std::string_view utf8(nb::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p)
        rethrow();
    return {p, (size_t)n};
}

nb::str nfkc(nb::handle s) {
    static Key form{"NFKC"};
    PyObject* args[] = {form.ptr(), s.ptr()};
    PyObject* r = PyObject_Vectorcall(unicodedata_normalize.get().ptr(), args, 2, nullptr);
    return nb::steal<nb::str>(checked(r).release());
}

nb::str casefold(nb::handle s) {
    // A text that folding would copy unchanged is its own fold.
    PyObject* o = s.ptr();
    // Only an exact str is scanned. A subclass always goes through str.casefold.
    if (PyUnicode_CheckExact(o)) {
        const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
        const int kind = PyUnicode_KIND(o);
        const void* data = PyUnicode_DATA(o);
        Py_ssize_t i = 0;
        while (i < n && folds_to_itself(PyUnicode_READ(kind, data, i)))
            ++i;
        // Every character folds to itself, so the same object is returned without a copy.
        if (i == n)
            return nb::borrow<nb::str>(s);
    }
    return call_str_method(casefold_method, "casefold", s);
}
nb::str lower(nb::handle s) { return call_str_method(lower_method, "lower", s); }
nb::str upper(nb::handle s) {
    return call_str_method(upper_method, "upper", s);
}
nb::str strip(nb::handle s) { return call_str_method(strip_method, "strip", s); }

bool is_folded(nb::handle s) {
    PyObject* o = s.ptr();
    if (!PyUnicode_CheckExact(o))
        return false;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
    // The empty text needs no work, so it already counts as folded.
    if (n == 0)
        return true;
    const int kind = PyUnicode_KIND(o);
    const void* data = PyUnicode_DATA(o);
    // fold would strip white space at either end, so a text with such a character is not yet in
    // its folded form.
    if (Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, 0)) || Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, n - 1)))
        return false;
    // Any character outside the self-folding set sends the text to the slow path, and that path
    // then gives the answer.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!folds_to_itself(PyUnicode_READ(kind, data, i)))
            return false;
    return true;
}

nb::str fold(nb::handle s) {
    if (is_folded(s))
        return nb::borrow<nb::str>(s);
    // NFKC runs first, so compatibility forms become plain characters before casefold sees them;
    // strip then trims both ends. For example, " ABC " becomes "abc".
    return strip(casefold(nfkc(s)));
}

bool is_blank(nb::handle s) {
    // Anything but a str is refused by str.strip itself.
    if (!PyUnicode_Check(s.ptr()))
        return str_len(strip(s)) == 0;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s.ptr());
    const int kind = PyUnicode_KIND(s.ptr());
    const void* data = PyUnicode_DATA(s.ptr());
    // An empty text, or one made only of white space, is blank.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, i)))
            return false;
    return true;
}

nb::str text_form(nb::handle value) {
    if (PyUnicode_Check(value.ptr()))
        return nb::borrow<nb::str>(value);
    // This runs str(value), which may call host __str__ code.
    return nb::str(value);
}

nb::object text_or(nb::handle value, nb::handle fallback) {
    if (value.is_none())
        return nb::borrow(fallback);
    // A plain str is its own text; str() of it would still poll for signals,
    // once per value of the row loops that read texts.
    if (PyUnicode_CheckExact(value.ptr()))
        return nb::borrow(value);
    return nb::str(value);
}

nb::str text_or_empty(nb::handle value) {
    return nb::borrow<nb::str>(text_or(value, empty_text));
}

nb::object entry_text(nb::handle mapping, nb::handle key, nb::handle fallback) {
    return text_or(get(mapping, key), fallback);
}

nb::str entry_text(nb::handle mapping, nb::handle key) {
    return text_or_empty(get(mapping, key));
}

nb::list stripped_texts(nb::handle values, nb::str (*text)(nb::handle)) {
    nb::list texts;
    for (nb::handle value : values) {
        nb::str stripped = strip(text(value));
        // A value whose text strips to empty is dropped, so the list may be shorter than the
        // input.
        if (str_len(stripped) > 0)
            texts.append(stripped);
    }
    return texts;
}

nb::str decimal(long long n) {
    return nb::str(py_int(n));
}

nb::str shell_word(nb::handle text) {
    static Stdlib quote{"shlex", "quote"};
    return nb::steal<nb::str>(call(quote.get(), {text}).release());
}

Py_ssize_t str_len(nb::handle s) {
    Py_ssize_t n = PyUnicode_GetLength(s.ptr());
    if (n < 0)
        rethrow();
    return n;
}

Py_ssize_t find(nb::handle s, nb::handle needle, Py_ssize_t start, Py_ssize_t end) {
    Py_ssize_t r = PyUnicode_Find(s.ptr(), needle.ptr(), start, end, 1);
    // PyUnicode_Find gives -1 for not found and -2 for an error; only -2 throws.
    if (r == -2)
        rethrow();
    return r;
}

Py_ssize_t rfind(nb::handle s, nb::handle needle, Py_ssize_t start, Py_ssize_t end) {
    Py_ssize_t r = PyUnicode_Find(s.ptr(), needle.ptr(), start, end, -1);
    if (r == -2)
        rethrow();
    return r;
}

bool contains_char(nb::handle s, Py_UCS4 c) {
    Py_ssize_t at = PyUnicode_FindChar(s.ptr(), c, 0, str_len(s), 1);
    if (at == -2)
        rethrow();
    return at >= 0;
}

bool tail_match(nb::handle s, nb::handle affix, int direction) {
    // Following the C API, a direction of -1 matches a prefix and 1 matches a suffix. The result
    // is 1 for a match, 0 for none and -1 for an error.
    Py_ssize_t r = PyUnicode_Tailmatch(s.ptr(), affix.ptr(), 0, PY_SSIZE_T_MAX, direction);
    if (r < 0)
        rethrow();
    return r == 1;
}

nb::str slice(nb::handle s, Py_ssize_t start, Py_ssize_t end) {
    Py_ssize_t n = str_len(s);
    // The bounds are clamped, not counted from the end: a negative start becomes 0. So
    // slice("abc", -1, 10) gives "abc", and an end before the start gives "".
    if (start < 0)
        start = 0;
    if (end > n)
        end = n;
    if (end < start)
        end = start;
    return nb::steal<nb::str>(checked(PyUnicode_Substring(s.ptr(), start, end)).release());
}

bool str_equal(nb::handle a, nb::handle b) {
    // Two strs are compared by code points without calling __eq__. Anything else goes through rich
    // comparison.
    if (PyUnicode_Check(a.ptr()) && PyUnicode_Check(b.ptr()))
        return PyUnicode_Compare(a.ptr(), b.ptr()) == 0;
    return equal(a, b);
}

nb::str concat(std::initializer_list<nb::handle> parts) {
    nb::object items = checked(PyTuple_New((Py_ssize_t)parts.size()));
    Py_ssize_t i = 0;
    for (nb::handle p : parts)
        PyTuple_SET_ITEM(items.ptr(), i++, p.inc_ref().ptr());
    static Key empty{""};
    return join(empty, items);
}

nb::str replace(nb::handle s, nb::handle old, nb::handle replacement) {
    // A count of -1 replaces every occurrence.
    return nb::steal<nb::str>(
        checked(PyUnicode_Replace(s.ptr(), old.ptr(), replacement.ptr(), -1)).release());
}

nb::list split(nb::handle s) {
    // A null separator splits on runs of white space and drops empty pieces.
    return nb::steal<nb::list>(checked(PyUnicode_Split(s.ptr(), nullptr, -1)).release());
}

namespace {

template <typename To, typename From>
void widen(To* out, const From* in, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i)
        out[i] = (To)in[i];
}

// Copies `s` into `out` (of kind `to`) at `at`; `to` is never narrower than s.
void put(PyObject* out, int to, Py_ssize_t at, PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int from = PyUnicode_KIND(s);
    void* dst = PyUnicode_DATA(out);
    const void* src = PyUnicode_DATA(s);
    // A kind's value equals its bytes per character (1, 2 or 4), so at * to is the byte offset of
    // the copy.
    if (from == to) {
        memcpy((char*)dst + at * to, src, (size_t)(n * to));
    } else if (to == PyUnicode_2BYTE_KIND) {
        widen((Py_UCS2*)dst + at, (const Py_UCS1*)src, n);
    } else if (from == PyUnicode_1BYTE_KIND) {
        widen((Py_UCS4*)dst + at, (const Py_UCS1*)src, n);
    } else {
        widen((Py_UCS4*)dst + at, (const Py_UCS2*)src, n);
    }
}

// str.join of exact strs, in one pass over the items for the size and one
// for the copy; null when another path must run.
PyObject* join_exact(PyObject* sep, PyObject* const* items, Py_ssize_t count) {
    // A non-exact separator, or fewer than two items, goes to the host's join.
    if (!PyUnicode_CheckExact(sep) || count < 2)
        return nullptr;
    // The length starts as the total of the separators. For example, ", " between three items
    // gives 4.
    Py_ssize_t length = PyUnicode_GET_LENGTH(sep) * (count - 1);
    // The widest code point decides the kind that PyUnicode_New chooses for the result.
    Py_UCS4 widest = PyUnicode_MAX_CHAR_VALUE(sep);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* s = items[i];
        if (!PyUnicode_CheckExact(s))
            return nullptr;
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        // Checking before the addition keeps length from overflowing.
        if (n > PY_SSIZE_T_MAX - length)
            return nullptr;  // the host's join reports the overflow
        length += n;
        widest = std::max(widest, PyUnicode_MAX_CHAR_VALUE(s));
    }
    PyObject* out = PyUnicode_New(length, widest);
    if (!out)
        rethrow();
    const int kind = PyUnicode_KIND(out);
    const Py_ssize_t sep_length = PyUnicode_GET_LENGTH(sep);
    Py_ssize_t at = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (i > 0 && sep_length > 0) {
            put(out, kind, at, sep);
            at += sep_length;
        }
        put(out, kind, at, items[i]);
        at += PyUnicode_GET_LENGTH(items[i]);
    }
    return out;
}

}  // namespace

nb::str join(nb::handle sep, nb::handle iterable) {
    // Only exact strs are read directly, so no host code runs between the
    // two passes and the sequence cannot change under them.
    PyObject* seq = iterable.ptr();
    // PySequence_Fast_ITEMS is valid for exact lists and tuples only.
    if (PyList_CheckExact(seq) || PyTuple_CheckExact(seq))
        if (PyObject* joined = join_exact(sep.ptr(), PySequence_Fast_ITEMS(seq), PySequence_Fast_GET_SIZE(seq)))
            return nb::steal<nb::str>(joined);
    return nb::steal<nb::str>(checked(PyUnicode_Join(sep.ptr(), seq)).release());
}

nb::str join(nb::handle sep, PyObject* const* items, Py_ssize_t count) {
    if (PyObject* joined = join_exact(sep.ptr(), items, count))
        return nb::steal<nb::str>(joined);
    // PyList_SET_ITEM steals a reference, so each item gets inc_ref before the list goes to the
    // general join.
    nb::object list = checked(PyList_New(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        PyList_SET_ITEM(list.ptr(), i, nb::handle(items[i]).inc_ref().ptr());
    return join(sep, list);
}

Py_UCS4 char_at(nb::handle s, Py_ssize_t i) {
    Py_UCS4 c = PyUnicode_ReadChar(s.ptr(), i);
    // An error is signalled by (Py_UCS4)-1 together with a pending exception.
    if (c == (Py_UCS4)-1 && PyErr_Occurred())
        rethrow();
    return c;
}

std::u32string code_points(nb::handle s) {
    // str_len throws for a non-str before the unchecked macros read its data.
    const Py_ssize_t n = str_len(s);
    const int kind = PyUnicode_KIND(s.ptr());
    const void* data = PyUnicode_DATA(s.ptr());
    std::u32string out((size_t)n, U'\0');
    for (Py_ssize_t i = 0; i < n; ++i)
        out[(size_t)i] = (char32_t)PyUnicode_READ(kind, data, i);
    return out;
}

}  // namespace vx
