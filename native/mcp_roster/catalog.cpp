// Catalog items and the two kinds of roster: the process-wide `_CATALOG`,
// which accepts repeated names, and `McpRoster`, which refuses them.
#include "ops.hpp"

namespace roster {
namespace {

// The backend keeps descriptions of at most this many characters.
constexpr Py_ssize_t kDescriptionLimit = 255;

constinit vx::Key name_key{"name"}, module_key{"module"}, description_key{"description"};
constinit vx::Key no_description{""}, duplicate_message{"MCP 工具名重复："}, append_name{"append"};

void check_item_args(nb::handle name, nb::handle module, nb::handle description) {
    vx::expect_str(name, "name");
    vx::expect_str(module, "module");
    vx::expect_str(description, "description", true);
}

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

}  // namespace

PyType_Slot roster_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(roster_traverse)},
    {0, nullptr},
};

nb::object build_catalog_item(nb::object name, nb::object module, nb::object description) {
    check_item_args(name, module, description);
    nb::object text =
        description.is_none() ? nb::borrow(no_description.get()) : nb::object(vx::strip(description));
    // Cut after trimming: a cut text may end in white space.
    text = vx::slice(text, 0, kDescriptionLimit);
    return vx::make_dict({{name_key, name}, {module_key, module}, {description_key, text}});
}

void record(McpRoster& self, nb::object name, nb::object module, nb::object description) {
    vx::CallGuard guard("McpRoster.record");
    check_item_args(name, module, description);
    nb::object item = op::_build_catalog_item(name, module, description);
    if (self.names.contains(name))
        vx::raise_str(PyExc_ValueError, vx::concat({duplicate_message, name}));
    self.names.add(name);
    self.items.append(item);
}

nb::list roster_catalog(const McpRoster& self) { return vx::to_list(self.items); }
nb::list roster_items(const McpRoster& self) { return self.items; }
nb::set roster_names(const McpRoster& self) { return self.names; }

void record_tool(nb::object name, nb::object module, nb::object description) {
    check_item_args(name, module, description);
    nb::object item = op::_build_catalog_item(name, module, description);
    vx::call_method(op::_CATALOG.get(), append_name, item);
}

nb::list get_catalog() { return vx::to_list(op::_CATALOG.get()); }

}  // namespace roster
