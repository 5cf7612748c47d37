// Writes a report whole or not at all under its name: its text is written
// into a hidden file beside that name and flushed, then put in place in one
// step that never replaces an entry there. A process that ends meanwhile
// leaves at most the hidden file (and, on a file system that can neither
// rename without replacing nor link, the name's lock), never a cut report.
#include "ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace scribe {
namespace {

constinit vx::Key stem_name{"stem"};
constinit vx::Key suffix_name{"suffix"};
constinit vx::Key with_name_name{"with_name"};
constinit vx::Key output{"output"};
constinit vx::Key amazon_rufus{"amazon-rufus"};
constinit vx::Key build_filename_name{"_build_filename"};
constinit vx::Key report_path_key{"report_path"};
constinit vx::Key as_posix_name{"as_posix"};
constinit vx::Key formatter_name{"formatter"};
constinit vx::Key parent_name{"parent"};
constinit vx::Key name_name{"name"};
constinit vx::Key format_data_name{"format_data"};

// The names a report may take, in turn: "<stem>.md", then "<stem>-2.md",
// "<stem>-3.md", ... past every name already taken (an earlier report of the
// same second, or anything else in its place).
class ReportNames {
  public:
    explicit ReportNames(nb::object path)
        : path_(std::move(path)), stem_(nb::getattr(path_, stem_name)), suffix_(nb::getattr(path_, suffix_name)) {}

    // The first name not taken from the current one on.
    const nb::object& free() {
        while (vx::lexists(path_))
            next();
        return path_;
    }
    void next() {
        nb::object counter = vx::checked(PyUnicode_FromFormat("-%ld", n_++));
        path_ = vx::call_method(path_, with_name_name, vx::concat({stem_, counter, suffix_}));
    }

