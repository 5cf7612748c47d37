// The installer's module globals and operations, called by name: each reads
// the module's namespace when it is used, so a host or a test that replaces
// an attribute is seen by the next call.
#pragma once

#include "fetcher.hpp"

namespace fetcher::op {

// Standard facilities and the HTTP client.
inline constinit vx::Global io{"io"}, json{"json"}, logging{"logging"}, platform{"platform"},
    shutil{"shutil"}, tempfile{"tempfile"}, time{"time"}, zipfile{"zipfile"}, Path{"Path"},
    urllib_request{"urllib_request"};
// Host skills services, and the module's logger.
inline constinit vx::Global SkillRemoteError{"SkillRemoteError"}, error_to_dict{"error_to_dict"},
    MarketplaceClient{"MarketplaceClient"}, _get_client_id{"_get_client_id"},
    get_central_skills_dir{"get_central_skills_dir"}, get_version{"get_version"}, _logger{"_logger"};

inline constinit vx::Op<&fetcher::parse_identifier> _parse_identifier{"_parse_identifier"};
inline constinit vx::Global _DOWNLOAD_TIMEOUT_SECONDS{"_DOWNLOAD_TIMEOUT_SECONDS"},
    _MAX_DOWNLOAD_BYTES{"_MAX_DOWNLOAD_BYTES"};
inline constinit vx::Op<&fetcher::download_skill_file> _download_skill_file{"_download_skill_file"};
inline constinit vx::Global _ZIP_MAGIC{"_ZIP_MAGIC"}, _MAX_UNPACKED_BYTES{"_MAX_UNPACKED_BYTES"},
    _MAX_ARCHIVE_MEMBERS{"_MAX_ARCHIVE_MEMBERS"}, _MAX_MEMBER_DEPTH{"_MAX_MEMBER_DEPTH"};
inline constinit vx::Op<&fetcher::build_skill_dir> _build_skill_dir{"_build_skill_dir"};
inline constinit vx::Op<&fetcher::install_remote_skill> install_remote_skill{"install_remote_skill"};

}  // namespace fetcher::op
