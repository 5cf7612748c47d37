// Replacing a skill folder without ever losing it. The new folder is built in
// a hidden work folder beside the skills (the same file system), then swapped
// into place; the folder it replaces waits in the work folder until the
// installation has succeeded, and goes back into place if it fails. A run
// killed at any point leaves the old folder or the new one in place; its work
// folder is cleared by the next build of the same skill. So that a power cut
// does the same, the new folder is on disk before it takes its place, and
// the swap is on disk before the folder it replaced can be deleted.
//
// Builds of one skill take turns under an advisory lock, a file beside the
// skills, so that no build judges, swaps or clears what another is working on.
// Every name the installer gives its own files there begins with a dot, which
// no skill name may.
#include "ops.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fetcher {
namespace {

constexpr const char* kWorkPrefix = ".vexlor-install-";

constinit vx::Key new_name{"new"}, old_name{"old"}, failed_name{"failed"}, handed_name{"manager"},
    garbage_name{"garbage"};
// The file in a work folder that names the skill it builds, for a build of
// another skill to find where a replaced folder goes back.
constexpr const char* kSkillNameFile = "skill-name";
constinit vx::Key skill_name_file{kSkillNameFile};
// No skill name is longer in UTF-8.
constexpr size_t kMaxNameBytes = 255;
// The hexadecimal digits of a tag, after the prefix.
constexpr Py_ssize_t kTagDigits = 16;
// Seconds between two tries for a lock that another build holds.
constexpr double kLockPauseSeconds = 0.05;
constinit vx::Key parent{"parent"}, name{"name"}, iterdir{"iterdir"};

// The same for every build of one skill, so that the next build finds what a
// killed one left behind; FNV-1a of the name's bytes keeps any name short.
// Two names of one hash share their work folders' prefix and their lock, and
// so also take turns.
std::string install_tag(nb::handle skill_name) {
    nb::object raw = vx::checked(PyUnicode_AsEncodedString(skill_name.ptr(), "utf-8", "surrogatepass"));
    const char* bytes = PyBytes_AS_STRING(raw.ptr());
    std::uint64_t hash = 14695981039346656037ULL;
    for (Py_ssize_t i = 0; i < PyBytes_GET_SIZE(raw.ptr()); ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ULL;
    }
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kWorkPrefix) + tag;
}

nb::str work_prefix(nb::handle skill_name) { return vx::lit(install_tag(skill_name) + "-"); }

// Tries of a removal that Ctrl-C keeps interrupting, before the interrupt
// goes on with the removal unfinished.
constexpr int kRemovalTries = 100;

// Removes a work folder whole. A Ctrl-C that comes while it is removed
// waits for the removal to finish and then goes on as it came, so that an
// interrupted clean-up leaves no half work folder beside an installed skill.
void rmtree(nb::handle path) {
    static constinit vx::Key rmtree_name{"rmtree"}, ignore_errors{"ignore_errors"};
    std::optional<nb::python_error> interrupt;
    for (int attempt = 0; attempt < kRemovalTries; ++attempt) {
        try {
            vx::call_method(op::shutil.get(), rmtree_name, {path}, {{ignore_errors, Py_True}});
            break;
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_KeyboardInterrupt))
                throw;
            if (!interrupt)
                interrupt.emplace(std::move(e));
        }
    }
    if (interrupt)
        throw *interrupt;
}

// Marks the replaced folder that a work folder holds as garbage before any of
// it is deleted: renamed from `old`, in one step that runs no host code, it
// is never put back, however little of it a killed deletion leaves. Only
// while something stands in the skill folder's place `place`: a replaced
// folder with nothing in its place is the one whole version left, whatever
// a build believes of it. The mark is on disk before anything is deleted.
// False when it stays unmarked.
bool mark_garbage(nb::handle root, nb::handle place) {
    nb::bytes from = fs_path(vx::path_join(root, old_name));
    nb::bytes to = fs_path(vx::path_join(root, garbage_name));
    nb::bytes at = fs_path(place);
    enum { marked, none_aside, kept } outcome = kept;
    vx::without_gil([&] {
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            outcome = errno == ENOENT ? none_aside : kept;
        else if (lstat(at.c_str(), &st) == 0 && ::rename(from.c_str(), to.c_str()) == 0)
            outcome = marked;
    });
    if (outcome != marked)
        return outcome == none_aside;
    try {
        flush_folder(root);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return false;
    }
    return true;
}

