#include "scout.hpp"

namespace scout {

void define_profile_scoring(nb::module_&) {}

}  // namespace scout
