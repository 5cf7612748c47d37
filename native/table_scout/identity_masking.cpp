#include "scout.hpp"

namespace scout {

void define_identity_masking(nb::module_&) {}

}  // namespace scout