// Removes a work folder whole, its replaced folder marked as garbage first.
// One that cannot be marked stays, whole, for a later build to deal with.
void discard(nb::handle root, nb::handle place) {
    if (mark_garbage(root, place))
        rmtree(root);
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
    vx::without_gil([&] { rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE); });
    return rc == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

// The renames of a swap reach the disk before the replaced folder can be
// deleted, so that a power cut never finds neither version.
void flush_place(nb::handle folder) { flush_folder(folder.attr(parent)); }

// What of a swap happened, as the file system shows it rather than as the
// calls returned: an exception raised by a signal handler right after a
// rename succeeded skips what swap_in records of it. The replaced folder is
// aside once `old` exists; the build has left its own path, into place,
// once `new` is gone.
void observe(Work& work) {
    nb::object named = vx::path_join(work.root, old_name);
    if (vx::lexists(named)) {
        work.aside = named;
        work.had_old = true;
    }
    if (!vx::lexists(work.build))
        work.in_place = true;
}

// A last try to put a folder back, after another failure that is reported.
void put_back(nb::handle from, nb::handle to) {
    try {
        vx::rename(from, to);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
    }
}

// Puts the replaced folder back in place, or on a first install takes the
// new one away, as far as swap_in got.
void move_back(const Work& work, nb::handle folder) {
    nb::object failed = vx::path_join(work.root, failed_name);
    if (work.in_place && !work.had_old) {
        // Out of place first, so that a partly removed folder is never there.
        vx::rename(folder, failed);
    } else if (work.in_place) {
        if (exchange(work.aside, folder))
            return;
        vx::rename(folder, failed);
        try {
            vx::rename(work.aside, folder);
        } catch (nb::python_error&) {
            // Better the new version, whole, than none at all.
            put_back(failed, folder);
            throw;
        }
    } else if (work.had_old) {
        vx::rename(work.aside, folder);
    }
}

// The work folder goes also when an undo failed, save the replaced folder
// while nothing stands in its place: that one stays alone, for the next build
// of the skill to put back. The undo's own error is the one reported.
void clear_after_failed_undo(const Work& work, nb::handle folder) {
    try {
        if (!work.had_old || vx::lexists(folder) || !vx::lexists(work.aside)) {
            discard(work.root, folder);
            return;
        }
        nb::object named = vx::path_join(work.root, skill_name_file);
        for (nb::handle entry : vx::to_list(vx::call_method(work.root, iterdir)))
            if (!vx::equal(entry, work.aside) && !vx::equal(entry, named))
                rmtree(entry);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
    }
}

// The install locks this process holds, by the descriptors of their open
// files. A lock belongs to its open file, which a fork shares: a child would
// hold its parent's locks for as long as it lives, the parent long dead, and
// its own install of the skill would wait for itself. So a child closes its
// copies of them at once after the fork, and holds none; its installs wait
// for its parent's as any other process's do. A descriptor is listed before
// its lock is taken and closed before it leaves the list, both under the
// list's mutex, which a fork takes first: a child never gets a copy of a lock
// that is not listed, nor closes a descriptor that is no longer the lock's.
struct HeldLocks {
    std::mutex mutex;
    std::vector<int*> descriptors;  // each SkillLock's own descriptor cell
};

// Made once and never destroyed: a thread may release its lock while the
// process runs its exit handlers.
HeldLocks& held_locks() {
    static HeldLocks* locks = new HeldLocks;
    return *locks;
}

void before_fork() { held_locks().mutex.lock(); }
void after_fork_in_parent() { held_locks().mutex.unlock(); }
void after_fork_in_child() {
    HeldLocks& held = held_locks();
    for (int* fd : held.descriptors) {
        close(*fd);
        *fd = -1;
    }
    held.descriptors.clear();
    held.mutex.unlock();
}

// Opens the lock file and lists its descriptor; errno where it fails.
int open_listed(const char* path, int* fd) {
    HeldLocks& held = held_locks();
    static std::once_flag hooked;
    std::call_once(hooked, [] { pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child); });
    std::lock_guard<std::mutex> guard(held.mutex);
    // flock needs no more than a read descriptor, so a lock file left
    // read-only (by a run under another user) still serves.
    *fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (*fd < 0)
        return errno;
    try {
        held.descriptors.push_back(fd);
    } catch (const std::bad_alloc&) {
        close(*fd);
        *fd = -1;
        return ENOMEM;
    }
    return 0;
}

