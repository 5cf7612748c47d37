// Operations of the planner, called by name: vx::Op with two additions.
// - An operation whose C++ function takes the plan's context first is handed
//   the caller's Plan while the module attribute is still its own function;
//   called from Python (on its own, or by a replacement) it runs with a Plan
//   of its own.
// - owned() tells whether the attribute is still the module's own function,
//   so a caller may skip building arguments that only a replacement would
//   see (a label, a set around one value).
#pragma once

#include "plan.hpp"

#include <type_traits>
#include <utility>

namespace scout {
namespace detail {

template <auto Fn>
struct Alone;

// The function Python calls for an operation that works within a plan.
template <typename R, typename... P, R (*Fn)(Plan&, P...)>
struct Alone<Fn> {
    static R call(P... args) {
        Plan plan;
        return Fn(plan, std::forward<P>(args)...);
    }
};

// The vx::Op that publishes the function Python calls, and that function
// object, kept to tell whether the module attribute is still it.
template <auto Entry>
class Published {
  public:
    constexpr explicit Published(const char* name) : op_(name) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    bool owned() const { return vx::global(op_.name()).ptr() == own_; }
    const vx::Key& name() const { return op_.name(); }

    template <typename... Extra>
    void define(nb::module_& m, const Extra&... extra) const {
        vx::def(m, op_, extra...);
        own_ = vx::global(op_.name()).release().ptr();  // strong: its address must never be reused
    }

  protected:
    vx::Op<Entry> op_;
    mutable PyObject* own_ = nullptr;
};

template <typename F>
struct takes_plan : std::false_type {};
template <typename R, typename... P>
struct takes_plan<R (*)(Plan&, P...)> : std::true_type {};

}  // namespace detail

template <auto Fn, bool = detail::takes_plan<decltype(Fn)>::value>
class Operation;

template <typename R, typename... P, R (*Fn)(P...)>
class Operation<Fn, false> : public detail::Published<Fn> {
  public:
    using detail::Published<Fn>::Published;

    typename vx::Op<Fn>::result_type operator()(P... args) const { return this->op_(std::forward<P>(args)...); }
};

template <typename R, typename... P, R (*Fn)(Plan&, P...)>
class Operation<Fn, true> : public detail::Published<&detail::Alone<Fn>::call> {
    using Entry = detail::Published<&detail::Alone<Fn>::call>;

  public:
    using Entry::Entry;

    typename vx::Op<&detail::Alone<Fn>::call>::result_type operator()(Plan& plan, P... args) const {
        if (this->owned())
            return Fn(plan, std::forward<P>(args)...);
        return this->op_(std::forward<P>(args)...);
    }
};

// Registers an operation under its own name (see vx::def).
template <auto Fn, bool Planned, typename... Extra>
void def(nb::module_& m, const Operation<Fn, Planned>& op, const Extra&... extra) {
    op.define(m, extra...);
}

}  // namespace scout
