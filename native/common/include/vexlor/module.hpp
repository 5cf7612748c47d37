// The initialisation of a vexlor extension module: VX_MODULE(name, m) in
// place of NB_MODULE.
//
// Beside what NB_MODULE does, it
// - refuses every interpreter but the one that loads or loaded the module
//   first, before anything of the module is touched, since the module's names
//   and constants are objects of that interpreter;
// - lets the error raised while the module loads reach the importer as
//   itself, rather than wrapped in an ImportError;
// - leaves the module's functions reading the namespace of the last
//   initialisation that succeeded when a later one fails.
#pragma once

#include <nanobind/nanobind.h>

#include <new>

#include "vexlor/names.hpp"
#include "vexlor/runtime.hpp"

namespace nb = nanobind;

namespace vx {

// Lets the module's Globals and Ops remember what they last read, for a
// module whose operations run in hot loops. One dict watcher, shared by every
// vexlor module of the interpreter, watches each initialised module's
// namespace and forgets everything on any change of one (set, delete, clear),
// so each read still sees the value the name holds at that moment. What is
// remembered is held by a strong reference. CPython has few watcher slots;
// when none is left, every read looks the name up.
void remember_globals();

}  // namespace vx

namespace vx::detail {

// Whether this run asks for nanobind's report of instances left at exit
// (VEXLOR_LEAK_CHECK=1): the instances that daemon threads still hold when
// the process ends are no leak of ours.
bool leak_check_asked();

// False, with an ImportError set, in an interpreter other than the one that
// loads or loaded the module first. The first load claims its interpreter
// when it begins, so that two interpreters never load the module at once.
bool claim_interpreter(PyObject* m);
// A first load that failed gives its claim up: another interpreter may load
// the module later.
void give_up_claim();

// The namespace of the module this extension defines: that of its latest
// successful initialisation.
PyObject* module_namespace();
// The namespace the running call reads (see NamespaceScope).
PyObject* current_namespace();

// A call of a function the module published reads the names of the module
// that published it, as a Python function reads its __globals__, whatever
// sys.modules holds now: a module object kept from before a re-import keeps
// its own names. The calls of the latest module cost nothing here; the
// namespace of any other travels with the call's context (thread, greenlet
// or task).
class NamespaceScope {
  public:
    NamespaceScope() = default;
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;
    // False, with the error set, when the call cannot run.
    bool enter(PyObject* globals);

  private:
    PyObject* cell_ = nullptr;
    PyObject* token_ = nullptr;
    bool plain_ = false;
};

// Makes `m` the module this extension defines for the time of its
// initialisation; unless committed, the previous one is put back.
class ModuleInit {
  public:
    explicit ModuleInit(PyObject* m);
    ~ModuleInit();
    ModuleInit(const ModuleInit&) = delete;
    ModuleInit& operator=(const ModuleInit&) = delete;
    // The load succeeded: the interpreter owns the module from now on.
    void commit();

  private:
    PyObject* previous_module_;
    PyObject* previous_dict_;
    bool committed_ = false;
    NamespaceScope scope_;
};

}  // namespace vx::detail

// VX_MODULE_IMPL follows NB_MODULE of this nanobind release step by step (its
// backend and module set-up calls); a new release may change them.
static_assert(NB_VERSION_MAJOR == 3 && NB_VERSION_MINOR == 1,
              "VX_MODULE copies NB_MODULE of nanobind 3.1: compare it with the new release's before moving on");

#define VX_MODULE(name, variable) VX_MODULE_IMPL(name, variable)
#define VX_MODULE_IMPL(name, variable)                                                                  \
    static void vexlor_##name##_exec_impl(nanobind::module_);                                           \
    static int vexlor_##name##_exec(PyObject* m) {                                                      \
        if (!vx::detail::claim_interpreter(m))                                                          \
            return -1;                                                                                  \
        nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);                       \
        if (!nanobind::detail::internals) {                                                             \
            vx::detail::give_up_claim();                                                                \
            return -1;                                                                                  \
        }                                                                                               \
        nanobind::set_leak_warnings(vx::detail::leak_check_asked());                                    \
        try {                                                                                           \
            vx::detail::ModuleInit init(m);                                                             \
            vexlor_##name##_exec_impl(nanobind::borrow<nanobind::module_>(m));                          \
            init.commit();                                                                              \
            return 0;                                                                                   \
        } catch (nanobind::python_error & e) {                                                          \
            e.restore();                                                                                \
        } catch (const std::bad_alloc&) {                                                               \
            PyErr_NoMemory();                                                                           \
        } catch (const std::exception& e) {                                                             \
            PyErr_SetString(PyExc_ImportError, e.what());                                               \
        }                                                                                               \
        vx::detail::give_up_claim();                                                                    \
        return -1;                                                                                      \
    }                                                                                                   \
    static PyObject* vexlor_##name##_def = nullptr;                                                     \
    extern "C" [[maybe_unused]] NB_EXPORT PyObject* PyInit_##name(void);                                \
    extern "C" PyObject* PyInit_##name(void) {                                                          \
        if (vx::detail::outlived_interpreter(#name))                                                    \
            return nullptr;                                                                             \
        nanobind::detail::init_singletons();                                                            \
        if (!nanobind::detail::nb_backend_init(#name))                                                  \
            return nullptr;                                                                             \
        if (!vexlor_##name##_def)                                                                       \
            vexlor_##name##_def =                                                                       \
                NB_CALL(module_new)(#name, nullptr, (void*)vexlor_##name##_exec, NB_ABI_MINOR_TAG);      \
        return vexlor_##name##_def;                                                                     \
    }                                                                                                   \
    void vexlor_##name##_exec_impl(nanobind::module_ variable)