// Takes the descriptor off the list and closes it, which releases the lock.
void close_listed(int* fd) {
    HeldLocks& held = held_locks();
    std::lock_guard<std::mutex> guard(held.mutex);
    if (*fd < 0)
        return;  // closed by a fork: this is the child
    std::erase(held.descriptors, fd);
    flock(*fd, LOCK_UN);
    close(*fd);
    *fd = -1;
}

}  // namespace

SkillLock::SkillLock(nb::handle folder, nb::handle skill_name) {
    nb::object central = folder.attr(parent);
    vx::make_dirs(central);
    take(central, install_tag(skill_name), true);
}

SkillLock::SkillLock(nb::handle central, const std::string& tag) { take(central, tag, false); }

void SkillLock::take(nb::handle central, const std::string& tag, bool wait) {
    static constinit vx::Key sleep{"sleep"};
    nb::object path = vx::path_join(central, vx::lit(tag + ".lock"));
    nb::bytes raw = fs_path(path);
    // Waits as long as the other build takes. time.sleep is looked up at each
    // pause, so that a library which replaces it (gevent) runs other work in
    // the meantime, the build holding the lock included; Ctrl-C raised there,
    // or seen between tries, ends the wait.
    try {
        nb::object pause = nb::float_(kLockPauseSeconds);
        for (;;) {
            int error = 0;
            // Opened again where a fork during a pause closed it in this child.
            vx::without_gil([&] {
                if (*fd_ < 0)
                    error = open_listed(raw.c_str(), fd_.get());
                if (error == 0 && flock(*fd_, LOCK_EX | LOCK_NB) != 0)
                    error = errno;
            });
            if (error == 0)
                return;
            if (*fd_ < 0 || (error != EWOULDBLOCK && error != EINTR))
                raise_os_error(error, path);
            if (!wait) {
                close_listed(fd_.get());
                return;
            }
            if (PyErr_CheckSignals() < 0)
                vx::rethrow();
            vx::call_method(op::time.get(), sleep, pause);
        }
    } catch (...) {
        close_listed(fd_.get());
        throw;
    }
}

SkillLock::~SkillLock() { close_listed(fd_.get()); }

void clear_leftovers(nb::handle folder, nb::handle skill_name) {
    nb::object central = folder.attr(parent);
    if (!vx::is_dir(central))
        return;
    nb::str prefix = work_prefix(skill_name);
    for (nb::handle entry : vx::to_list(vx::call_method(central, iterdir))) {
        if (!vx::starts_with(entry.attr(name), prefix))
            continue;
        if (vx::is_symlink(entry) || !vx::is_dir(entry))
            continue;
        // Killed between the two renames of a swap: the old folder goes back.
        nb::object old = vx::path_join(entry, old_name);
        if (!vx::lexists(folder) && vx::lexists(old))
            vx::rename(old, folder);
        discard(entry, folder);
    }
}

namespace {

// The tag a work folder's name begins with, which also names the lock of its
// skill; empty for any other name.
std::string work_tag(nb::handle name) {
    static constinit vx::Key prefix{kWorkPrefix};
    if (!vx::starts_with(name, prefix))
        return {};
    Py_ssize_t start = vx::str_len(prefix);
    if (vx::str_len(name) <= start + kTagDigits || vx::char_at(name, start + kTagDigits) != '-')
        return {};
    std::string tag(kWorkPrefix);
    for (Py_ssize_t i = start; i < start + kTagDigits; ++i) {
        Py_UCS4 c = vx::char_at(name, i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
        tag += (char)c;
    }
    return tag;
}

// The skill a work folder builds, as it recorded it: a name that is one plain
// path component and whose tag is the work folder's, so that its lock is the
// one taken. A null object where there is no such record.
nb::object recorded_skill(nb::handle root, const std::string& tag) {
    nb::object raw = read_small_file(root, kSkillNameFile, kMaxNameBytes);
    if (!raw.is_valid())
        return nb::object();
    PyObject* decoded =
        PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.ptr()), PyBytes_GET_SIZE(raw.ptr()), nullptr);
    if (!decoded) {
        vx::drop_ordinary_error();
        return nb::object();
    }
    nb::object skill = nb::steal(decoded);
    if (!is_plain_component(skill) || install_tag(skill) != tag)
        return nb::object();
    return skill;
}

