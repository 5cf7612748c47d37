// Skill identifiers: "username@skill_name", the skill name being a folder name.
#include "fetcher.hpp"

namespace fetcher {

bool is_plain_component(nb::handle name) {
    if (vx::str_len(name) == 0)
        return false;
    if (vx::str_equal(name, vx::lit(".")) || vx::str_equal(name, vx::lit("..")))
        return false;
    using namespace std::string_view_literals;
    for (std::string_view bad : {"/"sv, "\\"sv, "\0"sv})
        if (vx::contains(name, vx::lit(bad)))
            return false;
    return true;
}

namespace {

nb::object parse_identifier(nb::object identifier) {
    vx::expect_str(identifier, "identifier");
    Py_ssize_t n = vx::str_len(identifier);
    nb::str at = vx::lit("@");
    Py_ssize_t count = PyUnicode_Count(identifier.ptr(), at.ptr(), 0, n);
    if (count < 0)
        vx::rethrow();
    if (count != 1)
        raise_str(PyExc_ValueError,
                  vx::concat({vx::lit("无效的 Skill 标识符: "), nb::repr(identifier),
                              vx::lit("，应为 username@skill_name 格式")}));
    Py_ssize_t split = vx::find(identifier, at);
    nb::str user = vx::slice(identifier, 0, split);
    nb::str skill = vx::slice(identifier, split + 1, n);
    if (vx::str_len(user) == 0 || !is_plain_component(skill))
        raise_str(PyExc_ValueError,
                  vx::concat({vx::lit("标识符格式错误: "), nb::repr(identifier)}));
    return vx::make_tuple({user, skill});
}

}  // namespace

void define_identifier(nb::module_& m) {
    m.def("_parse_identifier", &parse_identifier, vx::arg("identifier"));
}

}  // namespace fetcher
