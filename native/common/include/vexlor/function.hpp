// The function objects that a module's operations are published as.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>

namespace nb = nanobind;

namespace vx::detail {

// One parameter of an operation as its registration declares it.
struct Parameter {
    const char* name;
    bool keyword_only;
    nb::handle fallback;  // the default; null when the parameter has none
};

// Replaces the nanobind function registered under `name` by the function
// object the module publishes and returns it. `op` identifies the operation,
// so that a function object published by an earlier initialisation of the
// module is still known as its own.
nb::object publish_function(nb::module_& m, const char* name, const Parameter* params, size_t count,
                            const char* doc, const void* op);
bool published_for(PyObject* fn, const void* op);

}  // namespace vx::detail
