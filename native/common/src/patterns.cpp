#include "vexlor/common.hpp"

namespace vx {

nb::object compile(std::string_view pattern, long flags) {
    static Stdlib re_compile{"re", "compile"};
    nb::str p = lit(pattern);
    return checked(PyObject_CallFunction(re_compile.get().ptr(), "Ol", p.ptr(), flags));
}

long re_flag(const char* name) {
    nb::object flag = checked(PyObject_GetAttrString(import_module("re").ptr(), name));
    long v = PyLong_AsLong(flag.ptr());
    if (v == -1 && PyErr_Occurred())
        rethrow();
    return v;
}

}  // namespace vx
