// Writes Amazon Rufus answers as Markdown report files named by ASIN and
// local time; the report text is the host formatter's.
#include "scribe.hpp"

NB_MODULE(rufus_scribe, m) {
    vx::init_module(m);
    vx::bind_name("datetime", "datetime", "datetime");
    vx::bind_name("Path", "pathlib", "Path");
    vx::bind_name("AnswerReportFormatter", "vexlor.amazon_rufus.services.answer_report_formatter",
                  "AnswerReportFormatter");
    nb::class_<scribe::RufusScribe> cls(m, "RufusScribe", nb::dynamic_attr());
    scribe::define_construction(cls);
    scribe::define_file_name(cls);
    scribe::define_writing(cls);
}
