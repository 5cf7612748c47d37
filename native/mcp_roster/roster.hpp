// Internal interface of the MCP tool roster. Operations reach each other and
// the bound host facilities through the module namespace (vx::global,
// vx::call), so a replaced attribute is seen by the next call.
#pragma once

#include "vexlor/common.hpp"

namespace roster {

void define_catalog(nb::module_& m);      // _build_catalog_item, McpRoster, record_tool, get_catalog
void define_description(nb::module_& m);  // extract_description
void define_sync(nb::module_& m);         // _do_sync, sync_catalog_async

}  // namespace roster
