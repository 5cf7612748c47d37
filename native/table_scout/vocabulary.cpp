#include "scout.hpp"

namespace scout {

void load_vocabulary(nb::module_&) {}

}  // namespace scout
