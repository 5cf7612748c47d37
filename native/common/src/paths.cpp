#include "vexlor/common.hpp"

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
    call_method(path, mkdir_name, {}, {{parents, Py_True}, {exist_ok, Py_True}});
}

nb::object read_text(nb::handle path) {
    return call_method(path, read_text_name, {}, {{encoding, utf_8}});
}

}  // namespace vx
