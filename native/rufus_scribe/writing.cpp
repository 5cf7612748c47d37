#include "scribe.hpp"

#include <string>

namespace scribe {
namespace {

// Opens the report for writing without ever touching an existing file: a
// name already taken (an earlier report of the same second, or anything else
// in its place) moves on to "<stem>-2.md", "<stem>-3.md", ... O_EXCL also
// refuses to follow a symlink planted at the name.
nb::object create_exclusively(nb::object& path) {
    nb::object stem = path.attr("stem");
    nb::object suffix = path.attr("suffix");
    for (long n = 2;; ++n) {
        try {
            return path.attr("open")("xb");
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_FileExistsError))
                throw;
        }
        nb::str counter = vx::lit("-" + std::to_string(n));
        path = path.attr("with_name")(vx::concat({stem, counter, suffix}));
    }
}

// The reserved file must not outlive a failed report: no half-written or
// empty report is left behind.
void discard(nb::handle file, nb::handle path) {
    try {
        file.attr("close")();
    } catch (nb::python_error&) {
    }
    try {
        path.attr("unlink")(nb::arg("missing_ok") = true);
    } catch (nb::python_error&) {
    }
}

nb::object utf8_payload(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        PyErr_Format(PyExc_TypeError, "format_data must return str, not %.200s", Py_TYPE(text.ptr())->tp_name);
        vx::rethrow();
    }
    PyObject* b = PyUnicode_AsUTF8String(text.ptr());
    if (!b)
        vx::rethrow();
    return nb::steal(b);
}

nb::object write(nb::pointer_and_handle<RufusScribe> self, nb::object data, nb::object output_dir) {
    vx::expect_dict(data, "data");
    nb::object make_path = vx::global("Path");
    nb::object target_dir = vx::truth(output_dir)
                                ? make_path(output_dir)
                                : vx::path_join(make_path("output"), vx::lit("amazon-rufus"));
    target_dir.attr("mkdir")(nb::arg("parents") = true, nb::arg("exist_ok") = true);
    nb::object report_path = vx::path_join(target_dir, self.h.attr("_build_filename")(data));
    nb::object file = create_exclusively(report_path);
    try {
        PyObject* copy = PyDict_Copy(data.ptr());
        if (!copy)
            vx::rethrow();
        nb::dict render_data = nb::steal<nb::dict>(copy);
        nb::str key = vx::lit("report_path");
        if (!vx::has_key(render_data, key))
            render_data[key] = report_path.attr("as_posix")();
        nb::object text = self.h.attr("formatter").attr("format_data")(render_data);
        file.attr("write")(utf8_payload(text));
        file.attr("close")();
    } catch (...) {
        discard(file, report_path);
        throw;
    }
    return report_path;
}

}  // namespace

void define_writing(nb::class_<RufusScribe>& cls) {
    cls.def("write", &write, vx::arg("data"), vx::arg("output_dir") = nb::none());
}

}  // namespace scribe
