// The path operations the installer uses, each a method of the path object
// (pathlib.Path, as the host made it), called through a name made once.
#include "ops.hpp"

namespace fetcher {
namespace {

constinit vx::Key exists_name{"exists"}, is_dir_name{"is_dir"}, is_symlink_name{"is_symlink"};
constinit vx::Key rename_name{"rename"}, mkdir_name{"mkdir"};
constinit vx::Key follow_symlinks{"follow_symlinks"}, parents{"parents"}, exist_ok{"exist_ok"};

}  // namespace

bool exists(nb::handle path) { return vx::truth(vx::call_method(path, exists_name)); }

bool lexists(nb::handle path) {
    return vx::truth(vx::call_method(path, exists_name, {}, {{follow_symlinks, Py_False}}));
}

bool is_dir(nb::handle path) { return vx::truth(vx::call_method(path, is_dir_name)); }

bool is_symlink(nb::handle path) { return vx::truth(vx::call_method(path, is_symlink_name)); }

void rename(nb::handle path, nb::handle target) { vx::call_method(path, rename_name, target); }

void make_dirs(nb::handle path) {
    vx::call_method(path, mkdir_name, {}, {{parents, Py_True}, {exist_ok, Py_True}});
}

}  // namespace fetcher
