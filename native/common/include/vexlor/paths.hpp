// Paths of the host's pathlib: each operation is a method of the path object
// (a pathlib.Path as the host made it, or anything that answers alike).
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <string>

namespace nb = nanobind;

namespace vx {

// base / part, through the path object's own "/" operator.
nb::object path_join(nb::handle base, nb::handle part);

bool lexists(nb::handle path);  // path.exists(follow_symlinks=False): a link counts, even a dangling one
bool is_dir(nb::handle path);
bool is_symlink(nb::handle path);
void rename(nb::handle path, nb::handle target);
void make_dirs(nb::handle path);        // path.mkdir(parents=True, exist_ok=True)
nb::object read_text(nb::handle path);  // path.read_text(encoding="utf-8")

// Files written aside and put in place by the modules' own system calls.
// A path's bytes as the file system takes them (os.fsencode).
nb::bytes fs_path(nb::handle path);
// The OSError of `error` (an errno value) for `path`.
[[noreturn]] void raise_os_error(int error, nb::handle path);
// A name for a hidden file written aside ("<prefix><16 hex digits>.part")
// that no other writer picks: random where the system offers it, else made
// of the time, the process and the try.
std::string hidden_part_name(const char* prefix, int attempt);
// Writes all of `data` into `fd`, flushes it to disk and closes `fd`; the
// errno of the first failure, or 0. Touches no Python object, so it runs
// without the GIL.
int write_all_synced(int fd, const char* data, std::size_t size) noexcept;

}  // namespace vx
