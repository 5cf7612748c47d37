#include <string>

#include "ops.hpp"

namespace scribe {
namespace {

constinit vx::Key open_name{"open"};
constinit vx::Key exclusive_binary{"xb"};
constinit vx::Key stem_name{"stem"};
constinit vx::Key suffix_name{"suffix"};
constinit vx::Key with_name_name{"with_name"};
constinit vx::Key unlink_name{"unlink"};
constinit vx::Key missing_ok{"missing_ok"};
constinit vx::Key output{"output"};
constinit vx::Key amazon_rufus{"amazon-rufus"};
constinit vx::Key build_filename_name{"_build_filename"};
constinit vx::Key report_path_key{"report_path"};
constinit vx::Key as_posix_name{"as_posix"};
constinit vx::Key formatter_name{"formatter"};
constinit vx::Key format_data_name{"format_data"};
constinit vx::Key write_name{"write"};
constinit vx::Key close_name{"close"};

// Opens the report for writing without ever touching an existing file: a
// name already taken (an earlier report of the same second, or anything else
// in its place) moves on to "<stem>-2.md", "<stem>-3.md", ... O_EXCL also
// refuses to follow a symlink planted at the name.
nb::object create_exclusively(nb::object& path) {
    nb::object stem = nb::getattr(path, stem_name);
    nb::object suffix = nb::getattr(path, suffix_name);
    for (long n = 2;; ++n) {
        try {
            return vx::call_method(path, open_name, exclusive_binary);
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_FileExistsError))
                throw;
        }
        nb::str counter = vx::lit("-" + std::to_string(n));
        path = vx::call_method(path, with_name_name, vx::concat({stem, counter, suffix}));
    }
}

// The reserved file must not outlive a failed report: no half-written or
// empty report is left behind.
void discard(nb::handle file, nb::handle path) {
    vx::close_quietly(file);
    try {
        vx::call_method(path, unlink_name, {}, {{missing_ok, Py_True}});
    } catch (nb::python_error&) {
    }
}

nb::object utf8_payload(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        vx::raise_format(PyExc_TypeError, "format_data must return str, not %.200s",
                         Py_TYPE(text.ptr())->tp_name);
    return vx::checked(PyUnicode_AsUTF8String(text.ptr()));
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
    nb::object report_path = vx::path_join(target_dir, vx::call_method(self.h, build_filename_name, data));
    nb::object file = create_exclusively(report_path);
    try {
        nb::dict render_data = vx::dict_copy(data);
        if (!vx::contains(render_data, report_path_key))
            render_data[report_path_key.get()] = vx::call_method(report_path, as_posix_name);
        nb::object text = vx::call_method(nb::getattr(self.h, formatter_name), format_data_name, render_data);
        vx::call_method(file, write_name, utf8_payload(text));
        vx::call_method(file, close_name);
    } catch (...) {
        discard(file, report_path);
        throw;
    }
    return report_path;
}

}  // namespace scribe
