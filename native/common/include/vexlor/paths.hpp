// Paths of the host's pathlib: each operation is a method of the path object
// (a pathlib.Path as the host made it, or anything that answers alike).
#pragma once

#include <nanobind/nanobind.h>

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

}  // namespace vx
