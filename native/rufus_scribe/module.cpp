// Writes Amazon Rufus answers as Markdown report files named by ASIN and
// local time; the report text is the host formatter's.
#include "ops.hpp"

VX_MODULE(rufus_scribe, m) {
    using namespace scribe;

    vx::bind_name(op::datetime, "datetime", "datetime");
    vx::bind_name(op::Path, "pathlib", "Path");
    vx::bind_name(op::AnswerReportFormatter, "vexlor.amazon_rufus.services.answer_report_formatter",
                  "AnswerReportFormatter");

    if (!vx::reuse_class<RufusScribe>(m, "RufusScribe")) {
        nb::class_<RufusScribe> cls(m, "RufusScribe", nb::dynamic_attr());
        cls.def("__init__", &init, vx::arg("formatter") = nb::none());
        cls.def("_build_filename", &build_filename, vx::arg("data"));
        cls.def("write", &scribe::write, vx::arg("data"), vx::arg("output_dir") = nb::none());
    }
}