  private:
    nb::object path_, stem_, suffix_;
    long n_ = 2;
};

nb::object utf8_payload(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        vx::raise_format(PyExc_TypeError, "format_data must return str, not %.200s",
                         Py_TYPE(text.ptr())->tp_name);
    return vx::checked(PyUnicode_AsUTF8String(text.ptr()));
}

// The hidden file a report is written into, and how many of its names are
// tried before the folder counts as full.
constexpr const char* kAsidePrefix = ".vexlor-report-";
constexpr int kAsideTries = 100;

#ifdef O_PATH
constexpr int kFolderAccess = O_PATH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

// The folder of a report, opened once: its hidden file and its name are both
// found in this one folder, whatever happens to the path (a working directory
// changed, a folder renamed) meanwhile.
class OpenFolder {
  public:
    explicit OpenFolder(nb::handle folder) {
        const nb::bytes path = vx::fs_path(folder);
        int error = 0;
        vx::without_gil([&] {
            fd_ = open(path.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC);
            error = errno;
        });
        if (fd_ < 0)
            vx::raise_os_error(error, folder);
    }
    ~OpenFolder() { close(fd_); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// The hidden file a report was written into. Unless put_in_place settles it
// (puts it in place, or removes it itself), it goes when the write ends,
// whatever ends it: an error, or a signal handler's exception (Ctrl-C's
// KeyboardInterrupt, an alarm's TimeoutError) raised in the host code met on
// the way there, such as the path's name.
class Aside {
  public:
    Aside(const OpenFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~Aside() {
        if (!settled_)
            unlinkat(folder_.fd(), name_.c_str(), 0);
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    const std::string& name() const { return name_; }
    // Put in place, or removed already.
    void settle() { settled_ = true; }

  private:
    const OpenFolder& folder_;
    std::string name_;
    bool settled_ = false;
};

// Writes `payload` (bytes) into a new hidden file in `folder`, made with the
// mode any new file gets (the umask applies) and never through a link, and
// returns its name. A failure leaves no file and is raised for `report`.
std::string write_aside(const OpenFolder& folder, nb::handle folder_path, nb::handle payload, nb::handle report) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(payload.ptr(), &data, &size) != 0)
        vx::rethrow();
    for (int attempt = 0; attempt < kAsideTries; ++attempt) {
        const std::string aside = vx::hidden_part_name(kAsidePrefix, attempt);
        int error = 0;
        vx::without_gil([&] {
            int fd = openat(folder.fd(), aside.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0) {
                error = errno;
                return;
            }
            error = vx::write_all_synced(fd, data, (size_t)size);
            if (error != 0)
                unlinkat(folder.fd(), aside.c_str(), 0);
        });
        if (error == 0)
            return aside;
        if (error != EEXIST)
            vx::raise_os_error(error, report);
    }
    vx::raise_os_error(EEXIST, folder_path);
}

// The name of the lock that keeps the report name `name` for one writer while
// it renames its file there (see rename_under_lock): hidden, of one length
// whatever the name's, and the same in every process of ours.
std::string lock_name(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 0x100000001b3ull;
    char lock[64];
    std::snprintf(lock, sizeof lock, "%s%016llx.lock", kAsidePrefix, (unsigned long long)hash);
    return lock;
}

// For a file system that can neither rename without replacing nor link:
// renames `from` to `to` in `dir` while holding `lock`, an exclusive create
// that every writer of ours makes before it checks a name free and renames
// onto it, so no other writer of ours takes the name in between. A lock held
// counts as the name taken (EEXIST): the writer moves on to the next name
// rather than wait, so a lock left by a writer killed in this step never
// blocks anyone, it only keeps that one name from use.
int rename_under_lock(int dir, const char* from, const char* to, const char* lock) noexcept {
    int fd = openat(dir, lock, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    close(fd);
    int error = 0;
    struct stat st;
    if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        error = EEXIST;
    else if (errno != ENOENT)
        error = errno;
    else if (renameat(dir, from, dir, to) != 0)
        error = errno;
    unlinkat(dir, lock, 0);
    return error;
}

// Gives the file `from` the name `to` in `dir` unless an entry has it: renamed
// in one step where the file system offers that, else linked there and its
// first name removed, else renamed under the name's lock. The errno of a
// failure (EEXIST: the name is taken), or 0. Runs without the GIL.
int name_without_replacing(int dir, const char* from, const char* to, const char* lock) noexcept {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    if (linkat(dir, from, dir, to, 0) == 0) {
        unlinkat(dir, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    return rename_under_lock(dir, from, to, lock);
}

// Puts the written file `aside` in place at `report`, in `folder`. False, with
// `aside` removed, when an entry has that name already: it is never replaced.
bool put_in_place(const OpenFolder& folder, Aside& aside, nb::handle report) {
    const nb::bytes to = vx::fs_path(report.attr(name_name.get()));
    const std::string lock = lock_name(to.c_str());  // a file-system path holds no NUL
    int error = 0;
    vx::without_gil([&] {
        error = name_without_replacing(folder.fd(), aside.name().c_str(), to.c_str(), lock.c_str());
        if (error != 0)
            unlinkat(folder.fd(), aside.name().c_str(), 0);
    });
    aside.settle();
    if (error == EEXIST)
        return false;
    if (error != 0)
        vx::raise_os_error(error, report);
    return true;
}

}  // namespace

nb::object write(nb::pointer_and_handle<RufusScribe> self, nb::handle data, nb::handle output_dir) {
    vx::CallGuard guard("RufusScribe.write");
    vx::expect_dict(data, "data");
    nb::object make_path = op::Path.get();
    nb::object target_dir = vx::truth(output_dir)
                                ? vx::call(make_path, {output_dir})
                                : vx::path_join(vx::call(make_path, {output}), amazon_rufus);
    vx::make_dirs(target_dir);
    ReportNames names(vx::path_join(target_dir, vx::call_method(self.h, build_filename_name, data)));
    nb::dict render_data = vx::dict_copy(data);
    const bool path_given = vx::contains(render_data, report_path_key);
    for (;;) {
        nb::object report_path = names.free();
        // Rendered before anything is written, so that a report stopped while
        // it renders leaves no file.
        if (!path_given)
            render_data[report_path_key.get()] = vx::call_method(report_path, as_posix_name);
        nb::object payload = utf8_payload(
            vx::call_method(nb::getattr(self.h, formatter_name), format_data_name, render_data));
        nb::object folder_path = report_path.attr(parent_name.get());
        const OpenFolder folder(folder_path);
        Aside aside(folder, write_aside(folder, folder_path, payload, report_path));
        if (put_in_place(folder, aside, report_path))
            return report_path;
        // Taken meanwhile: the report moves on, and renders again for its new name.
        names.next();
    }
}

}  // namespace scribe
