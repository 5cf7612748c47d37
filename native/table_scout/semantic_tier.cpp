#include "scout.hpp"

namespace scout {

nb::object semantic_tier(nb::handle, nb::handle, nb::handle, Py_ssize_t, bool, bool) {
    vx::raise_runtime("semantic tier not built yet");
}

}  // namespace scout
