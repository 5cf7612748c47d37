// Marketplace skill installer: downloads a skill package, builds it in the
// central skill directory and hands it to the host's skills manager. This
// file is its table of contents, in load order.
#include "ops.hpp"

VX_MODULE(skill_fetcher, m) {
    using namespace fetcher;

    // Standard facilities and the HTTP client.
    vx::bind_module(op::io, "io");
    vx::bind_module(op::json, "json");
    nb::object logging = vx::bind_module(op::logging, "logging");
    vx::bind_module(op::platform, "platform");
    vx::bind_module(op::shutil, "shutil");
    vx::bind_module(op::tempfile, "tempfile");
    vx::bind_module(op::time, "time");
    vx::bind_module(op::zipfile, "zipfile");
    vx::bind_name(op::Path, "pathlib", "Path");
    vx::bind_module(op::urllib_request, "urllib.request");
    // Host skills services. SkillsManager is bound during an installation.
    vx::bind_name(op::SkillRemoteError, "vexlor.skills.domain.exceptions", "SkillRemoteError");
    vx::bind_name(op::error_to_dict, "vexlor.skills.domain.exceptions", "error_to_dict");
    vx::bind_name(op::MarketplaceClient, "vexlor.skills.marketplace.client", "MarketplaceClient");
    vx::bind_name(op::_get_client_id, "vexlor.skills.marketplace.usage_reporter", "_get_client_id");
    vx::bind_name(op::get_central_skills_dir, "vexlor.skills.packaging", "get_central_skills_dir");
    vx::bind_name(op::get_version, "vexlor.version", "get_version");
    vx::bind_value(op::_logger,
                   logging.attr("getLogger")(vx::lit("vexlor.skills.marketplace.skill_fetcher")));

    vx::def(m, op::_parse_identifier, vx::arg("identifier"));
    vx::bind_value(op::_DOWNLOAD_TIMEOUT_SECONDS, download_timeout_seconds());
    vx::bind_value(op::_MAX_DOWNLOAD_BYTES, max_download_bytes());
    vx::def(m, op::_download_skill_file, vx::arg("download_url"), vx::arg("dest_path"));
    vx::bind_value(op::_ZIP_MAGIC, zip_magic());
    vx::bind_value(op::_MAX_UNPACKED_BYTES, max_unpacked_bytes());
    vx::bind_value(op::_MAX_ARCHIVE_MEMBERS, max_archive_members());
    vx::bind_value(op::_MAX_MEMBER_DEPTH, max_member_depth());
    vx::def(m, op::_build_skill_dir, vx::arg("skill_name"), vx::arg("content"), vx::arg("version"));
    vx::def(m, op::install_remote_skill, vx::arg("identifier"), vx::arg("version") = nb::none(),
            vx::arg("skills_dir") = nb::none(), vx::arg("runtime") = nb::none(), vx::arg("force") = false,
            vx::arg("share_code") = nb::none());
}
