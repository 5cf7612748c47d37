// Replacing a skill folder without ever losing it. The new folder is built in
// a hidden work folder beside the skills (the same file system), then swapped
// into place; the folder it replaces waits in the work folder until the
// installation has succeeded, and goes back into place if it fails. A run
// killed at any point leaves the old folder or the new one in place; its work
// folder is cleared by the next build of the same skill.
#include "fetcher.hpp"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>

using namespace nb::literals;

namespace fetcher {

namespace {

constexpr const char* kWorkPrefix = ".vexlor-install-";

// The same for every build of one skill, so that the next build finds what a
// killed one left behind; FNV-1a of the name's bytes keeps any name short.
std::string work_prefix(nb::handle skill_name) {
    nb::object raw = skill_name.attr("encode")("utf-8", "surrogatepass");
    const char* bytes = PyBytes_AS_STRING(raw.ptr());
    std::uint64_t hash = 14695981039346656037ULL;
    for (Py_ssize_t i = 0; i < PyBytes_GET_SIZE(raw.ptr()); ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ULL;
    }
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kWorkPrefix) + tag + "-";
}

nb::object rmtree(nb::handle path) {
    return vx::global("shutil").attr("rmtree")(path, "ignore_errors"_a = true);
}

// Swaps two entries of one file system in a single step where the system
// offers it, so that no moment passes with neither in place. False when it
// cannot; the caller then renames twice.
bool exchange(nb::handle a, nb::handle b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    nb::bytes from = nb::steal<nb::bytes>(PyObject_Bytes(a.ptr()));
    nb::bytes to = nb::steal<nb::bytes>(PyObject_Bytes(b.ptr()));
    if (!from.is_valid() || !to.is_valid())
        vx::rethrow();
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    Py_END_ALLOW_THREADS
    return rc == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

}  // namespace

bool lexists(nb::handle path) {
    return vx::truth(path.attr("exists")("follow_symlinks"_a = false));
}

void clear_leftovers(nb::handle folder, nb::handle skill_name) {
    nb::object central = folder.attr("parent");
    if (!vx::truth(central.attr("is_dir")()))
        return;
    nb::str prefix = vx::lit(work_prefix(skill_name));
    for (nb::handle entry : vx::to_list(central.attr("iterdir")())) {
        if (!vx::tail_match(entry.attr("name"), prefix, -1))
            continue;
        if (vx::truth(entry.attr("is_symlink")()) || !vx::truth(entry.attr("is_dir")()))
            continue;
        // Killed between the two renames of a swap: the old folder goes back.
        nb::object old = path_join(entry, "old");
        if (!lexists(folder) && lexists(old))
            old.attr("rename")(folder);
        rmtree(entry);
    }
}

Work open_work(nb::handle folder, nb::handle skill_name) {
    nb::object central = folder.attr("parent");
    central.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    Work work;
    work.root = vx::global("Path")(vx::global("tempfile").attr("mkdtemp")(
        "prefix"_a = vx::lit(work_prefix(skill_name)), "dir"_a = central));
    work.build = path_join(work.root, "new");
    work.aside = path_join(work.root, "old");
    try {
        // Made like any folder, not with the work folder's private mode.
        work.build.attr("mkdir")();
    } catch (...) {
        rmtree(work.root);
        throw;
    }
    return work;
}

void swap_in(Work& work, nb::handle folder) {
    if (!lexists(folder)) {
        work.build.attr("rename")(folder);
        work.in_place = true;
        return;
    }
    work.had_old = true;
    if (exchange(work.build, folder)) {
        work.in_place = true;
        // The replaced folder now sits at the build's path; under its own name
        // a later build can put it back should a crash ever leave neither.
        nb::object named = work.aside;
        work.aside = work.build;
        work.build.attr("rename")(named);
        work.aside = named;
        return;
    }
    folder.attr("rename")(work.aside);
    work.build.attr("rename")(folder);
    work.in_place = true;
}

void undo(Work& work, nb::handle folder) {
    nb::object failed = path_join(work.root, "failed");
    if (work.in_place && !work.had_old) {
        // Out of place first, so that a partly removed folder is never there.
        folder.attr("rename")(failed);
    } else if (work.in_place) {
        if (!exchange(work.aside, folder)) {
            folder.attr("rename")(failed);
            work.aside.attr("rename")(folder);
        }
    } else if (work.had_old) {
        work.aside.attr("rename")(folder);
    }
    rmtree(work.root);
}

void drop(const Work& work) { rmtree(work.root); }

}  // namespace fetcher
