// Marketplace skill installer: downloads a skill package, builds it in the
// central skill directory and hands it to the host's skills manager.
#include "fetcher.hpp"

NB_MODULE(skill_fetcher, m) {
    vx::init_module(m);
    // Standard facilities and the HTTP client.
    vx::bind_module("io", "io");
    vx::bind_module("json", "json");
    vx::bind_module("logging", "logging");
    vx::bind_module("platform", "platform");
    vx::bind_module("shutil", "shutil");
    vx::bind_module("tempfile", "tempfile");
    vx::bind_module("zipfile", "zipfile");
    vx::bind_name("Path", "pathlib", "Path");
    vx::bind_module("urllib_request", "urllib.request");
    // Host skills services. SkillsManager is bound during an installation.
    vx::bind_name("SkillRemoteError", "vexlor.skills.domain.exceptions", "SkillRemoteError");
    vx::bind_name("error_to_dict", "vexlor.skills.domain.exceptions", "error_to_dict");
    vx::bind_name("MarketplaceClient", "vexlor.skills.marketplace.client", "MarketplaceClient");
    vx::bind_name("_get_client_id", "vexlor.skills.marketplace.usage_reporter", "_get_client_id");
    vx::bind_name("get_central_skills_dir", "vexlor.skills.packaging", "get_central_skills_dir");
    vx::bind_name("get_version", "vexlor.version", "get_version");
    vx::bind_value("_logger", vx::global("logging").attr("getLogger")(
                                  vx::lit("vexlor.skills.marketplace.skill_fetcher")));
    // The operations, in their load order.
    fetcher::define_identifier(m);   // _parse_identifier
    fetcher::define_download(m);     // _DOWNLOAD_TIMEOUT_SECONDS, _MAX_DOWNLOAD_BYTES,
                                     // _download_skill_file
    fetcher::define_skill_dir(m);    // _ZIP_MAGIC, _MAX_UNPACKED_BYTES, _MAX_ARCHIVE_MEMBERS,
                                     // _MAX_MEMBER_DEPTH, _build_skill_dir
    fetcher::define_install(m);      // install_remote_skill
}
