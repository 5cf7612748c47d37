// Internal interface of the MCP tool roster.
#pragma once

#include "vexlor/common.hpp"

namespace roster {

// One service's roster, kept apart from the process-wide one. Under the GIL
// the duplicate test and the insertion run with no Python code in between,
// so a copy never sees half a record.
struct McpRoster {
    nb::list items;
    nb::set names;
};
// Lets the cycle collector see the host objects a roster holds.
extern PyType_Slot roster_slots[];

// McpRoster.record, McpRoster.get_catalog and the views _items and _names.
void record(McpRoster& self, nb::object name, nb::object module, nb::object description);
nb::list roster_catalog(const McpRoster& self);
nb::list roster_items(const McpRoster& self);
nb::set roster_names(const McpRoster& self);

// Operations.
nb::object build_catalog_item(nb::object name, nb::object module, nb::object description);
void record_tool(nb::object name, nb::object module, nb::object description);
nb::list get_catalog();
nb::object extract_description(nb::object fn, nb::object kwargs);
nb::object do_sync(nb::object sync_url, nb::object catalog);
nb::object sync_catalog_async(nb::object auth_verify_url, nb::object catalog);

// Constants, made at load.
nb::object sync_timeout_seconds();
nb::object max_reply_bytes();

// A value as the sync logs it: an integer of up to 20 digits unchanged,
// anything else as its text with the secrets of `url` (user-info, query
// string) masked, in printable characters (every other one escaped), only
// ASCII ones unless `ascii` is false (a local configuration error's own
// text), and cut at a bound.
nb::object loggable(nb::handle value, nb::handle url, bool ascii = true);

}  // namespace roster
