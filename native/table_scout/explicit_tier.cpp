#include "scout.hpp"

namespace scout {

void define_explicit_tier(nb::module_&) {}

}  // namespace scout
