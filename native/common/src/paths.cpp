#include "vexlor/common.hpp"

namespace vx {

nb::object path_join(nb::handle base, nb::handle part) {
    return checked(PyNumber_TrueDivide(base.ptr(), part.ptr()));
}

}  // namespace vx
