// The MCP tool roster: records the tools the host's MCP server registers and
// reports the roster to the backend once from a daemon thread.
#include "roster.hpp"

NB_MODULE(mcp_roster, m) {
    vx::init_module(m);
    // Bindings, in load order; the HTTP client and get_vex_url are bound only
    // when a report needs them.
    nb::object logging = vx::bind_module("logging", "logging");
    vx::bind_module("threading", "threading");
    vx::bind_name("__version__", "vexlor.config", "__version__");
    vx::bind_value("_logger", logging.attr("getLogger")("vexlor.mcp.mcp_roster"));
    vx::bind_value("_CATALOG", nb::list());
    // The operations.
    roster::define_catalog(m);
    roster::define_description(m);
    roster::define_sync(m);
}
