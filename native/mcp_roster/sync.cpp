// Reports a roster to the backend once, from a daemon thread, so that a slow
// or failing backend never delays or breaks the server's start-up: every
// outcome is only logged.
#include "roster.hpp"

#include "deadline_http.hpp"

#include <exception>
#include <utility>

namespace roster {
namespace {

const char* const kSyncedMessage = "MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个";
const char* const kNotDeployedMessage = "后端暂未部署 /v1/mcp/sync-tools，跳过工具清单同步";
const char* const kStatusMessage = "MCP 工具清单同步失败：HTTP %s";
const char* const kErrorMessage = "MCP 工具清单同步异常: %s";
const char* const kAddressMessage = "无法推导工具清单同步地址: %s";

const char* const kThreadName = "mcp-tool-sync";
const char* const kVerifySuffix = "/verify-key";
const char* const kSyncSuffix = "/sync-tools";
const char* const kSyncPath = "/v1/mcp/sync-tools";
const char* const kVersionHeader = "X-Vexlor-Version";
// The whole exchange (connection, request, status, reply) ends within this
// many seconds.
constexpr int kTimeoutSeconds = 10;

template <typename... Args>
void log(const char* level, const char* message, Args&&... args) {
    vx::global("_logger").attr(level)(vx::lit(message), std::forward<Args>(args)...);
}

// The roster to report: a copy, so later registrations do not change it.
nb::list roster_copy(nb::handle catalog) {
    return vx::to_list(catalog.is_none() ? vx::global("_CATALOG") : nb::borrow(catalog));
}

nb::object derive_sync_url(nb::handle auth_verify_url) {
    nb::str verify_suffix = vx::lit(kVerifySuffix);
    if (!auth_verify_url.is_none() && vx::ends_with(auth_verify_url, verify_suffix)) {
        Py_ssize_t keep = vx::str_len(auth_verify_url) - vx::str_len(verify_suffix);
        return vx::concat({vx::slice(auth_verify_url, 0, keep), vx::lit(kSyncSuffix)});
    }
    nb::object get_vex_url = vx::import_module("vexlor.auth.config").attr("get_vex_url");
    nb::object base = get_vex_url();
    if (!vx::is_str(base)) {
        PyErr_Format(PyExc_TypeError, "get_vex_url() returned %.200s, expected str",
                     Py_TYPE(base.ptr())->tp_name);
        vx::rethrow();
    }
    return vx::concat({base.attr("rstrip")("/"), vx::lit(kSyncPath)});
}

nb::object reply_count(nb::handle summary, const char* key) {
    return vx::get(summary, key, vx::py_int(0));
}

// The reply's status and counts come from the server and are logged as such.
void log_reply(nb::handle reply, nb::handle json, nb::handle sync_url) {
    nb::object status = reply.attr("status");
    if (vx::equal(status, vx::py_int(200))) {
        nb::object summary = json.attr("loads")(reply.attr("read")());
        if (!vx::is_dict(summary)) {
            PyErr_Format(PyExc_TypeError, "reply is not a JSON object: %.200s",
                         Py_TYPE(summary.ptr())->tp_name);
            vx::rethrow();
        }
        log("info", kSyncedMessage, loggable(reply_count(summary, "created_modules"), sync_url),
            loggable(reply_count(summary, "created_tools"), sync_url),
            loggable(reply_count(summary, "updated_tools"), sync_url));
    } else if (vx::equal(status, vx::py_int(404))) {
        log("info", kNotDeployedMessage);
    } else {
        log("warning", kStatusMessage, loggable(status, sync_url));
    }
}

// One POST of the roster; raises on any failure short of an answered status.
// Only http and https addresses are opened, and the whole exchange keeps to
// one deadline, however slowly the backend answers.
void post_roster(nb::handle sync_url, nb::handle tools) {
    nb::object request = vx::import_module("urllib.request");
    double seconds = vxhttp::seconds_of(vx::global("_SYNC_TIMEOUT_SECONDS"));
    nb::object http_error = vx::import_module("urllib.error").attr("HTTPError");
    nb::object json = vx::import_module("json");
    nb::object version = vx::global("__version__");

    nb::dict payload = vx::make_dict({{"tools", tools}, {"vexlor_version", version}});
    // ASCII JSON: any description, even one with a lone surrogate, encodes.
    nb::object body = json.attr("dumps")(payload).attr("encode")("ascii");
    nb::dict headers = vx::make_dict(
        {{"Content-Type", vx::lit("application/json")}, {kVersionHeader, version}});
    nb::object req = request.attr("Request")(sync_url, nb::arg("data") = body,
                                             nb::arg("headers") = headers,
                                             nb::arg("method") = "POST");
    nb::object reply;
    try {
        reply = vxhttp::deadline_opener(request, seconds)
                    .attr("open")(req, nb::arg("timeout") = seconds);
    } catch (nb::python_error& e) {
        // urllib raises the statuses it does not take for success, yet the
        // backend did answer: they are replies like any other.
        if (!e.matches(http_error))
            throw;
        reply = nb::borrow(e.value());
    }
    try {
        log_reply(reply, json, sync_url);
    } catch (...) {
        vx::close_quietly(reply);
        throw;
    }
    vx::close_quietly(reply);
}

nb::object do_sync(nb::object sync_url, nb::object catalog) {
    vx::expect_str(sync_url, "sync_url");
    vx::expect_list(catalog, "catalog", true);
    nb::list tools = roster_copy(catalog);
    try {
        post_roster(sync_url, tools);
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log("warning", kErrorMessage, loggable(e.value(), sync_url));
    } catch (const std::exception& e) {
        log("warning", kErrorMessage, loggable(vx::lit(e.what()), sync_url));
    }
    return nb::none();
}

nb::object sync_catalog_async(nb::object auth_verify_url, nb::object catalog) {
    vx::expect_str(auth_verify_url, "auth_verify_url", true);
    vx::expect_list(catalog, "catalog", true);
    // Copied on the caller's thread: the sync thread never reads a live roster.
    nb::list tools = roster_copy(catalog);
    if (PyList_GET_SIZE(tools.ptr()) == 0)
        return nb::none();

    nb::object sync_url;
    try {
        sync_url = derive_sync_url(auth_verify_url);
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log("warning", kAddressMessage, loggable(e.value(), nb::none()));
        return nb::none();
    }
    nb::object thread = vx::global("threading").attr("Thread")(
        nb::arg("target") = vx::global("_do_sync"), nb::arg("args") = vx::make_tuple({sync_url, tools}),
        nb::arg("name") = kThreadName, nb::arg("daemon") = true);
    thread.attr("start")();
    return nb::none();
}

}  // namespace

void define_sync(nb::module_& m) {
    m.attr("_SYNC_TIMEOUT_SECONDS") = vx::py_int(kTimeoutSeconds);
    m.def("_do_sync", &do_sync, vx::arg("sync_url"), vx::arg("catalog") = nb::none());
    m.def("sync_catalog_async", &sync_catalog_async, vx::arg("auth_verify_url") = nb::none(),
          nb::kw_only(), vx::arg("catalog") = nb::none());
}

}  // namespace roster
