#include "scout.hpp"

namespace scout {

void define_business_hints(nb::module_&) {}

}  // namespace scout
