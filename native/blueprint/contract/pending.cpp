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
nb::object attach_fallback_guidance(nb::handle) {
    pending("_attach_fallback_guidance");
}
nb::object build_model_contract(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle) {
    pending("build_model_contract");
}

}  // namespace blueprint
