#include "scribe.hpp"

#include <new>

namespace scribe {
namespace {

void init(nb::pointer_and_handle<RufusScribe> self, nb::object formatter) {
    // Every scribe without a usable formatter gets a fresh one of its own.
    if (!vx::truth(formatter))
        formatter = vx::call("AnswerReportFormatter");
    new (self.p) RufusScribe{};
    self.h.attr("formatter") = formatter;
}

}  // namespace

void define_construction(nb::class_<RufusScribe>& cls) {
    cls.def("__init__", &init, vx::arg("formatter") = nb::none());
}

}  // namespace scribe
