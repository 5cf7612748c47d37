#include "scout.hpp"

namespace scout {

void define_grain_coverage(nb::module_&) {}

}  // namespace scout
