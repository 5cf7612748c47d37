/*
 * Compiles a pattern on its first use and keeps the compiled object after that. A published
 * pattern hands out its linear twin while the module attribute still holds the published object,
 * and the replacement once it has been swapped.
 */
#include "compiled_patterns.hpp"

namespace blueprint::recognisers {

nb::handle LoadedPattern::get() const {
    if (obj_)
        return obj_;
    long flags = ignore_case_ ? vx::re_flag("IGNORECASE") : 0;
    obj_ = vx::compile(text_, flags).release().ptr();
    return obj_;
}

nb::object PublishedPattern::current(const vx::Global& attribute) const {
    nb::object value = attribute.get();
    if (value.ptr() == published_.get().ptr())
        return nb::borrow(linear_.get());
    return value;
}

nb::object group(nb::handle match, int n) {
    return vx::call_method(match, k_group, vx::py_int(n));
}

}  // namespace blueprint::recognisers
