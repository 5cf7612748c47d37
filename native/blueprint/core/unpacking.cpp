// Shared read-only defaults of the plan core.
#include "keys.hpp"

namespace blueprint {

nb::handle nothing_to_iterate() {
    static nb::handle empty = nb::tuple().release();
    return empty;
}

nb::handle nothing_to_look_up() {
    static nb::handle empty = vx::mapping_proxy(nb::dict()).release();
    return empty;
}

}  // namespace blueprint
