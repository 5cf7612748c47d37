// Builds a skill's folder in the central skill directory from its package.
// The new folder is built aside and swapped into place (swap.cpp), so nothing
// is ever written into a folder that is installed, nor through a link it holds.
#include "ops.hpp"

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fetcher {
namespace {

// "PK\3\4", the signature of a ZIP local file header.
constexpr std::string_view kZipMagic("PK\x03\x04", 4);
// File type bits of a member made on a Unix system (st_mode in the high word).
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kSymlinkType = 0120000;
// Limits of an archive: what its members unpack to together, how many there
// are (and, no more than those, how many folders they make) and how deep a
// member sits. The depth keeps every later walk of the folder (copies,
// removals) far from the host's recursion limit.
constexpr long long kMaxUnpackedBytes = 256LL * 1024 * 1024;
constexpr long long kMaxArchiveMembers = 10000;
constexpr long long kMaxMemberDepth = 100;

constinit vx::Key outside_message{"ZIP 成员路径超出技能目录: "}, too_deep_message{"ZIP 成员目录层级过深: "},
    symlink_message{"ZIP 成员是符号链接: "};
constinit vx::Key too_many_message{"技能包成员过多，超过 "}, too_many_unit{" 个"};
constinit vx::Key too_many_folders_message{"技能包创建的目录过多，超过 "};
constinit vx::Key too_large_message{"技能包解压后过大，超过 "}, too_large_unit{" 字节"};
constinit vx::Key bad_name_message{"无效的 Skill 名称: "};
constinit vx::Key skill_md{"SKILL.md"}, data_name{"data"}, record_name{"VERSION.json"};
constinit vx::Key write_bytes{"write_bytes"}, resolve{"resolve"};

[[noreturn]] void refuse_member(const vx::Key& what, nb::handle name) {
    vx::raise_str(PyExc_ValueError, cut_text(vx::concat({what, nb::repr(name)})));
}

[[noreturn]] void refuse_archive(const vx::Key& what, Py_ssize_t limit, const vx::Key& unit) {
    vx::raise_str(PyExc_ValueError, vx::concat({what, vx::decimal(limit), unit}));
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
    if (vx::contains_char(name, 0))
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

// A folder that unpacking makes: a part of a member's name in the folder
// that the parts before it name (0: the skill folder itself).
struct Folder {
    size_t parent;
    std::string_view name;
    bool operator==(const Folder&) const = default;
};
struct FolderHash {
    size_t operator()(const Folder& f) const { return std::hash<std::string_view>{}(f.name) * 31 + f.parent; }
};

// Whether unpacking makes more than `limit` folders, one shared by many
// members counted once. Members at depth 100, each under a chain of folders
// of its own, would make a hundred folders apiece while passing the count of
// members. Names are read as the host's ZIP reader extracts them: parts
// between slashes, empty and "." parts dropped, the last part a file unless
// the name ends with a slash.
bool makes_more_folders(nb::handle infos, Py_ssize_t limit) {
    static constinit vx::Key filename{"filename"};
    std::vector<nb::object> names;  // keeps the texts the folders point into
    std::vector<std::string_view> parts;
    std::unordered_map<Folder, size_t, FolderHash> made;
    for (nb::handle info : infos) {
        names.push_back(info.attr(filename));
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(names.back().ptr(), &size);
        if (!data)
            vx::rethrow();
        std::string_view rest(data, (size_t)size);
        bool is_folder = rest.ends_with('/');
        parts.clear();
        while (!rest.empty()) {
            size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
            if (!part.empty() && part != ".")
                parts.push_back(part);
        }
        if (!is_folder && !parts.empty())
            parts.pop_back();
        size_t parent = 0;
        for (std::string_view part : parts) {
            auto [at, added] = made.try_emplace(Folder{parent, part}, made.size() + 1);
            if (added && (Py_ssize_t)made.size() > limit)
                return true;
            parent = at->second;
        }
    }
    return false;
}

// The archive as a whole: how many members, how many folders they make (no
// more than members), and what they unpack to, by the sizes it declares (a
// member that inflates past its declared size is refused as it is unpacked).
void check_archive(nb::handle infos) {
    static constinit vx::Key file_size{"file_size"};
    Py_ssize_t max_members = vx::as_index(op::_MAX_ARCHIVE_MEMBERS.get());
    if (vx::length(infos) > max_members)
        refuse_archive(too_many_message, max_members, too_many_unit);
    if (makes_more_folders(infos, max_members))
        refuse_archive(too_many_folders_message, max_members, too_many_unit);
    Py_ssize_t max_bytes = vx::as_index(op::_MAX_UNPACKED_BYTES.get());
    nb::object limit = vx::py_int(max_bytes);
    nb::object total = vx::py_int(0);
    for (nb::handle info : infos) {
        total = total + info.attr(file_size);
        if (vx::less(limit, total))
            refuse_archive(too_large_message, max_bytes, too_large_unit);
    }
}

// Every member must land inside the skill folder being built, and none may
// be a symbolic link. The folder is new, so no link of an installed one lies
// on a member's way.
void check_members(nb::handle infos, nb::handle folder) {
    static constinit vx::Key filename{"filename"}, external_attr{"external_attr"},
        is_relative_to{"is_relative_to"};
    check_archive(infos);
    Py_ssize_t max_depth = vx::as_index(op::_MAX_MEMBER_DEPTH.get());
    nb::object root = vx::call_method(folder, resolve);
    for (nb::handle info : infos) {
        nb::object name = info.attr(filename);
        if (climbs_or_roots(name))
            refuse_member(outside_message, name);
        if (member_depth(name) > max_depth)
            refuse_member(too_deep_message, name);
        unsigned long mode = PyLong_AsUnsignedLong(info.attr(external_attr).ptr());
        if (PyErr_Occurred())
            vx::rethrow();
        if (((mode >> 16) & kTypeMask) == kSymlinkType)
            refuse_member(symlink_message, name);
        nb::object target = vx::call_method(vx::path_join(folder, name), resolve);
        if (!vx::truth(vx::call_method(target, is_relative_to, root)))
            refuse_member(outside_message, name);
    }
}

void extract_zip(nb::handle content, nb::handle build) {
    static constinit vx::Key bytes_io{"BytesIO"}, zip_file{"ZipFile"}, infolist{"infolist"}, close{"close"};
    // Counted before the zip reader builds an object for every member.
    Py_ssize_t max_members = vx::as_index(op::_MAX_ARCHIVE_MEMBERS.get());
    if (lists_more_members(content, max_members))
        refuse_archive(too_many_message, max_members, too_many_unit);
    nb::object stream = vx::call_method(op::io.get(), bytes_io, content);
    nb::object archive = vx::call_method(op::zipfile.get(), zip_file, stream);
    try {
        nb::object infos = vx::call_method(archive, infolist);
        check_members(infos, build);
        unpack_members(archive, infos, content, build);
    } catch (...) {
        // The extraction's own error is the one to report.
        vx::close_quietly(archive);
        throw;
    }
    vx::call_method(archive, close);
}

// Carries over what the previous folder holds and the new build does not:
// files and links as they are (a link is copied, never followed), folders
// merged where both sides have a real one. Where both hold a name, the build
// wins. Pipes, sockets and devices are no part of a skill and stay behind:
// reading one could wait or run on for ever.
void keep_old_entries(nb::handle old_dir, nb::handle build_dir) {
    static constinit vx::Key iterdir{"iterdir"}, name{"name"}, mkdir{"mkdir"}, symlink_to{"symlink_to"},
        readlink{"readlink"}, copy2{"copy2"}, copystat{"copystat"};
    nb::object shutil = op::shutil.get();
    for (nb::handle entry : vx::to_list(vx::call_method(old_dir, iterdir))) {
        nb::object target = vx::path_join(build_dir, entry.attr(name));
        EntryKind kind = entry_kind(entry);
        EntryKind built = entry_kind(target);
        if (built != EntryKind::missing) {
            if (kind == EntryKind::folder && built == EntryKind::folder)
                keep_old_entries(entry, target);
            continue;
        }
        switch (kind) {
        case EntryKind::link:
            vx::call_method(target, symlink_to, vx::call_method(entry, readlink));
            break;
        case EntryKind::folder:
            vx::call_method(target, mkdir);
            keep_old_entries(entry, target);
            vx::call_method(shutil, copystat, entry, target);
            break;
        case EntryKind::file:
            vx::call_method(shutil, copy2, entry, target);
            break;
        case EntryKind::missing:
        case EntryKind::special:
            break;
        }
    }
}

}  // namespace

nb::object zip_magic() { return nb::bytes(kZipMagic.data(), kZipMagic.size()); }
nb::object max_unpacked_bytes() { return vx::py_int(kMaxUnpackedBytes); }
nb::object max_archive_members() { return vx::py_int(kMaxArchiveMembers); }
nb::object max_member_depth() { return vx::py_int(kMaxMemberDepth); }

nb::object skill_folder(nb::handle skill_name) {
    return vx::path_join(op::Path(op::get_central_skills_dir()), skill_name);
}

void fill_build(nb::handle build, nb::handle skill_name, nb::handle content, nb::handle version,
                nb::handle keep_from) {
    static constinit vx::Key mkdir{"mkdir"}, exist_ok{"exist_ok"}, version_key{"version"}, name_key{"name"};
    static constinit vx::Key dumps{"dumps"}, ensure_ascii{"ensure_ascii"}, encode{"encode"}, utf8{"utf-8"};
    if (vx::equal(vx::head(content, 4), op::_ZIP_MAGIC.get()))
        extract_zip(content, build);
    else
        vx::call_method(vx::path_join(build, skill_md), write_bytes, content);

    nb::object data = vx::path_join(build, data_name);
    vx::call_method(data, mkdir, {}, {{exist_ok, Py_True}});
    nb::object record = vx::make_dict({{version_key, version}, {name_key, skill_name}});
    nb::object text = vx::call_method(op::json.get(), dumps, {record}, {{ensure_ascii, Py_False}});
    vx::call_method(vx::path_join(data, record_name), write_bytes, vx::call_method(text, encode, utf8));

    if (!keep_from.is_none())
        keep_old_entries(keep_from, build);
}

nb::object build_skill_dir(nb::object skill_name, nb::object content, nb::object version) {
    vx::expect_str(skill_name, "skill_name");
    vx::expect_exact(content, &PyBytes_Type, "content", "bytes");
    vx::expect_str(version, "version");
    // Callable on its own, so the name is checked here as well as when parsed.
    if (!is_plain_component(skill_name))
        vx::raise_str(PyExc_ValueError, cut_text(vx::concat({bad_name_message, nb::repr(skill_name)})));

    recover_stopped_swaps();
    nb::object folder = skill_folder(skill_name);
    SkillLock lock(folder, skill_name);
    clear_leftovers(folder, skill_name);
    // An existing folder keeps what the package does not replace; anything
    // else in its place (a link above all) is replaced and never read.
    nb::object keep_from = entry_kind(folder) == EntryKind::folder ? folder : nb::none();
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

}  // namespace fetcher
