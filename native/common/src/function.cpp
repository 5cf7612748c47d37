// The function objects that operations are published as: they call the
// nanobind function that binds the C++ code, and they tell the host's
// introspection (inspect.signature, __defaults__, __kwdefaults__) the
// operation's real parameters, which nanobind's own function objects do not.
#include "vexlor/common.hpp"

#include <structmember.h>

namespace vx::detail {
namespace {

// Instance layout. Every PyObject* field except target and globals is filled after allocation by
// publish_function, and each pointer field holds a strong reference. The vectorcall field's offset
// is published through __vectorcalloffset__, so host calls go straight to function_vectorcall.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* target;  // the nanobind function
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* signature;
    PyObject* defaults;
    PyObject* kwdefaults;
    PyObject* globals;  // the namespace of the module that published it
    const void* op;     // the operation it publishes
};

PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    auto* f = (FunctionObject*)self;
    // The guard is a local, so whatever it sets up on entry stays in place for the whole target
    // call and ends when this frame returns. If entering fails, nullptr goes back to the host and
    // the target is never called.
    CallGuard guard;
    if (!guard.enter(f->globals, self))
        return nullptr;
    return PyObject_Vectorcall(f->target, args, nargsf, kwnames);
}

// The namespace holds the function and the function its namespace, as with
// Python functions: the cycle collector frees a module object that is gone.
int function_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = (FunctionObject*)self;
    // Instances of a heap type hold a reference to their type, which the collector must be told
    // about; dealloc drops it last.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->target);
    Py_VISIT(f->globals);
    Py_VISIT(f->signature);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    return 0;
}

// Only the fields that can take part in cycles are cleared here. name, qualname, module and doc
// stay until dealloc, so repr still works on a cleared object.
int function_clear(PyObject* self) {
    auto* f = (FunctionObject*)self;
    Py_CLEAR(f->target);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->signature);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    return 0;
}

