/*
 * Runs file-system steps by calling pathlib-style methods by name on the host's path objects,
 * joins paths with Python's `/` operator, and raises OSError from an errno value. It also builds
 * random names for hidden partial files and writes a buffer to a descriptor durably.
 */
#include "vexlor/common.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vx {
namespace {

constinit Key exists_name{"exists"}, is_dir_name{"is_dir"}, is_symlink_name{"is_symlink"};
constinit Key rename_name{"rename"}, mkdir_name{"mkdir"}, read_text_name{"read_text"};
constinit Key follow_symlinks{"follow_symlinks"}, parents{"parents"}, exist_ok{"exist_ok"};
constinit Key encoding{"encoding"}, utf_8{"utf-8"};

}  // namespace

nb::object path_join(nb::handle base, nb::handle part) {
    return checked(PyNumber_TrueDivide(base.ptr(), part.ptr()));
}

bool lexists(nb::handle path) {
    // With follow_symlinks false, a symlink whose target is missing still counts as existing.
    return truth(call_method(path, exists_name, {}, {{follow_symlinks, Py_False}}));
}

bool is_dir(nb::handle path) {
    return truth(call_method(path, is_dir_name));
}

bool is_symlink(nb::handle path) {
    return truth(call_method(path, is_symlink_name));
}

void rename(nb::handle path, nb::handle target) {
    call_method(path, rename_name, target);
}

void make_dirs(nb::handle path) {
    // parents and exist_ok make this succeed when the directory, or any part of it, already
    // exists.
    call_method(path, mkdir_name, {}, {{parents, Py_True}, {exist_ok, Py_True}});
}

nb::object read_text(nb::handle path) {
    return call_method(path, read_text_name, {}, {{encoding, utf_8}});
}

nb::bytes fs_path(nb::handle path) {
    PyObject* raw = nullptr;
    // On failure no bytes object is made and the Python error set by the converter is raised.
    if (!PyUnicode_FSConverter(path.ptr(), &raw))
        rethrow();
    return nb::steal<nb::bytes>(raw);
}

void raise_os_error(int error, nb::handle path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    rethrow();
}

std::string hidden_part_name(const char* prefix, int attempt) {
    std::uint64_t bits = 0;
    // A failed or short read of random bytes falls back to mixing time, pid and attempt, so
    // retries in the same nanosecond still differ.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != (ssize_t)sizeof bits) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = ((std::uint64_t)now.tv_nsec << 20) ^ ((std::uint64_t)getpid() << 40) ^ (std::uint64_t)now.tv_sec ^
               (std::uint64_t)attempt;
    }
    char name[96];
    // Sixteen hex digits always follow the prefix: prefix ".x" with bits 0x1f gives
    // ".x000000000000001f.part". A prefix over 74 characters is cut short by the buffer.
    std::snprintf(name, sizeof name, "%s%016llx.part", prefix, (unsigned long long)bits);
    return name;
}

int write_all_synced(int fd, const char* data, std::size_t size) noexcept {
    int error = 0;
    std::size_t done = 0;
    // EINTR is retried; any other write error ends the loop and skips the fsync.
    while (done < size && error == 0) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += (std::size_t)n;
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on every path, so the caller gives it up. The first error wins, and
    // an interrupted close is not counted.
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

}  // namespace vx
