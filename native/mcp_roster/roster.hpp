// Internal interface of the MCP tool roster. Operations reach each other and
// the bound host facilities through the module namespace (vx::global,
// vx::call), so a replaced attribute is seen by the next call.
#pragma once

#include "vexlor/common.hpp"

namespace roster {

void define_catalog(nb::module_& m);      // _build_catalog_item, McpRoster, record_tool, get_catalog
void define_description(nb::module_& m);  // extract_description
void define_sync(nb::module_& m);         // _SYNC_TIMEOUT_SECONDS, _do_sync, sync_catalog_async

// A value as the sync logs it: a number or None unchanged, anything else as
// its text, with the secrets of `url` (user-info, query string) masked and
// every line end escaped, so that no outside text forges a log line.
nb::object loggable(nb::handle value, nb::handle url);

}  // namespace roster
