// What the roster sync writes to the log. Error texts and the values a server
// sends come from outside: each is logged as bounded printable ASCII, so that
// none forges a line, moves a terminal's cursor or floods the log, and
// without the parts of the sync address that carry secrets (user-info and
// query string, and each value of the query) in any form, wherever they stand.
#include "ops.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace roster {
namespace {

constinit vx::Key at_sign{"@"}, colon{":"}, slash{"/"}, question_mark{"?"}, hash_mark{"#"};
constinit vx::Key double_slash{"//"}, scheme_mark{"://"}, mask{"***"};
constinit vx::Key replace_name{"replace"};
vx::Stdlib unquote{"urllib.parse", "unquote"}, unquote_plus{"urllib.parse", "unquote_plus"};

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

// The user-info (all of the address before its host), as it stands and
// percent-decoded as urllib hands it on with the host, each with its password
// (all after the first colon) and every part between two colons: an error
// may show any of them alone, a port error what follows the last colon.
void add_userinfo(const nb::str& userinfo, std::vector<nb::str>& secrets) {
    static constinit vx::Key split_name{"split"};
    nb::str decoded = nb::borrow<nb::str>(vx::call(unquote.get(), {userinfo}));
    for (const nb::str& text : {userinfo, decoded}) {
        secrets.push_back(text);
        Py_ssize_t separator = vx::find(text, colon);
        if (separator < 0)
            continue;
        secrets.push_back(vx::slice(text, separator + 1, vx::str_len(text)));
        for (nb::handle part : vx::call_method(text, split_name, colon))
            secrets.push_back(nb::borrow<nb::str>(part));
    }
}

// The query string whole and each of its values (a field without "=" whole),
// as it stands and decoded as a server reads a form, "+" for a blank: a
// server may quote a value back alone. Fields end at "&" or ";".
void add_query(const nb::str& query, std::vector<nb::str>& secrets) {
    static constinit vx::Key split_name{"split"}, ampersand{"&"}, semicolon{";"}, equals{"="};
    secrets.push_back(query);
    nb::object fields = vx::call_method(query, replace_name, semicolon, ampersand);
    for (nb::handle field : vx::call_method(fields, split_name, ampersand)) {
        Py_ssize_t separator = vx::find(field, equals);
        nb::str value = nb::borrow<nb::str>(
            separator < 0 ? nb::object(nb::borrow(field)) : vx::slice(field, separator + 1, vx::str_len(field)));
        if (vx::str_len(value) == 0)
            continue;
        secrets.push_back(value);
        secrets.push_back(nb::borrow<nb::str>(vx::call(unquote_plus.get(), {value})));
    }
}

// The user-info and the query string of an address, each only when present.
// Read by hand rather than by urlsplit, which refuses some of the very
// addresses whose errors are logged.
std::vector<nb::str> address_secrets(nb::handle url) {
    std::vector<nb::str> secrets;
    if (!vx::is_str(url))
        return secrets;
    Py_ssize_t start = authority_start(url);
    Py_ssize_t end = find_first_of(url, {slash, question_mark, hash_mark}, start);
    Py_ssize_t at = vx::rfind(url, at_sign, start, end);
    if (at > start)
        add_userinfo(vx::slice(url, start, at), secrets);
    Py_ssize_t question = vx::find(url, question_mark);
    if (question >= 0) {
        Py_ssize_t query_end = find_first_of(url, {hash_mark}, question + 1);
        if (query_end > question + 1)
            add_query(vx::slice(url, question + 1, query_end), secrets);
    }
    return secrets;
}

// The forms a secret takes in an error text: as it stands, percent-decoded,
// and as repr() shows either inside a longer quoted text, where a quote of
// its own is escaped or not as the whole text decides.
std::vector<nb::str> secret_forms(const nb::str& secret) {
    static constinit vx::Key quote{"'"}, escaped_quote{"\\'"}, split_name{"split"};
    std::vector<nb::str> forms;
    nb::str decoded = nb::borrow<nb::str>(vx::call(unquote.get(), {secret}));
    for (const nb::str& text : {secret, decoded}) {
        forms.push_back(text);
        nb::list shown;
        for (nb::handle piece : vx::call_method(text, split_name, quote)) {
            nb::str inner = nb::repr(piece);
            shown.append(vx::slice(inner, 1, vx::str_len(inner) - 1));
        }
        forms.push_back(vx::join(quote, shown));
        forms.push_back(vx::join(escaped_quote, shown));
    }
    return forms;
}

// Every form of every secret masked; the longest first, so that one secret
// inside another does not shield the rest.
nb::str mask_secrets(nb::str text, nb::handle url) {
    std::vector<nb::str> forms;
    for (const nb::str& secret : address_secrets(url))
        for (nb::str& form : secret_forms(secret))
            forms.push_back(std::move(form));
    std::stable_sort(forms.begin(), forms.end(), [](const nb::str& a, const nb::str& b) {
        return vx::str_len(a) > vx::str_len(b);
    });
    for (const nb::str& form : forms)
        if (vx::str_len(form) > 0)
            text = nb::borrow<nb::str>(vx::call_method(text, replace_name, form, mask));
    return text;
}

// At most this many characters of one value reach a record, so that a
// record of three values stays well under 2,000 characters.
constexpr size_t kLoggedChars = 400;

void append_utf8(std::string& out, Py_UCS4 c) {
    if (c < 0x800) {
        out += (char)(0xc0 | (c >> 6));
    } else if (c < 0x10000) {
        out += (char)(0xe0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
    } else {
        out += (char)(0xf0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3f));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
    }
    out += (char)(0x80 | (c & 0x3f));
}

void append_escape(std::string& out, Py_UCS4 c) {
    static const char digits[] = "0123456789abcdef";
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    const char* head = c < 0x100 ? "\\x" : c < 0x10000 ? "\\u" : "\\U";
    const int width = c < 0x100 ? 2 : c < 0x10000 ? 4 : 8;
    out += head;
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        out += digits[(c >> shift) & 0xf];
}

// The text in printable characters, only ASCII ones when `ascii`: every
// other character (controls, DEL, line and paragraph separators, and beyond
// ASCII when asked) and the backslash escaped as repr() escapes them; cut
// with "..." past the bound.
nb::str bounded_printable(const nb::str& text, bool ascii) {
    const Py_ssize_t n = vx::str_len(text);
    const int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    std::string out;
    std::string piece;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        piece.clear();
        if (c >= 0x20 && c < 0x7f && c != '\\')
            piece += (char)c;
        else if (c >= 0x80 && !ascii && Py_UNICODE_ISPRINTABLE(c))
            append_utf8(piece, c);
        else
            append_escape(piece, c);
        if (out.size() + piece.size() > kLoggedChars) {
            out += "...";
            break;
        }
        out += piece;
    }
    return nb::steal<nb::str>(
        vx::checked(PyUnicode_DecodeUTF8(out.data(), (Py_ssize_t)out.size(), nullptr)).release());
}

// Whether an integer has at most 20 decimal digits, found without writing
// it out (which, for a huge one, is slow or refused by the host).
bool has_count_digits(nb::handle value) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0)
        return true;
    nb::object bound = vx::checked(PyLong_FromString("100000000000000000000", nullptr, 10));
    return vx::less(vx::checked(PyNumber_Absolute(value.ptr())), bound);
}

}  // namespace

nb::object loggable(nb::handle value, nb::handle url, bool ascii) {
    // An integer count of up to 20 digits is logged as it is: its text can
    // hold no control character and no secret. A longer one is bounded like
    // any other value, whatever digit limit the host set for int to str.
    if (PyLong_Check(value.ptr()) && has_count_digits(value))
        return nb::borrow(value);
    PyObject* text = PyObject_Str(value.ptr());
    if (!text) {
        // A value whose str() fails is shown by its type.
        PyErr_Clear();
        return bounded_printable(vx::lit(Py_TYPE(value.ptr())->tp_name), ascii);
    }
    return bounded_printable(mask_secrets(nb::steal<nb::str>(text), url), ascii);
}

}  // namespace roster
