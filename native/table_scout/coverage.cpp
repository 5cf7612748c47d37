#include "scout.hpp"

namespace scout {

void define_coverage(nb::module_&) {}

}  // namespace scout
