#include "scout.hpp"

namespace scout {

void define_cards(nb::module_&) {}

}  // namespace scout
