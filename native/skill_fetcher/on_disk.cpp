// What the installer reads of an installed skill. Anything may stand where a
// skill folder or its version record should be (a link to somewhere else, a
// pipe, a device), so entries are judged by what they are, not by what they
// lead to, and the record is read only as a small regular file reached
// without following a link: a read of ours never waits on a pipe nor runs on
// through an endless file.
#include "ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fetcher {
namespace {

// A version record is a line of JSON; anything larger is not one of ours.
constexpr size_t kMaxRecordBytes = 64 * 1024;

// Every open of a record's path: no link followed at its last step, no
// waiting for a writer on a pipe, no terminal taken over.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads <folder>/data/VERSION.json into `buffer` (sized one byte over the
// limit) and returns its length, or -1 when it is no record that can be read.
// Each step opens the next entry below the last one without following a
// link, so a folder or `data` that is a link ends the read as surely as a
// record that is one. Runs without the interpreter's lock.
ssize_t read_record(const char* folder, std::vector<char>& buffer) noexcept {
    Descriptor skill(open(folder, kOpenFlags | O_DIRECTORY));
    if (skill.get() < 0)
        return -1;
    Descriptor data(openat(skill.get(), "data", kOpenFlags | O_DIRECTORY));
    if (data.get() < 0)
        return -1;
    Descriptor record(openat(data.get(), "VERSION.json", kOpenFlags));
    if (record.get() < 0)
        return -1;
    struct stat st;
    if (fstat(record.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (off_t)kMaxRecordBytes)
        return -1;
    // The file may have grown since: read no further than one byte past the limit.
    size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = read(record.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += (size_t)n;
    }
    return filled > kMaxRecordBytes ? -1 : (ssize_t)filled;
}

}  // namespace

nb::bytes fs_path(nb::handle path) {
    PyObject* raw = nullptr;
    if (!PyUnicode_FSConverter(path.ptr(), &raw))
        vx::rethrow();
    return nb::steal<nb::bytes>(raw);
}

void raise_os_error(int error, nb::handle path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    vx::rethrow();
}

EntryKind entry_kind(nb::handle path) {
    nb::bytes raw = fs_path(path);
    struct stat st;
    int rc;
    int error;
    Py_BEGIN_ALLOW_THREADS
    rc = lstat(raw.c_str(), &st);
    error = errno;
    Py_END_ALLOW_THREADS
    if (rc != 0) {
        if (error == ENOENT || error == ENOTDIR)
            return EntryKind::missing;
        raise_os_error(error, path);
    }
    if (S_ISLNK(st.st_mode))
        return EntryKind::link;
    if (S_ISDIR(st.st_mode))
        return EntryKind::folder;
    return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::special;
}

nb::object read_version_record(nb::handle folder) {
    nb::bytes raw = fs_path(folder);
    std::vector<char> buffer(kMaxRecordBytes + 1);
    ssize_t length;
    Py_BEGIN_ALLOW_THREADS
    length = read_record(raw.c_str(), buffer);
    Py_END_ALLOW_THREADS
    if (length < 0)
        return nb::object();
    return nb::bytes(buffer.data(), (size_t)length);
}

}  // namespace fetcher
