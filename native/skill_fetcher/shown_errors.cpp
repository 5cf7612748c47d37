// What a failure shows of itself, in a payload's error record or a log line.
// The host's marketplace client may relay the errors of its own address as
// they came: none of the user information of an address reaches what the
// installer shows, what a server sent is shown escaped, and every text is
// cut, saying so, past 400 characters.
#include "ops.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace fetcher {
namespace {

constinit vx::Key endpoint_key{"endpoint"}, message_key{"message"}, mask{"***"}, colon{":"}, ellipsis{"..."};
constinit vx::Key split_name{"split"}, replace_name{"replace"};
vx::Stdlib invalid_url{"http.client", "InvalidURL"}, http_exception{"http.client", "HTTPException"},
    url_error{"urllib.error", "URLError"}, unquote{"urllib.parse", "unquote"};

// At most this many characters of a failed exchange's text are shown, as
// the roster logs a server's values.
constexpr size_t kShownChars = 400;

// The forms of an address's user-info that a text may hold: whole and each
// part between its colons (a user, a password), as it stands and
// percent-decoded; the longest first, so that one inside another does not
// shield the rest.
std::vector<nb::str> userinfo_forms(nb::handle url) {
    std::vector<nb::str> forms;
    nb::object userinfo = address_userinfo(url);
    if (!userinfo.is_valid())
        return forms;
    nb::str decoded = nb::borrow<nb::str>(vx::call(unquote.get(), {userinfo}));
    for (const nb::str& text : {nb::borrow<nb::str>(userinfo), decoded}) {
        forms.push_back(text);
        for (nb::handle part : vx::call_method(text, split_name, colon))
            forms.push_back(nb::borrow<nb::str>(part));
    }
    std::stable_sort(forms.begin(), forms.end(),
                     [](const nb::str& a, const nb::str& b) { return vx::str_len(a) > vx::str_len(b); });
    return forms;
}

nb::object masked(nb::object text, const std::vector<nb::str>& forms) {
    for (const nb::str& form : forms)
        if (vx::str_len(form) > 0)
            text = vx::call_method(text, replace_name, form, mask);
    return text;
}

void append_escape(std::u32string& out, Py_UCS4 c) {
    static const char digits[] = "0123456789abcdef";
    switch (c) {
    case '\\': out += U"\\\\"; return;
    case '\n': out += U"\\n"; return;
    case '\r': out += U"\\r"; return;
    case '\t': out += U"\\t"; return;
    default: break;
    }
    const int width = c < 0x100 ? 2 : c < 0x10000 ? 4 : 8;
    out += c < 0x100 ? U"\\x" : c < 0x10000 ? U"\\u" : U"\\U";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        out += (char32_t)digits[(c >> shift) & 0xf];
}

// The text in printable characters, every other one (and the backslash)
// escaped as repr() escapes it, cut with "..." past kShownChars characters.
nb::object bounded(nb::handle text) {
    const Py_ssize_t n = vx::str_len(text);
    const int kind = PyUnicode_KIND(text.ptr());
    const void* data = PyUnicode_DATA(text.ptr());
    std::u32string out;
    std::u32string piece;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        piece.clear();
        if (c != '\\' && Py_UNICODE_ISPRINTABLE(c))
            piece += (char32_t)c;
        else
            append_escape(piece, c);
        if (out.size() + piece.size() > kShownChars) {
            out += U"...";
            break;
        }
        out += piece;
    }
    return vx::checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), (Py_ssize_t)out.size()));
}

}  // namespace

nb::object cut_text(nb::handle text) {
    if (!vx::is_str(text) || vx::str_len(text) <= (Py_ssize_t)kShownChars)
        return nb::borrow(text);
    return vx::concat({vx::slice(text, 0, kShownChars), ellipsis});
}

namespace {

bool is_a(nb::handle error, nb::handle type) {
    return PyErr_GivenExceptionMatches(error.ptr(), type.ptr()) != 0;
}

// A failure's text as shown, the user-info `forms` masked in it.
nb::object shown_text(nb::handle error, nb::handle text, const std::vector<nb::str>& forms,
                      nb::handle unparsed_message) {
    if (!vx::is_str(text))
        return nb::borrow(text);
    if (is_a(error, invalid_url.get()))
        return nb::borrow(unparsed_message);
    nb::object shown = masked(nb::borrow(text), forms);
    // A failed exchange may quote what a server sent (a status line, a
    // reason, a header): outside text, escaped and bounded.
    if (is_a(error, http_exception.get()) || is_a(error, url_error.get()) ||
        is_a(error, op::SkillRemoteError.get()))
        return bounded(shown);
    // Any other may list thousands of files (a copy that failed on each).
    return cut_text(shown);
}

}  // namespace

nb::object public_record(nb::handle error, nb::handle unparsed_message) {
    nb::object record = op::error_to_dict(error);
    if (!vx::is_dict(record))
        return record;
    nb::dict shown = vx::dict_copy(record);
    std::vector<nb::str> forms = userinfo_forms(vx::get(shown, endpoint_key));
    for (nb::handle key : vx::to_list(shown)) {
        nb::object value = vx::item(shown, key);
        if (!vx::is_str(value) || !vx::is_str(key))
            continue;
        if (vx::str_equal(key, endpoint_key))
            value = cut_text(public_address(value, true));
        else if (vx::str_equal(key, message_key))
            value = shown_text(error, value, forms, unparsed_message);
        else
            value = cut_text(masked(value, forms));
        shown[key] = value;
    }
    return shown;
}

nb::object public_text(nb::handle error, nb::handle unparsed_message) {
    nb::object endpoint = nb::getattr(error, endpoint_key.get(), nb::none());
    return shown_text(error, nb::str(error), userinfo_forms(endpoint), unparsed_message);
}

}  // namespace fetcher
