#include "scout.hpp"

namespace scout {

void define_query_tokens(nb::module_&) {}

}  // namespace scout
