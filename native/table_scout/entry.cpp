#include "scout.hpp"

namespace scout {

void define_entry(nb::module_&) {}

}  // namespace scout
