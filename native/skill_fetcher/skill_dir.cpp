// Builds a skill's folder in the central skill directory from its package.
// The new folder is built aside and swapped into place (swap.cpp), so nothing
// is ever written into a folder that is installed, nor through a link it holds.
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
// Limits of an archive: what its members unpack to together, how many there
// are and how deep a member sits. The depth keeps every later walk of the
// folder (copies, removals) far from the host's recursion limit.
constexpr long long kMaxUnpackedBytes = 256LL * 1024 * 1024;
constexpr long long kMaxArchiveMembers = 10000;
constexpr long long kMaxMemberDepth = 100;

[[noreturn]] void refuse_member(const char* what, nb::handle name) {
    raise_str(PyExc_ValueError, vx::concat({vx::lit(what), nb::repr(name)}));
}

[[noreturn]] void refuse_archive(const char* what, Py_ssize_t limit, const char* unit) {
    raise_str(PyExc_ValueError,
              vx::concat({vx::lit(what), nb::str(vx::py_int(limit)), vx::lit(unit)}));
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

// Folders a member sits in plus itself: the non-empty parts between slashes.
Py_ssize_t member_depth(nb::handle name) {
    Py_ssize_t n = vx::str_len(name);
    Py_ssize_t depth = 0;
    bool in_part = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        bool slash = vx::char_at(name, i) == '/';
        if (!slash && !in_part)
            ++depth;
        in_part = !slash;
    }
    return depth;
}

// The archive as a whole: how many members and what they unpack to, by the
// sizes it declares (the host's ZIP reader never yields more than those).
void check_archive(nb::handle infos) {
    Py_ssize_t max_members = vx::as_index(vx::global("_MAX_ARCHIVE_MEMBERS"));
    if (vx::length(infos) > max_members)
        refuse_archive("技能包成员过多，超过 ", max_members, " 个");
    Py_ssize_t max_bytes = vx::as_index(vx::global("_MAX_UNPACKED_BYTES"));
    nb::object limit = vx::py_int(max_bytes);
    nb::object total = vx::py_int(0);
    for (nb::handle info : infos) {
        PyObject* sum = PyNumber_Add(total.ptr(), info.attr("file_size").ptr());
        if (!sum)
            vx::rethrow();
        total = nb::steal(sum);
        if (vx::less(limit, total))
            refuse_archive("技能包解压后过大，超过 ", max_bytes, " 字节");
    }
}

// Every member must land inside the skill folder being built, and none may
// be a symbolic link. The folder is new, so no link of an installed one lies
// on a member's way.
void check_members(nb::handle infos, nb::handle folder) {
    check_archive(infos);
    Py_ssize_t max_depth = vx::as_index(vx::global("_MAX_MEMBER_DEPTH"));
    nb::object root = folder.attr("resolve")();
    for (nb::handle info : infos) {
        nb::object name = info.attr("filename");
        if (climbs_or_roots(name))
            refuse_member("ZIP 成员路径超出技能目录: ", name);
        if (member_depth(name) > max_depth)
            refuse_member("ZIP 成员目录层级过深: ", name);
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

void extract_zip(nb::handle content, nb::handle build) {
    nb::object stream = vx::global("io").attr("BytesIO")(content);
    nb::object archive = vx::global("zipfile").attr("ZipFile")(stream);
    try {
        nb::object infos = archive.attr("infolist")();
        check_members(infos, build);
        archive.attr("extractall")(build, infos);
    } catch (...) {
        // The extraction's own error is the one to report.
        vx::close_quietly(archive);
        throw;
    }
    archive.attr("close")();
}

// Carries over what the previous folder holds and the new build does not:
// files and links as they are (a link is copied, never followed), folders
// merged where both sides have a real one. Where both hold a name, the build
// wins.
void keep_old_entries(nb::handle old_dir, nb::handle build_dir) {
    nb::object shutil = vx::global("shutil");
    for (nb::handle entry : vx::to_list(old_dir.attr("iterdir")())) {
        nb::object target = vx::path_join(build_dir, entry.attr("name"));
        bool entry_is_link = vx::truth(entry.attr("is_symlink")());
        if (lexists(target)) {
            bool both_folders = !entry_is_link && vx::truth(entry.attr("is_dir")()) &&
                                vx::truth(target.attr("is_dir")("follow_symlinks"_a = false));
            if (both_folders)
                keep_old_entries(entry, target);
            continue;
        }
        if (entry_is_link)
            target.attr("symlink_to")(entry.attr("readlink")());
        else if (vx::truth(entry.attr("is_dir")()))
            shutil.attr("copytree")(entry, target, "symlinks"_a = true);
        else
            shutil.attr("copy2")(entry, target);
    }
}

}  // namespace

void fill_build(nb::handle build, nb::handle skill_name, nb::handle content, nb::handle version,
                nb::handle keep_from) {
    PyObject* head = PySequence_GetSlice(content.ptr(), 0, 4);
    if (!head)
        vx::rethrow();
    if (vx::equal(nb::steal(head), vx::global("_ZIP_MAGIC")))
        extract_zip(content, build);
    else
        path_join(build, "SKILL.md").attr("write_bytes")(content);

    nb::object data = path_join(build, "data");
    data.attr("mkdir")("exist_ok"_a = true);
    nb::object record = vx::make_dict({{"version", version}, {"name", skill_name}});
    nb::object text = vx::global("json").attr("dumps")(record, "ensure_ascii"_a = false);
    path_join(data, "VERSION.json").attr("write_bytes")(text.attr("encode")("utf-8"));

    if (!keep_from.is_none())
        keep_old_entries(keep_from, build);
}

namespace {

nb::object build_skill_dir(nb::object skill_name, nb::object content, nb::object version) {
    vx::expect_str(skill_name, "skill_name");
    vx::expect_exact(content, &PyBytes_Type, "content", "bytes");
    vx::expect_str(version, "version");
    // Callable on its own, so the name is checked here as well as when parsed.
    if (!is_plain_component(skill_name))
        raise_str(PyExc_ValueError, vx::concat({vx::lit("无效的 Skill 名称: "), nb::repr(skill_name)}));

    nb::object folder = skill_folder(skill_name);
    clear_leftovers(folder, skill_name);
    // An existing folder keeps what the package does not replace.
    nb::object keep_from = vx::truth(folder.attr("exists")()) ? folder : nb::none();
    Work work = open_work(folder, skill_name);
    try {
        fill_build(work.build, skill_name, content, version, keep_from);
        swap_in(work, folder);
    } catch (...) {
        undo(work, folder);
        throw;
    }
    drop(work);
    return folder;
}

}  // namespace

void define_skill_dir(nb::module_& m) {
    m.attr("_ZIP_MAGIC") = nb::bytes(kZipMagic.data(), kZipMagic.size());
    m.attr("_MAX_UNPACKED_BYTES") = vx::py_int(kMaxUnpackedBytes);
    m.attr("_MAX_ARCHIVE_MEMBERS") = vx::py_int(kMaxArchiveMembers);
    m.attr("_MAX_MEMBER_DEPTH") = vx::py_int(kMaxMemberDepth);
    m.def("_build_skill_dir", &build_skill_dir, vx::arg("skill_name"), vx::arg("content"),
          vx::arg("version"));
}

}  // namespace fetcher
