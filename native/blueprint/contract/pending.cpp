// Operations and tables not built yet: each raises NotImplementedError.
#include "../ops.hpp"

namespace blueprint {
namespace {
[[noreturn]] void pending(const char* name) {
    vx::raise_format(PyExc_NotImplementedError, "%s is not built yet", name);
}
}  // namespace

nb::object build_model_blueprint(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle, nb::handle,
                                 nb::handle, nb::handle, nb::handle) {
    pending("build_model_blueprint");
}

}  // namespace blueprint
