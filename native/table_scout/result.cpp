#include "scout.hpp"

namespace scout {

void define_result(nb::module_&) {}

}  // namespace scout
