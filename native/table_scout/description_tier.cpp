#include "scout.hpp"

namespace scout {

void define_description_tier(nb::module_&) {}

}  // namespace scout