// Whether a work folder holds a swap, or the undo of one, that stopped half
// way: the replaced folder waits at `old` while the build still waits at
// `new`, or has been taken back out to `failed`. (A replaced folder alone
// may be one whose successor came into place and was removed by the user.)
bool swap_stopped(nb::handle root) {
    return vx::lexists(vx::path_join(root, old_name)) &&
           (vx::lexists(vx::path_join(root, new_name)) || vx::lexists(vx::path_join(root, failed_name)));
}

void recover_stopped_swap(nb::handle central, nb::handle root) {
    std::string tag = work_tag(root.attr(name));
    if (tag.empty() || vx::is_symlink(root) || !vx::is_dir(root) || !swap_stopped(root))
        return;
    nb::object skill = recorded_skill(root, tag);
    if (!skill.is_valid())
        return;
    nb::object folder = vx::path_join(central, skill);
    if (vx::lexists(folder))
        return;
    SkillLock lock(central, tag);
    if (!lock.held())
        return;  // a build of the skill runs: what it left is its own to finish
    // Looked at again under the lock: a build of the skill may have come and
    // gone meanwhile.
    if (!swap_stopped(root) || vx::lexists(folder))
        return;
    vx::rename(vx::path_join(root, old_name), folder);
    discard(root, folder);
}

}  // namespace

void recover_stopped_swaps() {
    try {
        nb::object central = op::Path(op::get_central_skills_dir());
        if (!vx::is_dir(central))
            return;
        for (nb::handle entry : vx::to_list(vx::call_method(central, iterdir))) {
            try {
                recover_stopped_swap(central, entry);
            } catch (nb::python_error& e) {
                if (!vx::is_ordinary(e))
                    throw;
            }
        }
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
    }
}

Work open_work(nb::handle folder, nb::handle skill_name) {
    static constinit vx::Key mkdtemp{"mkdtemp"}, prefix{"prefix"}, dir{"dir"}, mkdir{"mkdir"},
        write_bytes{"write_bytes"};
    nb::object central = folder.attr(parent);
    vx::make_dirs(central);
    Work work;
    work.place = nb::borrow(folder);
    nb::object made =
        vx::call_method(op::tempfile.get(), mkdtemp, {}, {{prefix, work_prefix(skill_name)}, {dir, central}});
    work.root = op::Path(made);
    work.build = vx::path_join(work.root, new_name);
    work.aside = vx::path_join(work.root, old_name);
    work.handed = vx::path_join(work.root, handed_name);
    try {
        nb::object name_bytes = vx::checked(PyUnicode_AsUTF8String(skill_name.ptr()));
        vx::call_method(vx::path_join(work.root, skill_name_file), write_bytes, name_bytes);
        // Made like any folder, not with the work folder's private mode.
        vx::call_method(work.build, mkdir);
    } catch (...) {
        rmtree(work.root);
        throw;
    }
    return work;
}

void swap_in(Work& work, nb::handle folder) {
    flush_tree(work.build);
    if (!vx::lexists(folder)) {
        vx::rename(work.build, folder);
        work.in_place = true;
        flush_place(folder);
        return;
    }
    // `had_old` is set only once the folder has moved, so that an undo never
    // looks for a replaced folder that stayed where it was.
    if (exchange(work.build, folder)) {
        work.had_old = true;
        work.in_place = true;
        // The replaced folder now sits at the build's path; under its own name
        // a later build can put it back should a crash ever leave neither.
        nb::object named = work.aside;
        work.aside = work.build;
        vx::rename(work.build, named);
        work.aside = named;
        flush_place(folder);
        return;
    }
    vx::rename(folder, work.aside);
    work.had_old = true;
    vx::rename(work.build, folder);
    work.in_place = true;
    flush_place(folder);
}

void undo(Work& work, nb::handle folder) {
    try {
        observe(work);
        move_back(work, folder);
        // On disk before the version taken back out can be deleted.
        if (work.had_old || work.in_place)
            flush_place(folder);
    } catch (...) {
        clear_after_failed_undo(work, folder);
        throw;
    }
    discard(work.root, folder);
}

void give_back(Work& work, nb::handle folder) {
    try {
        observe(work);
        if (work.had_old)
            undo(work, folder);
        else
            drop(work);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
    }
}

void drop(const Work& work) { discard(work.root, work.place); }

}  // namespace fetcher
