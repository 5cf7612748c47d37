// The whole installation behind "vexlor skills install".
#include "fetcher.hpp"

using namespace nb::literals;

namespace fetcher {

namespace {

nb::object payload(bool success, nb::handle command, nb::handle data, nb::handle error) {
    return vx::make_dict({{"success", vx::py_bool(success)},
                          {"command", command},
                          {"data", data},
                          {"error", error}});
}

nb::object failure(nb::handle command, nb::handle error_record) {
    return payload(false, command, nb::none(), error_record);
}

nb::object error_record(nb::python_error& e) { return vx::call("error_to_dict", e.value()); }

// A record the installer writes itself, where no error object exists.
nb::object remote_error_record(const char* message) {
    return vx::make_dict({{"type", vx::lit("SkillRemoteError")}, {"message", vx::lit(message)}});
}

const char* const kEmptyDownload = "下载的技能文件为空，未替换已安装的技能";

bool non_empty_str(nb::handle v) { return vx::is_str(v) && vx::str_len(v) > 0; }

// Whether the existing version record names the target version. Anything
// unreadable or malformed counts as a different version.
bool records_version(nb::handle record_path, nb::handle target) {
    try {
        nb::object text = record_path.attr("read_text")("encoding"_a = "utf-8");
        nb::object record = vx::global("json").attr("loads")(text);
        if (!vx::is_dict(record))
            return false;
        return vx::equal(vx::get(record, "version", vx::lit("")), target);
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
        return false;
    }
}

// The replacement rule: whether the existing skill folder gives way to the
// new build.
bool must_replace(nb::handle folder, nb::handle target, bool force) {
    if (!vx::truth(folder.attr("exists")()))
        return false;
    if (force)
        return true;
    nb::object record = path_join(path_join(folder, "data"), "VERSION.json");
    if (!vx::truth(record.attr("exists")()))
        return true;
    return !records_version(record, target);
}

// What the manager step came to: the manager's result, or the error record of
// a handled failure.
struct Outcome {
    nb::object result;
    nb::object error;
};

// The manager works on a temporary copy of the skill folder, removed when it
// returns or fails; links inside the skill are copied as links.
nb::object run_manager(nb::handle manager, nb::handle skill_name, nb::handle folder,
                       nb::handle link_targets, nb::handle runtime, bool force) {
    nb::object scratch = vx::global("tempfile").attr("TemporaryDirectory")();
    nb::object result;
    try {
        nb::object template_dir = path_join(vx::global("Path")(scratch.attr("name")), skill_name);
        vx::global("shutil").attr("copytree")(folder, template_dir, "symlinks"_a = true);
        result = manager.attr("_install_central")(
            skill_name, "template_dir"_a = template_dir, "link_targets"_a = link_targets,
            "cwd"_a = vx::global("Path").attr("home")(), "runtime"_a = runtime,
            "force"_a = vx::py_bool(force));
    } catch (nb::python_error&) {
        // As with a "with" block: a failing cleanup replaces the error.
        scratch.attr("cleanup")();
        throw;
    }
    scratch.attr("cleanup")();
    return result;
}

Outcome hand_over(nb::handle skill_name, nb::handle folder, nb::handle skills_dir,
                  nb::handle runtime, bool force, nb::object& expanded_dir) {
    nb::object manager = vx::import_module("vexlor.skills.services.manager")
                             .attr("SkillsManager")();

    nb::object link_targets = nb::none();
    expanded_dir = nb::none();
    if (non_empty_str(skills_dir)) {
        expanded_dir = vx::global("Path")(skills_dir).attr("expanduser")();
        link_targets = vx::make_list({vx::make_tuple({vx::lit("custom"), expanded_dir})});
    }

    try {
        return {run_manager(manager, skill_name, folder, link_targets, runtime, force),
                nb::object()};
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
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
            undo(work, folder);
        if (!is_ordinary(e))
            throw;
        return error_record(e);
    } catch (...) {
        if (work.root.is_valid())
            undo(work, folder);
        throw;
    }
    return nb::object();
}

// Tells the marketplace about the installation; its failure never fails the
// installation.
void report_install(nb::handle client, nb::handle skill_id, nb::handle target,
                    nb::handle runtime, nb::handle share_code) {
    try {
        nb::dict report = vx::make_dict({
            {"version", target},
            {"runtime", vx::truth(runtime) ? nb::borrow(runtime) : nb::object(vx::lit("claude"))},
            {"platform", vx::global("platform").attr("system")().attr("lower")()},
            {"cli_version", vx::call("get_version")},
            {"client_id", vx::call("_get_client_id")},
        });
        if (vx::truth(share_code))
            report["share_code"] = share_code;
        client.attr("record_install")(skill_id, report);
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
        vx::global("_logger").attr("debug")(vx::lit("安装回调失败（忽略）: %s"), e.value());
    }
}

nb::object install_remote_skill(nb::object identifier, nb::object version, nb::object skills_dir,
                                 nb::object runtime, nb::object force, nb::object share_code) {
    vx::expect_str(identifier, "identifier");
    vx::expect_str(version, "version", true);
    vx::expect_str(skills_dir, "skills_dir", true);
    vx::expect_str(runtime, "runtime", true);
    vx::expect_str(share_code, "share_code", true);
    bool forced = vx::truth(force);

    nb::object command = vx::concat({vx::lit("skills install "), identifier});

    nb::object user;
    nb::object skill_name;
    try {
        nb::object pair = vx::call("_parse_identifier", identifier);
        user = pair[0];
        skill_name = pair[1];
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return failure(command, error_record(e));
    }

    nb::object client = vx::call("MarketplaceClient");

    nb::object meta;
    try {
        meta = client.attr("get_by_identifier")(user, skill_name, "share_code"_a = share_code);
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
        return failure(command, error_record(e));
    }

    nb::object skill_id = vx::get(meta, "id");
    bool version_given = non_empty_str(version);
    nb::object target;
    if (version_given)
        target = version;
    else if (vx::has_key(meta, vx::lit("latest_version")))
        target = vx::item(meta, "latest_version");
    else
        target = vx::lit("1.0.0");
    // The build needs a text version; fail before anything is downloaded or
    // removed rather than lose the installed skill.
    if (!vx::is_str(target))
        return failure(command, remote_error_record("服务端返回的版本号无效"));

    nb::object url;
    try {
        url = client.attr("get_download_url")(skill_id, version_given ? version : nb::none(),
                                              "share_code"_a = share_code);
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
        return failure(command, error_record(e));
    }
    if (!vx::truth(url))
        return failure(command, remote_error_record("服务端未返回下载地址"));

    nb::object package;
    nb::object status;
    try {
        HttpReply reply = http_get(url);
        status = reply.status;
        if (!vx::less(status, vx::py_int(200)) && vx::less(status, vx::py_int(300)))
            package = reply.body;
        else
            raise_instance(vx::call(
                "SkillRemoteError",
                vx::concat({vx::lit("下载技能文件失败，HTTP "), nb::str(status)}),
                "endpoint"_a = url, "status_code"_a = status));
    } catch (nb::python_error& e) {
        if (!is_ordinary(e))
            throw;
        return failure(command, error_record(e));
    }

    nb::object folder = skill_folder(skill_name);
    clear_leftovers(folder, skill_name);
    // An empty answer is no skill: it never takes the place of an installed one.
    if (vx::length(package) == 0 && vx::truth(folder.attr("exists")()))
        return failure(command, vx::call("error_to_dict",
                                         vx::call("SkillRemoteError", vx::lit(kEmptyDownload),
                                                  "endpoint"_a = url, "status_code"_a = status)));

    bool replaced = must_replace(folder, target, forced);
    // Rebuilding the same version keeps the installed files the package lacks.
    nb::object keep_from =
        !replaced && vx::truth(folder.attr("exists")()) ? nb::object(folder) : nb::none();

    Work work;
    nb::object build_error = build_aside(work, folder, skill_name, package, target, keep_from);
    if (build_error.is_valid())
        return failure(command, build_error);

    Outcome outcome;
    nb::object expanded_dir = nb::none();
    try {
        outcome = hand_over(skill_name, folder, skills_dir, runtime, forced, expanded_dir);
    } catch (...) {
        undo(work, folder);
        throw;
    }
    if (outcome.error.is_valid()) {
        undo(work, folder);
        return failure(command, outcome.error);
    }
    drop(work);

    report_install(client, skill_id, target, runtime, share_code);

    nb::list installs;
    for (nb::handle item : outcome.result.attr("installs"))
        installs.append(item.attr("to_dict")());
    nb::object data = vx::make_dict({
        {"identifier", identifier},
        {"skill_name", skill_name},
        {"version", target},
        {"replaced", vx::py_bool(replaced)},
        {"central_dir", nb::str(folder)},
        {"skills_dir", expanded_dir.is_none() ? nb::none() : nb::object(nb::str(expanded_dir))},
        {"installs", installs},
    });
    return payload(true, command, data, nb::none());
}

}  // namespace

void define_install(nb::module_& m) {
    m.def("install_remote_skill", &install_remote_skill, vx::arg("identifier"),
          vx::arg("version") = nb::none(), vx::arg("skills_dir") = nb::none(),
          vx::arg("runtime") = nb::none(), vx::arg("force") = false,
          vx::arg("share_code") = nb::none());
}

}  // namespace fetcher
