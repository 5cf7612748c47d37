/*
 * Guards a call in two steps: it enters the scope of the given module globals, then checks that
 * the C stack has room for another call, raising RecursionError when it has none.
 */
#include "vexlor/call_guard.hpp"

#include "vexlor/common.hpp"
#include "vexlor/stack.hpp"

namespace vx {

// Reports failure as false with the error set, for callers that use the C API's convention.
bool CallGuard::enter(PyObject* globals, PyObject* callee) {
    if (!scope_.enter(globals))
        return false;
    if (detail::stack_room())
        return true;
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded while calling %R", callee);
    return false;
}

CallGuard::CallGuard(const char* callee) {
    if (!scope_.enter(detail::module_namespace()))
        rethrow();
    if (!detail::stack_room())
        raise_format(PyExc_RecursionError, "maximum recursion depth exceeded while calling %s", callee);
}

}  // namespace vx
