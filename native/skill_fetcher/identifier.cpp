// Skill identifiers: "username@skill_name", the skill name being a folder name.
#include "ops.hpp"

namespace fetcher {
namespace {

constinit vx::Key at_sign{"@"};
constinit vx::Key format_message{"无效的 Skill 标识符: "}, format_message_end{"，应为 username@skill_name 格式"};
constinit vx::Key format_error_message{"标识符格式错误: "};

// The longest folder name, in bytes, that the usual file systems hold.
constexpr Py_ssize_t kMaxNameBytes = 255;

// Whether the name encodes to UTF-8 (no lone surrogate) within the bound.
bool fits_folder_name(nb::handle name) {
    Py_ssize_t size = 0;
    if (PyUnicode_AsUTF8AndSize(name.ptr(), &size))
        return size <= kMaxNameBytes;
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError))
        vx::rethrow();
    PyErr_Clear();
    return false;
}

}  // namespace

bool is_plain_component(nb::handle name) {
    // A leading dot also rules out "." and "..", and keeps every name the
    // installer gives its own files beside the skills out of a skill's reach.
    if (vx::str_len(name) == 0 || vx::char_at(name, 0) == '.')
        return false;
    if (vx::contains_char(name, '/') || vx::contains_char(name, '\\') || vx::contains_char(name, 0))
        return false;
    return fits_folder_name(name);
}

nb::object parse_identifier(nb::object identifier) {
    vx::expect_str(identifier, "identifier");
    Py_ssize_t n = vx::str_len(identifier);
    Py_ssize_t count = PyUnicode_Count(identifier.ptr(), at_sign.ptr(), 0, n);
    if (count < 0)
        vx::rethrow();
    if (count != 1)
        vx::raise_str(PyExc_ValueError,
                      cut_text(vx::concat({format_message, nb::repr(identifier), format_message_end})));
    Py_ssize_t split = vx::find(identifier, at_sign);
    nb::str user = vx::slice(identifier, 0, split);
    nb::str skill = vx::slice(identifier, split + 1, n);
    if (vx::str_len(user) == 0 || !is_plain_component(skill))
        vx::raise_str(PyExc_ValueError, cut_text(vx::concat({format_error_message, nb::repr(identifier)})));
    return vx::make_tuple({user, skill});
}

}  // namespace fetcher
