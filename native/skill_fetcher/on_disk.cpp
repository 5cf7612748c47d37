// What the installer reads of an installed skill. Anything may stand where a
// skill folder or its version record should be (a link to somewhere else, a
// pipe, a device), so entries are judged by what they are, not by what they
// lead to, and the record is read only as a small regular file reached
// without following a link: a read of ours never waits on a pipe nor runs on
// through an endless file. A downloaded file is put in place the same way:
// written beside its destination and renamed over it, never opened there,
// and on disk, its folder's entry included, when the call returns.
#include "ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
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

// Reads the entry `name` of the open folder `dir` into `buffer` (sized one
// byte over `limit`) and returns its length, or -1 when it is no regular file
// of at most `limit` bytes that can be read without following a link. Runs
// without the interpreter's lock.
ssize_t read_file_in(int dir, const char* name, std::vector<char>& buffer, size_t limit) noexcept {
    Descriptor file(openat(dir, name, kOpenFlags));
    if (file.get() < 0)
        return -1;
    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (off_t)limit)
        return -1;
    // The file may have grown since: read no further than one byte past the limit.
    size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = read(file.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += (size_t)n;
    }
    return filled > limit ? -1 : (ssize_t)filled;
}

// Reads <folder>/data/VERSION.json into `buffer`. Each step opens the next
// entry below the last one without following a link, so a folder or `data`
// that is a link ends the read as surely as a record that is one.
ssize_t read_record(const char* folder, std::vector<char>& buffer) noexcept {
    Descriptor skill(open(folder, kOpenFlags | O_DIRECTORY));
    if (skill.get() < 0)
        return -1;
    Descriptor data(openat(skill.get(), "data", kOpenFlags | O_DIRECTORY));
    if (data.get() < 0)
        return -1;
    return read_file_in(data.get(), "VERSION.json", buffer, kMaxRecordBytes);
}

constinit vx::Key not_a_file_message{"下载目标不是普通文件，未写入: "};
// The new file's name beside the destination; tries of names already taken.
constexpr const char* kPartPrefix = ".vexlor-download-";
constexpr int kNameTries = 100;

// Creates the new file beside `dest`, refusing to follow a link; made with
// the mode any new file gets (the umask applies) or, over an existing file,
// with that file's permission bits. Returns its descriptor; `raw` is its path.
int create_part(nb::handle dest, bool replaces_file, nb::bytes& raw) {
    static constinit vx::Key parent{"parent"};
    nb::object folder = dest.attr(parent);
    mode_t mode = 0666;
    if (replaces_file) {
        struct stat st;
        if (lstat(fs_path(dest).c_str(), &st) == 0)
            mode = st.st_mode & 0777;
    }
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        nb::object part = vx::path_join(folder, vx::lit(vx::hidden_part_name(kPartPrefix, attempt)));
        raw = fs_path(part);
        int fd;
        int error;
        vx::without_gil([&] {
            fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
            error = errno;
            if (fd >= 0 && replaces_file)
                fchmod(fd, mode);
        });
        if (fd >= 0)
            return fd;
        if (error != EEXIST)
            raise_os_error(error, part);
    }
    raise_os_error(EEXIST, folder);
}

}  // namespace

void replace_file(nb::handle dest, nb::handle content) {
    static constinit vx::Key parent{"parent"};
    EntryKind kind = entry_kind(dest);
    if (kind != EntryKind::missing && kind != EntryKind::file)
        vx::raise_str(PyExc_OSError, cut_text(vx::concat({not_a_file_message, nb::repr(dest)})));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &data, &size) != 0)
        vx::rethrow();
    nb::bytes to = fs_path(dest);
    nb::bytes from;
    int fd = create_part(dest, kind == EntryKind::file, from);
    int error;
    vx::without_gil([&] {
        error = vx::write_all_synced(fd, data, (size_t)size);
        if (error == 0 && rename(from.c_str(), to.c_str()) != 0)
            error = errno;
        if (error != 0)
            unlink(from.c_str());
    });
    if (error != 0)
        raise_os_error(error, dest);
    // The new entry of its folder too, so that a power cut keeps the file.
    flush_folder(dest.attr(parent));
}

EntryKind entry_kind(nb::handle path) {
    nb::bytes raw = fs_path(path);
    struct stat st;
    int rc;
    int error;
    vx::without_gil([&] {
        rc = lstat(raw.c_str(), &st);
        error = errno;
    });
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

nb::object read_small_file(nb::handle folder, const char* name, size_t limit) {
    nb::bytes raw = fs_path(folder);
    std::vector<char> buffer(limit + 1);
    ssize_t length;
    vx::without_gil([&] {
        Descriptor opened(open(raw.c_str(), kOpenFlags | O_DIRECTORY));
        length = opened.get() < 0 ? -1 : read_file_in(opened.get(), name, buffer, limit);
    });
    if (length < 0)
        return nb::object();
    return nb::bytes(buffer.data(), (size_t)length);
}

nb::object read_version_record(nb::handle folder) {
    nb::bytes raw = fs_path(folder);
    std::vector<char> buffer(kMaxRecordBytes + 1);
    ssize_t length;
    vx::without_gil([&] { length = read_record(raw.c_str(), buffer); });
    if (length < 0)
        return nb::object();
    return nb::bytes(buffer.data(), (size_t)length);
}

}  // namespace fetcher
