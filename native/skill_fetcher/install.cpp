// The whole installation behind "vexlor skills install".
#include "ops.hpp"

#include <optional>

namespace fetcher {
namespace {

constinit vx::Key success_key{"success"}, command_key{"command"}, data_key{"data"}, error_key{"error"};
constinit vx::Key type_key{"type"}, message_key{"message"}, remote_error_type{"SkillRemoteError"};
constinit vx::Key version_key{"version"}, share_code_key{"share_code"};
constinit vx::Key bad_version_message{"服务端返回的版本号无效"}, no_url_message{"服务端未返回下载地址"};
constinit vx::Key empty_download_message{"下载的技能文件为空，未替换已安装的技能"};

nb::object payload(bool success, nb::handle command, nb::handle data, nb::handle error) {
    return vx::make_dict(
        {{success_key, vx::py_bool(success)}, {command_key, command}, {data_key, data}, {error_key, error}});
}

nb::object failure(nb::handle command, nb::handle error_record) {
    return payload(false, command, nb::none(), error_record);
}

// Error records, as a payload shows them. An address that cannot be parsed
// can only be the marketplace's at its requests: the download refuses its own.
constinit vx::Key unparsed_address{"地址无效"}, unparsed_market_address{"技能市场地址无效"};

nb::object error_record(nb::python_error& e) { return public_record(e.value(), unparsed_address); }
nb::object market_error_record(nb::python_error& e) {
    return public_record(e.value(), unparsed_market_address);
}

// A record the installer writes itself, where no error object exists.
nb::object remote_error_record(const vx::Key& message) {
    return vx::make_dict({{type_key, remote_error_type}, {message_key, message}});
}

bool non_empty_str(nb::handle v) { return vx::is_str(v) && vx::str_len(v) > 0; }

// Which success answers carry the package: a 200, and any other 2xx with a
// body, save a 206, which holds only a part of it. A 2xx other than 200
// without a body (a 204 above all) carries none.
bool is_whole_package(nb::handle status, nb::handle body) {
    if (vx::equal(status, vx::py_int(200)))
        return true;
    return !vx::equal(status, vx::py_int(206)) && vx::length(body) > 0;
}

// Whether the installed folder's version record names the target version.
// A record that cannot be read (missing, a link, no regular file, too large)
// or is malformed counts as a different version.
bool records_version(nb::handle folder, nb::handle target) {
    static constinit vx::Key decode{"decode"}, utf8{"utf-8"}, loads{"loads"}, no_version{""};
    nb::object raw = read_version_record(folder);
    if (!raw.is_valid())
        return false;
    try {
        nb::object text = vx::call_method(raw, decode, utf8);
        nb::object record = vx::call_method(op::json.get(), loads, text);
        if (!vx::is_dict(record))
            return false;
        return vx::equal(vx::get(record, version_key, no_version), target);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return false;
    }
}

// The replacement rule: whether what stands at the skill folder's place gives
// way to the new build. Anything there but a real folder (a link, wherever it
// leads, or a file) counts as a folder without a version record: it is
// replaced itself and never read.
bool must_replace(nb::handle folder, EntryKind kind, nb::handle target, bool force) {
    if (kind == EntryKind::missing)
        return false;
    if (force || kind != EntryKind::folder)
        return true;
    return !records_version(folder, target);
}

// What the manager step came to: the manager's result, or the error record of
// a handled failure.
struct Outcome {
    nb::object result;
    nb::object error;
};

// The manager works on a copy of the skill folder made in the build's work
// folder, which goes with it; links inside the skill are copied as links.
nb::object run_manager(nb::handle manager, nb::handle skill_name, nb::handle folder, const Work& work,
                       nb::handle link_targets, nb::handle runtime, bool force) {
    static constinit vx::Key mkdir{"mkdir"}, copytree{"copytree"}, symlinks{"symlinks"}, home{"home"};
    static constinit vx::Key install_central{"_install_central"}, template_dir_key{"template_dir"},
        link_targets_key{"link_targets"}, cwd{"cwd"}, runtime_key{"runtime"}, force_key{"force"};
    vx::call_method(work.handed, mkdir);
    nb::object template_dir = vx::path_join(work.handed, skill_name);
    vx::call_method(op::shutil.get(), copytree, {folder, template_dir}, {{symlinks, Py_True}});
    return vx::call_method(manager, install_central, {skill_name},
                           {{template_dir_key, template_dir},
                            {link_targets_key, link_targets},
                            {cwd, vx::call_method(op::Path.get(), home)},
                            {runtime_key, runtime},
                            {force_key, vx::py_bool(force)}});
}

Outcome hand_over(nb::handle skill_name, nb::handle folder, const Work& work, nb::handle skills_dir,
                  nb::handle runtime, bool force, nb::object& expanded_dir) {
    static constinit vx::Key skills_manager{"SkillsManager"}, expanduser{"expanduser"}, custom{"custom"};
    nb::object manager = vx::call_method(vx::import_module("vexlor.skills.services.manager"), skills_manager);

    nb::object link_targets = nb::none();
    expanded_dir = nb::none();
    if (non_empty_str(skills_dir)) {
        expanded_dir = vx::call_method(op::Path(skills_dir), expanduser);
        link_targets = vx::make_list({vx::make_tuple({custom, expanded_dir})});
    }

    try {
        return {run_manager(manager, skill_name, folder, work, link_targets, runtime, force), nb::object()};
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return {nb::object(), error_record(e)};
    }
}

// Builds the new folder aside and swaps it in; the error record of a failed
// build, with nothing of it left behind and the installed folder untouched.
nb::object build_aside(Work& work, nb::handle folder, nb::handle skill_name, nb::handle package,
                       nb::handle target, nb::handle keep_from) {
    try {
        work = open_work(folder, skill_name);
        fill_build(work.build, skill_name, package, target, keep_from);
        swap_in(work, folder);
    } catch (nb::python_error& e) {
        if (work.root.is_valid())
            give_back(work, folder);
        if (!vx::is_ordinary(e))
            throw;
        return error_record(e);
    } catch (...) {
        if (work.root.is_valid())
            give_back(work, folder);
        throw;
    }
    return nb::object();
}

// What changing the skill folder came to: the error record of a handled
// failure, or the outcome of the replacement rule and the manager's result.
struct Installed {
    nb::object error;
    bool replaced = false;
    nb::object folder;
    nb::object expanded_dir = nb::none();
    nb::object result;
};

// Everything that changes the skill folder, from the replacement rule to the
// end of the manager step, in turn with every other build of the skill: the
// rule judges the folder as the build before left it.
Installed replace_and_link(nb::handle skill_name, nb::handle package, nb::handle url, nb::handle status,
                           nb::handle target, nb::handle skills_dir, nb::handle runtime, bool forced) {
    Installed done;
    done.folder = skill_folder(skill_name);
    nb::handle folder = done.folder;
    // Where no lock can be made, no build could be either.
    std::optional<SkillLock> lock;
    try {
        lock.emplace(folder, skill_name);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        done.error = error_record(e);
        return done;
    }
    clear_leftovers(folder, skill_name);
    EntryKind kind = entry_kind(folder);
    // An empty answer is no skill: it never takes the place of an installed one.
    if (vx::length(package) == 0 && kind != EntryKind::missing) {
        done.error = op::error_to_dict(remote_error(empty_download_message, url, status));
        return done;
    }

    done.replaced = must_replace(folder, kind, target, forced);
    // Rebuilding the same version keeps the installed files the package lacks.
    nb::object keep_from = !done.replaced && kind == EntryKind::folder ? done.folder : nb::none();

    Work work;
    done.error = build_aside(work, folder, skill_name, package, target, keep_from);
    if (done.error.is_valid())
        return done;

    Outcome outcome;
    try {
        outcome = hand_over(skill_name, folder, work, skills_dir, runtime, forced, done.expanded_dir);
    } catch (...) {
        give_back(work, folder);
        throw;
    }
    if (outcome.error.is_valid()) {
        give_back(work, folder);
        done.error = outcome.error;
        return done;
    }
    drop(work);
    done.result = outcome.result;
    return done;
}

// Tells the marketplace about the installation; its failure never fails the
// installation.
void report_install(nb::handle client, nb::handle skill_id, nb::handle target, nb::handle runtime,
                    nb::handle share_code) {
    static constinit vx::Key runtime_key{"runtime"}, platform_key{"platform"}, cli_version{"cli_version"},
        client_id{"client_id"}, claude{"claude"};
    static constinit vx::Key system{"system"}, lower{"lower"}, record_install{"record_install"},
        debug{"debug"}, report_failed{"安装回调失败（忽略）: %s"};
    try {
        nb::dict report = vx::make_dict({
            {version_key, target},
            {runtime_key, vx::truth(runtime) ? nb::borrow(runtime) : nb::borrow(claude.get())},
            {platform_key, vx::call_method(vx::call_method(op::platform.get(), system), lower)},
            {cli_version, op::get_version()},
            {client_id, op::_get_client_id()},
        });
        if (vx::truth(share_code))
            report[share_code_key.get()] = share_code;
        vx::call_method(client, record_install, skill_id, report);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        nb::object shown;
        try {
            shown = public_text(e.value(), unparsed_market_address);
        } catch (nb::python_error& unshown) {
            // An error whose text cannot be had is logged by its type.
            if (!vx::is_ordinary(unshown))
                throw;
            shown = vx::lit(Py_TYPE(e.value().ptr())->tp_name);
        }
        vx::call_method(op::_logger.get(), debug, report_failed, shown);
    }
}

// The success payload's data.
nb::object installed_data(nb::handle identifier, nb::handle skill_name, nb::handle target, bool replaced,
                          nb::handle folder, nb::handle expanded_dir, nb::handle result) {
    static constinit vx::Key identifier_key{"identifier"}, skill_name_key{"skill_name"},
        replaced_key{"replaced"}, central_dir{"central_dir"}, skills_dir_key{"skills_dir"},
        installs_key{"installs"};
    static constinit vx::Key installs_name{"installs"}, to_dict{"to_dict"};
    nb::list installs;
    for (nb::handle item : result.attr(installs_name))
        installs.append(vx::call_method(item, to_dict));
    return vx::make_dict({
        {identifier_key, identifier},
        {skill_name_key, skill_name},
        {version_key, target},
        {replaced_key, vx::py_bool(replaced)},
        {central_dir, nb::str(folder)},
        {skills_dir_key, expanded_dir.is_none() ? nb::none() : nb::object(nb::str(expanded_dir))},
        {installs_key, installs},
    });
}

}  // namespace

nb::object install_remote_skill(nb::object identifier, nb::object version, nb::object skills_dir,
                                nb::object runtime, nb::object force, nb::object share_code) {
    static constinit vx::Key command_prefix{"skills install "}, id_key{"id"},
        latest_version{"latest_version"}, default_version{"1.0.0"};
    static constinit vx::Key get_by_identifier{"get_by_identifier"}, get_download_url{"get_download_url"};
    vx::expect_str(identifier, "identifier");
    vx::expect_str(version, "version", true);
    vx::expect_str(skills_dir, "skills_dir", true);
    vx::expect_str(runtime, "runtime", true);
    vx::expect_str(share_code, "share_code", true);
    bool forced = vx::truth(force);

    nb::object command = vx::concat({command_prefix, identifier});

    nb::object user;
    nb::object skill_name;
    try {
        nb::object pair = op::_parse_identifier(identifier);
        user = pair[0];
        skill_name = pair[1];
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return failure(command, error_record(e));
    }

    // A swap that a kill stopped half way, on a file system that cannot swap
    // in one step, left some skill without its folder: it goes back first.
    recover_stopped_swaps();

    nb::object client = op::MarketplaceClient();

    nb::object meta;
    try {
        meta = vx::call_method(client, get_by_identifier, {user, skill_name}, {{share_code_key, share_code}});
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return failure(command, market_error_record(e));
    }

    nb::object skill_id = vx::get(meta, id_key);
    bool version_given = non_empty_str(version);
    nb::object target;
    if (version_given)
        target = version;
    else if (vx::contains(meta, latest_version))
        target = vx::item(meta, latest_version);
    else
        target = nb::borrow(default_version.get());
    // The build needs a text version; fail before anything is downloaded or
    // removed rather than lose the installed skill.
    if (!vx::is_str(target))
        return failure(command, remote_error_record(bad_version_message));

    nb::object url;
    try {
        url = vx::call_method(client, get_download_url, {skill_id, version_given ? version : nb::none()},
                              {{share_code_key, share_code}});
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return failure(command, market_error_record(e));
    }
    if (!vx::truth(url))
        return failure(command, remote_error_record(no_url_message));

    nb::object package;
    nb::object status;
    try {
        HttpReply reply = http_get(url);
        status = reply.status;
        if (!is_whole_package(status, reply.body))
            refuse_status(url, status);
        package = reply.body;
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return failure(command, error_record(e));
    }

    Installed done = replace_and_link(skill_name, package, url, status, target, skills_dir, runtime, forced);
    if (done.error.is_valid())
        return failure(command, done.error);

    report_install(client, skill_id, target, runtime, share_code);
    nb::object data = installed_data(identifier, skill_name, target, done.replaced, done.folder,
                                     done.expanded_dir, done.result);
    return payload(true, command, data, nb::none());
}

}  // namespace fetcher
