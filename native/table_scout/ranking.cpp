#include "scout.hpp"

namespace scout {

void define_ranking(nb::module_&) {}

}  // namespace scout
