// Putting a new skill folder on disk before it takes the installed one's
// place: after a power cut, a folder renamed into place before its files
// reached the disk may hold empty files, the old version already gone.
//
// Each file and folder of the build is flushed on its own, so that what is
// waited for is the build's own data: a flush of the whole file system
// (syncfs) would also wait for everything else being written there, a large
// copy of the user's among it. Writeback of every file is started first and
// waited for afterwards, which lets the disk take them together.
#include "ops.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fetcher {
namespace {

// What a walk does to each file and folder it meets, a folder after what it
// holds.
enum class Step { start_writeback, wait_for_disk };

// Whether a flush failed only because the file system offers none of that
// kind (a folder's fsync on some FUSE mounts): nothing better can be done.
bool flush_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// 0, or the errno of a failure that ends the walk.
int apply(Step step, int fd, bool is_folder) {
    if (step == Step::start_writeback) {
        // Only a hint: where it is not offered, the wait below does it all.
        if (!is_folder)
            sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return 0;
    }
    if (fsync(fd) == 0 || flush_unsupported(errno))
        return 0;
    return errno;
}

// How a walk ended: `error` is the errno of the first failure, `flushing`
// whether it came from a flush (an error of the disk) rather than from
// finding or opening the entries.
struct Walked {
    int error = 0;
    bool flushing = false;
};

// Walks the folder open at `dir`, links and special files left alone (never
// followed), and applies `step` to every regular file and folder below it.
// Runs without the interpreter's lock.
Walked walk(int dir, Step step) noexcept {
    int listed = dup(dir);
    if (listed < 0)
        return {errno};
    DIR* listing = fdopendir(listed);
    if (!listing) {
        Walked failed{errno};
        close(listed);
        return failed;
    }
    // The copy shares its place in the listing with `dir`, where a walk before
    // may have left it at the end.
    rewinddir(listing);
    Walked walked;
    while (walked.error == 0) {
        errno = 0;
        dirent* entry = readdir(listing);
        if (!entry) {
            walked.error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            walked.error = errno;
            break;
        }
        bool is_folder = S_ISDIR(st.st_mode);
        if (!is_folder && !S_ISREG(st.st_mode))
            continue;
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0);
        int fd = openat(dir, name, flags);
        if (fd < 0) {
            walked.error = errno;
            break;
        }
        if (is_folder)
            walked = walk(fd, step);
        if (walked.error == 0)
            walked = {apply(step, fd, is_folder), true};
        close(fd);
    }
    closedir(listing);
    return walked;
}

// Flushes everything below the folder at `path` and the folder itself; the
// errno of the first failure, or 0. A tree the walk cannot go through (more
// levels than descriptors, an entry kept from the installed folder that
// cannot be opened) is flushed with its whole file system instead.
int flush_all(const char* path) noexcept {
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errno;
    Walked walked = walk(dir, Step::start_writeback);
    if (walked.error == 0)
        walked = walk(dir, Step::wait_for_disk);
    if (walked.error == 0)
        walked = {apply(Step::wait_for_disk, dir, true), true};
    int error = walked.error;
    if (error != 0 && !walked.flushing)
        error = syncfs(dir) == 0 ? 0 : errno;
    close(dir);
    return error;
}

}  // namespace

void flush_tree(nb::handle folder) {
    nb::bytes raw = fs_path(folder);
    int error;
    vx::without_gil([&] { error = flush_all(raw.c_str()); });
    if (error != 0)
        raise_os_error(error, folder);
}

void flush_folder(nb::handle folder) {
    nb::bytes raw = fs_path(folder);
    int error = 0;
    vx::without_gil([&] {
        int fd = open(raw.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return;
        }
        error = apply(Step::wait_for_disk, fd, true);
        close(fd);
    });
    if (error != 0)
        raise_os_error(error, folder);
}

}  // namespace fetcher
