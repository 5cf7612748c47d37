// What the roster sync writes to the log. Error texts and the values a server
// sends come from outside: each is logged on one line, and without the parts
// of the sync address that carry secrets (user-info and query string).
#include "ops.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace roster {
namespace {

constinit vx::Key at_sign{"@"}, colon{":"}, slash{"/"}, question_mark{"?"}, hash_mark{"#"};
constinit vx::Key double_slash{"//"}, scheme_mark{"://"}, mask{"***"};
constinit vx::Key replace_name{"replace"}, translate_name{"translate"};

// The first of `stops` at or after `start`, or the end of the text.
Py_ssize_t find_first_of(nb::handle s, std::initializer_list<nb::handle> stops, Py_ssize_t start) {
    Py_ssize_t end = vx::str_len(s);
    for (nb::handle stop : stops) {
        Py_ssize_t at = vx::find(s, stop, start, end);
        if (at >= 0)
            end = at;
    }
    return end;
}

// Where the authority part of an address begins: after "//" or "scheme://";
// an address without either (as urllib refuses it) is read from its start.
Py_ssize_t authority_start(nb::handle url) {
    if (vx::starts_with(url, double_slash))
        return 2;
    Py_ssize_t scheme_end = vx::find(url, scheme_mark);
    Py_ssize_t first_slash = vx::find(url, slash);
    return scheme_end >= 0 && scheme_end < first_slash ? scheme_end + 3 : 0;
}

// The user-info, its password and the query string of an address, each only
// when present. Read by hand rather than by urlsplit, which refuses some of
// the very addresses whose errors are logged.
std::vector<nb::str> address_secrets(nb::handle url) {
    std::vector<nb::str> secrets;
    if (!vx::is_str(url))
        return secrets;
    Py_ssize_t start = authority_start(url);
    Py_ssize_t end = find_first_of(url, {slash, question_mark, hash_mark}, start);
    Py_ssize_t at = vx::rfind(url, at_sign, start, end);
    if (at > start) {
        nb::str userinfo = vx::slice(url, start, at);
        secrets.push_back(userinfo);
        Py_ssize_t separator = vx::find(userinfo, colon);
        if (separator >= 0 && separator + 1 < vx::str_len(userinfo))
            secrets.push_back(vx::slice(userinfo, separator + 1, vx::str_len(userinfo)));
    }
    Py_ssize_t question = vx::find(url, question_mark);
    if (question >= 0) {
        Py_ssize_t query_end = find_first_of(url, {hash_mark}, question + 1);
        if (query_end > question + 1)
            secrets.push_back(vx::slice(url, question + 1, query_end));
    }
    return secrets;
}

// Each secret as it stands and as repr() shows it inside an error text; the
// longest first, so that one secret inside another does not shield the rest.
nb::str mask_secrets(nb::str text, nb::handle url) {
    std::vector<nb::str> forms;
    for (const nb::str& secret : address_secrets(url)) {
        nb::str shown = nb::repr(secret);
        forms.push_back(secret);
        forms.push_back(vx::slice(shown, 1, vx::str_len(shown) - 1));
    }
    std::stable_sort(forms.begin(), forms.end(), [](const nb::str& a, const nb::str& b) {
        return vx::str_len(a) > vx::str_len(b);
    });
    for (const nb::str& form : forms)
        text = nb::borrow<nb::str>(vx::call_method(text, replace_name, form, mask));
    return text;
}

// Every character that str.splitlines takes for a line end, mapped to its
// escape as repr() writes it: a str.translate table, made once.
nb::handle line_break_escapes() {
    static PyObject* table = [] {
        static const std::pair<Py_UCS4, const char*> kBreaks[] = {
            {0x0a, "\\n"},     {0x0d, "\\r"},     {0x0b, "\\x0b"},   {0x0c, "\\x0c"},
            {0x1c, "\\x1c"},   {0x1d, "\\x1d"},   {0x1e, "\\x1e"},   {0x85, "\\x85"},
            {0x2028, "\\u2028"}, {0x2029, "\\u2029"},
        };
        nb::dict escapes;
        for (const auto& [code, escaped] : kBreaks)
            escapes[vx::py_int(code)] = vx::lit(escaped);
        return escapes.release().ptr();
    }();
    return table;
}

nb::str escape_line_breaks(nb::str text) {
    return nb::borrow<nb::str>(vx::call_method(text, translate_name, line_break_escapes()));
}

}  // namespace

nb::object loggable(nb::handle value, nb::handle url) {
    // Numbers and None are logged as they are: no text of theirs can hold a
    // line end or a secret.
    if (value.is_none() || PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))
        return nb::borrow(value);
    PyObject* text = PyObject_Str(value.ptr());
    if (!text) {
        // A value whose str() fails is shown by its type.
        PyErr_Clear();
        return vx::lit(Py_TYPE(value.ptr())->tp_name);
    }
    return escape_line_breaks(mask_secrets(nb::steal<nb::str>(text), url));
}

}  // namespace roster