void function_dealloc(PyObject* self) {
    auto* f = (FunctionObject*)self;
    PyTypeObject* type = Py_TYPE(self);
    // The object is untracked before its fields are dropped, so the collector never walks a
    // half-freed object.
    PyObject_GC_UnTrack(self);
    function_clear(self);
    Py_XDECREF(f->name);
    Py_XDECREF(f->qualname);
    Py_XDECREF(f->module);
    Py_XDECREF(f->doc);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* function_repr(PyObject* self) {
    auto* f = (FunctionObject*)self;
    return PyUnicode_FromFormat("<function %U.%U>", f->module, f->qualname);
}

// Py_T_OBJECT_EX raises AttributeError on a null field. __defaults__ and __kwdefaults__ hold None
// rather than null when empty, as they do on host functions.
PyMemberDef function_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(FunctionObject, vectorcall), Py_READONLY, nullptr},
    {"__name__", Py_T_OBJECT_EX, offsetof(FunctionObject, name), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(FunctionObject, qualname), Py_READONLY, nullptr},
    {"__module__", Py_T_OBJECT_EX, offsetof(FunctionObject, module), Py_READONLY, nullptr},
    {"__doc__", Py_T_OBJECT_EX, offsetof(FunctionObject, doc), Py_READONLY, nullptr},
    {"__signature__", Py_T_OBJECT_EX, offsetof(FunctionObject, signature), Py_READONLY, nullptr},
    {"__defaults__", Py_T_OBJECT_EX, offsetof(FunctionObject, defaults), Py_READONLY, nullptr},
    {"__kwdefaults__", Py_T_OBJECT_EX, offsetof(FunctionObject, kwdefaults), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot function_slots[] = {
    {Py_tp_dealloc, (void*)function_dealloc},
    {Py_tp_traverse, (void*)function_traverse},
    {Py_tp_clear, (void*)function_clear},
    {Py_tp_repr, (void*)function_repr},
    {Py_tp_call, (void*)PyVectorcall_Call},
    {Py_tp_members, (void*)function_members},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION means the host cannot call the type; instances come only from
// publish_function.
PyType_Spec function_spec = {
    "vexlor.function",
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_IMMUTABLETYPE |
        Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

// The type is built on first use and cached for the life of the process.
PyTypeObject* function_type() {
    static PyTypeObject* type = nullptr;
    if (!type)
        type = (PyTypeObject*)checked(PyType_FromSpec(&function_spec)).release().ptr();
    return type;
}

// inspect.Signature of the parameters, in order.
nb::object make_signature(const Parameter* params, size_t count) {
    static Stdlib parameter_type{"inspect", "Parameter"};
    static Stdlib signature_type{"inspect", "Signature"};
    static Key positional_or_keyword{"POSITIONAL_OR_KEYWORD"}, keyword_only{"KEYWORD_ONLY"}, default_key{"default"};
    nb::list parameters;
    for (size_t i = 0; i < count; ++i) {
        nb::object kind = checked(
            PyObject_GetAttr(parameter_type.get().ptr(), params[i].keyword_only ? keyword_only.ptr()
                                                                                 : positional_or_keyword.ptr()));
        nb::str name(params[i].name);
        // inspect.Signature raises ValueError when a positional parameter without a default
        // follows one with a default, or when a positional one follows a keyword-only one, so
        // params must already be in that order. For example, (a, b=1, *, c=2) passes.
        if (params[i].fallback)
            parameters.append(call(parameter_type.get(), {name, kind}, {{default_key, params[i].fallback}}));
        else
            parameters.append(call(parameter_type.get(), {name, kind}));
    }
    return call(signature_type.get(), {parameters});
}

}  // namespace

// Exact type match plus pointer identity of op, so a plain host function, or one published for
// another operation, answers false.
bool published_for(PyObject* fn, const void* op) {
    return Py_TYPE(fn) == function_type() && ((FunctionObject*)fn)->op == op;
}

nb::object publish_function(nb::module_& m, const char* name, const Parameter* params, size_t count,
                            const char* doc, const void* op) {
    // The nanobind function is read under the same name it is replaced under at the end, so this
    // read must come first.
    nb::object target = checked(PyObject_GetAttrString(m.ptr(), name));
    auto* f = PyObject_GC_New(FunctionObject, function_type());
    if (!f)
        rethrow();
    f->vectorcall = function_vectorcall;
    f->target = target.release().ptr();
    // The fields are nulled before tracking and before self takes ownership. If any later step
    // throws, self's release runs dealloc over nulls or finished fields only.
    f->name = f->qualname = f->module = f->doc = f->signature = f->defaults = f->kwdefaults = nullptr;
    f->globals = Py_NewRef(PyModule_GetDict(m.ptr()));
    f->op = op;
    PyObject_GC_Track((PyObject*)f);
    nb::object self = nb::steal((PyObject*)f);
    f->name = PyUnicode_FromString(name);
    f->qualname = Py_NewRef(f->name);
    f->module = PyObject_GetAttrString(m.ptr(), "__name__");
    f->doc = doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
    // Each of these three calls sets an error when it returns null, so one check covers all of
    // them.
    if (!f->name || !f->module || !f->doc)
        rethrow();
    f->signature = make_signature(params, count).release().ptr();

    nb::list defaults;
    nb::dict kwdefaults;
    // Positional fallbacks are appended in parameter order, matching how __defaults__ applies to
    // the last positional parameters. For example, (a, b=1, *, c=2) gives __defaults__ (1,) and
    // __kwdefaults__ {'c': 2}.
    for (size_t i = 0; i < count; ++i) {
        if (!params[i].fallback)
            continue;
        if (params[i].keyword_only)
            kwdefaults[params[i].name] = params[i].fallback;
        else
            defaults.append(params[i].fallback);
    }
    f->defaults = vx::length(defaults) ? PySequence_Tuple(defaults.ptr()) : Py_NewRef(Py_None);
    f->kwdefaults = vx::length(kwdefaults) ? kwdefaults.release().ptr() : Py_NewRef(Py_None);
    // PySequence_Tuple may fail. The kwdefaults branch only moves or takes a reference, so it
    // needs no check.
    if (!f->defaults)
        rethrow();
    // From here on, the module attribute is this object, and the nanobind function is reached only
    // through target.
    if (PyObject_SetAttrString(m.ptr(), name, self.ptr()) != 0)
        rethrow();
    return self;
}

}  // namespace vx::detail
