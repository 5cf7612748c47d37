// The roster's module globals and operations, called by name: each reads the
// module's namespace when it is used, so a host or a test that replaces an
// attribute is seen by the next call.
#pragma once

#include "roster.hpp"

namespace roster::op {

// Bindings, the logger and the process-wide roster. `version` is the module's
// `__version__`.
inline constinit vx::Global logging{"logging"}, threading{"threading"}, version{"__version__"};
inline constinit vx::Global _logger{"_logger"}, _CATALOG{"_CATALOG"};

inline constinit vx::Op<&roster::build_catalog_item> _build_catalog_item{"_build_catalog_item"};
inline constinit vx::Op<&roster::record_tool> record_tool{"record_tool"};
inline constinit vx::Op<&roster::get_catalog> get_catalog{"get_catalog"};
inline constinit vx::Op<&roster::extract_description> extract_description{"extract_description"};
inline constinit vx::Global _SYNC_TIMEOUT_SECONDS{"_SYNC_TIMEOUT_SECONDS"}, _MAX_REPLY_BYTES{"_MAX_REPLY_BYTES"};
inline constinit vx::Op<&roster::do_sync> _do_sync{"_do_sync"};
inline constinit vx::Op<&roster::sync_catalog_async> sync_catalog_async{"sync_catalog_async"};

}  // namespace roster::op
