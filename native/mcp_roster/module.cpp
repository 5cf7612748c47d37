// The MCP tool roster: records the tools the host's MCP server registers and
// reports the roster to the backend once from a daemon thread. This file is
// its table of contents, in load order.
#include "ops.hpp"

VX_MODULE(mcp_roster, m) {
    using namespace roster;

    // The HTTP client and get_vex_url are bound only when a report needs them.
    nb::object logging = vx::bind_module(op::logging, "logging");
    vx::bind_module(op::threading, "threading");
    vx::bind_name(op::version, "vexlor.config", "__version__");
    vx::bind_value(op::_logger, logging.attr("getLogger")(vx::lit("vexlor.mcp.mcp_roster")));
    vx::bind_value(op::_CATALOG, nb::list());

    vx::def(m, op::_build_catalog_item, vx::arg("name"), vx::arg("module"), vx::arg("description"));
    if (!vx::reuse_class<McpRoster>(m, "McpRoster"))
        nb::class_<McpRoster>(m, "McpRoster", nb::type_slots(roster_slots))
            .def(nb::init<>())
            .def("record", &record, nb::kw_only(), vx::arg("name"), vx::arg("module"), vx::arg("description"))
            .def("get_catalog", &roster_catalog)
            .def_prop_ro("_items", &roster_items)
            .def_prop_ro("_names", &roster_names);
    vx::def(m, op::record_tool, nb::kw_only(), vx::arg("name"), vx::arg("module"), vx::arg("description"));
    vx::def(m, op::get_catalog);
    vx::def(m, op::extract_description, vx::arg("fn"), vx::arg("kwargs"));
    vx::bind_value(op::_SYNC_TIMEOUT_SECONDS, sync_timeout_seconds());
    vx::bind_value(op::_MAX_REPLY_BYTES, max_reply_bytes());
    vx::def(m, op::_do_sync, vx::arg("sync_url"), vx::arg("catalog") = nb::none());
    vx::def(m, op::sync_catalog_async, vx::arg("auth_verify_url") = nb::none(), nb::kw_only(),
            vx::arg("catalog") = nb::none());
}
