#include <new>

#include "ops.hpp"

namespace scribe {

void init(nb::pointer_and_handle<RufusScribe> self, nb::object formatter) {
    static constinit vx::Key formatter_name{"formatter"};
    vx::CallGuard guard("RufusScribe.__init__");
    // Every scribe without a usable formatter gets a fresh one of its own.
    if (!vx::truth(formatter))
        formatter = op::AnswerReportFormatter();
    new (self.p) RufusScribe{};
    if (PyObject_SetAttr(self.h.ptr(), formatter_name.ptr(), formatter.ptr()) != 0)
        vx::rethrow();
}

}  // namespace scribe
