// Builds a skill's folder in the central skill directory from its package.
#include "fetcher.hpp"

using namespace nb::literals;

namespace fetcher {

nb::object path_join(nb::handle base, const char* part) { return vx::path_join(base, vx::lit(part)); }

nb::object skill_folder(nb::handle skill_name) {
    return vx::path_join(vx::global("Path")(vx::call("get_central_skills_dir")), skill_name);
}

namespace {

// "PK\3\4", the signature of a ZIP local file header.
constexpr std::string_view kZipMagic("PK\x03\x04", 4);
// File type bits of a member made on a Unix system (st_mode in the high word).
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kSymlinkType = 0120000;

[[noreturn]] void refuse_member(const char* what, nb::handle name) {
    raise_str(PyExc_ValueError, vx::concat({vx::lit(what), nb::repr(name)}));
}

bool climbs_or_roots(nb::handle name) {
    Py_ssize_t n = vx::str_len(name);
    if (n == 0)
        return false;
    Py_UCS4 first = vx::char_at(name, 0);
    if (first == '/' || first == '\\')
        return true;
    bool drive_letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (n >= 2 && drive_letter && vx::char_at(name, 1) == ':')
        return true;
    if (vx::contains(name, vx::lit(std::string_view("\0", 1))))
        return true;
    // Any ".." component, with either separator, counts.
    Py_ssize_t start = 0;
    for (Py_ssize_t i = 0; i <= n; ++i) {
        if (i < n) {
            Py_UCS4 c = vx::char_at(name, i);
            if (c != '/' && c != '\\')
                continue;
        }
        if (i - start == 2 && vx::char_at(name, start) == '.' && vx::char_at(name, start + 1) == '.')
            return true;
        start = i + 1;
    }
    return false;
}

// Every member must land inside the skill folder, also through links that
// already exist there, and none may be a symbolic link itself.
void check_members(nb::handle infos, nb::handle folder) {
    nb::object root = folder.attr("resolve")();
    for (nb::handle info : infos) {
        nb::object name = info.attr("filename");
        if (climbs_or_roots(name))
            refuse_member("ZIP 成员路径超出技能目录: ", name);
        unsigned long mode = PyLong_AsUnsignedLong(info.attr("external_attr").ptr());
        if (PyErr_Occurred())
            vx::rethrow();
        if (((mode >> 16) & kTypeMask) == kSymlinkType)
            refuse_member("ZIP 成员是符号链接: ", name);
        nb::object target = vx::path_join(folder, name).attr("resolve")();
        if (!vx::truth(target.attr("is_relative_to")(root)))
            refuse_member("ZIP 成员路径超出技能目录: ", name);
    }
}

void extract_zip(nb::handle content, nb::handle folder) {
    nb::object stream = vx::global("io").attr("BytesIO")(content);
    nb::object archive = vx::global("zipfile").attr("ZipFile")(stream);
    try {
        nb::object infos = archive.attr("infolist")();
        check_members(infos, folder);
        archive.attr("extractall")(folder, infos);
    } catch (...) {
        try {
            archive.attr("close")();
        } catch (nb::python_error&) {
            // The extraction's own error is the one to report.
        }
        throw;
    }
    archive.attr("close")();
}

nb::object build_skill_dir(nb::object skill_name, nb::object content, nb::object version) {
    vx::expect_str(skill_name, "skill_name");
    vx::expect_exact(content, &PyBytes_Type, "content", "bytes");
    vx::expect_str(version, "version");
    // Callable on its own, so the name is checked here as well as when parsed.
    if (!is_plain_component(skill_name))
        raise_str(PyExc_ValueError, vx::concat({vx::lit("无效的 Skill 名称: "), nb::repr(skill_name)}));

    nb::object folder = skill_folder(skill_name);
    folder.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);

    PyObject* head = PySequence_GetSlice(content.ptr(), 0, 4);
    if (!head)
        vx::rethrow();
    if (vx::equal(nb::steal(head), vx::global("_ZIP_MAGIC")))
        extract_zip(content, folder);
    else
        path_join(folder, "SKILL.md").attr("write_bytes")(content);

    nb::object data = path_join(folder, "data");
    data.attr("mkdir")("exist_ok"_a = true);
    nb::object record = vx::make_dict({{"version", version}, {"name", skill_name}});
    nb::object text = vx::global("json").attr("dumps")(record, "ensure_ascii"_a = false);
    path_join(data, "VERSION.json").attr("write_bytes")(text.attr("encode")("utf-8"));
    return folder;
}

}  // namespace

void define_skill_dir(nb::module_& m) {
    m.attr("_ZIP_MAGIC") = nb::bytes(kZipMagic.data(), kZipMagic.size());
    m.def("_build_skill_dir", &build_skill_dir, vx::arg("skill_name"), vx::arg("content"),
          vx::arg("version"));
}

}  // namespace fetcher
