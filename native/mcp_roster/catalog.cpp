// Catalog items and the two kinds of roster: the process-wide `_CATALOG`,
// which accepts repeated names, and `McpRoster`, which refuses them.
#include "roster.hpp"

namespace roster {
namespace {

// The backend keeps descriptions of at most this many characters.
constexpr Py_ssize_t kDescriptionLimit = 255;

void check_item_args(nb::handle name, nb::handle module, nb::handle description) {
    vx::expect_str(name, "name");
    vx::expect_str(module, "module");
    vx::expect_str(description, "description", true);
}

nb::object build_catalog_item(nb::object name, nb::object module, nb::object description) {
    check_item_args(name, module, description);
    nb::str text = description.is_none() ? vx::lit("") : vx::strip(description);
    // Cut after trimming: a cut text may end in white space.
    text = vx::slice(text, 0, kDescriptionLimit);
    return vx::make_dict({{"name", name}, {"module", module}, {"description", text}});
}

[[noreturn]] void fail_duplicate(nb::handle name) {
    nb::str message = vx::concat({vx::lit("MCP 工具名重复："), name});
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw nb::python_error();
}

// One service's roster, kept apart from the process-wide one. Under the GIL
// the duplicate test and the insertion run with no Python code in between,
// so a copy never sees half a record.
struct McpRoster {
    nb::list items;
    nb::set names;

    void record(nb::object name, nb::object module, nb::object description) {
        check_item_args(name, module, description);
        nb::object item = vx::call("_build_catalog_item", name, module, description);
        if (names.contains(name))
            fail_duplicate(name);
        names.add(name);
        items.append(item);
    }

    nb::list get_catalog() const { return vx::to_list(items); }
};

// The roster holds host objects; let the cycle collector see them. The
// containers themselves clear any cycle, so no tp_clear is needed.
int roster_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    if (!nb::inst_ready(self))
        return 0;
    McpRoster* r = nb::inst_ptr<McpRoster>(self);
    Py_VISIT(r->items.ptr());
    Py_VISIT(r->names.ptr());
    return 0;
}

PyType_Slot roster_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(roster_traverse)},
    {0, nullptr},
};

void record_tool(nb::object name, nb::object module, nb::object description) {
    check_item_args(name, module, description);
    nb::object item = vx::call("_build_catalog_item", name, module, description);
    vx::global("_CATALOG").attr("append")(item);
}

nb::list get_catalog() { return vx::to_list(vx::global("_CATALOG")); }

}  // namespace

void define_catalog(nb::module_& m) {
    m.def("_build_catalog_item", &build_catalog_item, vx::arg("name"), vx::arg("module"),
          vx::arg("description"));
    nb::class_<McpRoster>(m, "McpRoster", nb::type_slots(roster_slots))
        .def(nb::init<>())
        .def("record", &McpRoster::record, nb::kw_only(), vx::arg("name"), vx::arg("module"),
             vx::arg("description"))
        .def("get_catalog", &McpRoster::get_catalog)
        .def_prop_ro("_items", [](McpRoster& r) { return r.items; })
        .def_prop_ro("_names", [](McpRoster& r) { return r.names; });
    m.def("record_tool", &record_tool, nb::kw_only(), vx::arg("name"), vx::arg("module"),
          vx::arg("description"));
    m.def("get_catalog", &get_catalog);
}

}  // namespace roster
