#include "scout.hpp"

namespace scout {

void define_metric_evidence(nb::module_&) {}

}  // namespace scout
