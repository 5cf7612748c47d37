#include <utility>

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

// The names a report may take, in turn: "<stem>.md", then "<stem>-2.md",
// "<stem>-3.md", ... past every name already taken (an earlier report of the
// same second, or anything else in its place).
class ReportNames {
  public:
    explicit ReportNames(nb::object path)
        : path_(std::move(path)), stem_(nb::getattr(path_, stem_name)), suffix_(nb::getattr(path_, suffix_name)) {}

    // The first name not taken from the current one on.
    const nb::object& free() {
        while (vx::lexists(path_))
            next();
        return path_;
    }
    void next() {
        nb::object counter = vx::checked(PyUnicode_FromFormat("-%ld", n_++));
        path_ = vx::call_method(path_, with_name_name, vx::concat({stem_, counter, suffix_}));
    }

  private:
    nb::object path_, stem_, suffix_;
    long n_ = 2;
};

// The file must not outlive a failed report: no half-written or empty report
// is left behind.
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
    ReportNames names(vx::path_join(target_dir, vx::call_method(self.h, build_filename_name, data)));
    nb::dict render_data = vx::dict_copy(data);
    const bool path_given = vx::contains(render_data, report_path_key);
    for (;;) {
        nb::object report_path = names.free();
        // Rendered before the file exists, so that a report stopped while it
        // renders leaves no empty file.
        if (!path_given)
            render_data[report_path_key.get()] = vx::call_method(report_path, as_posix_name);
        nb::object payload = utf8_payload(
            vx::call_method(nb::getattr(self.h, formatter_name), format_data_name, render_data));
        // O_EXCL never touches an existing file and refuses to follow a
        // symlink planted at the name; one taken meanwhile moves on.
        nb::object file;
        try {
            file = vx::call_method(report_path, open_name, exclusive_binary);
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_FileExistsError))
                throw;
            names.next();
            continue;
        }
        try {
            vx::call_method(file, write_name, payload);
            vx::call_method(file, close_name);
        } catch (...) {
            discard(file, report_path);
            throw;
        }
        return report_path;
    }
}

}  // namespace scribe
