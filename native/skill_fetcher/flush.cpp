// Putting a new skill folder on disk before it takes the installed one's
// place: after a power cut, a folder renamed into place before its files
// reached the disk may hold empty files, the old version already gone.
//
// What was unpacked is flushed with the whole file system that holds it
// (syncfs): one call, however many files the package held. Flushing each
// file on its own was slower still where other programs write to the same
// disk, ext4 above all, where every fsync commits the journal again, and
// each commit writes the new blocks of every other writer too.
#include "ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fetcher {
namespace {

// Whether a flush failed only because the file system offers none of that
// kind (a folder's fsync on some FUSE mounts): nothing better can be done.
bool flush_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Flushes through a descriptor of the folder at `path`: the whole file
// system that holds it, or the folder's own entries. The errno of a failure,
// or 0. Runs without the interpreter's lock.
int flush(const char* path, bool whole_file_system) noexcept {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if ((whole_file_system ? syncfs(fd) : fsync(fd)) != 0 && !flush_unsupported(errno))
        error = errno;
    close(fd);
    return error;
}

void flush(nb::handle folder, bool whole_file_system) {
    nb::bytes raw = fs_path(folder);
    int error;
    vx::without_gil([&] { error = flush(raw.c_str(), whole_file_system); });
    if (error != 0)
        raise_os_error(error, folder);
}

}  // namespace

void flush_tree(nb::handle folder) { flush(folder, true); }

void flush_folder(nb::handle folder) { flush(folder, false); }

}  // namespace fetcher
