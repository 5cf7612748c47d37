#include "scout.hpp"

namespace scout {

void define_default_recommendation(nb::module_&) {}

}  // namespace scout
