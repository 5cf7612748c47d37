// Reports a roster to the backend once, from a daemon thread, so that a slow
// or failing backend never delays or breaks the server's start-up: every
// outcome is only logged.
#include "ops.hpp"

#include <algorithm>
#include <exception>

namespace roster {
namespace {

// The whole exchange (connection, request, status, reply) ends within this
// many seconds.
constexpr int kTimeoutSeconds = 10;
// A reply is read no further than this many bytes; a summary of three counts
// needs far fewer, and a longer one counts as unreadable.
constexpr long long kMaxReplyBytes = 1024 * 1024;
constexpr Py_ssize_t kReadChunk = 64 * 1024;

constinit vx::Key synced_message{"MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个"};
constinit vx::Key not_deployed_message{"后端暂未部署 /v1/mcp/sync-tools，跳过工具清单同步"};
constinit vx::Key status_message{"MCP 工具清单同步失败：HTTP %s"};
constinit vx::Key error_message{"MCP 工具清单同步异常: %s"};
constinit vx::Key address_message{"无法推导工具清单同步地址: %s"};
constinit vx::Key info{"info"}, warning{"warning"};
vx::Stdlib invalid_url{"http.client", "InvalidURL"};

// Every outcome is logged, also one met while the process ends: a report
// runs on through the exit hooks, and one that a hook waits for is the
// program's as any other.
template <typename... A>
void log(const vx::Key& level, const vx::Key& message, const A&... args) {
    vx::call_method(op::_logger.get(), level, message, args...);
}

// The roster to report: a copy, so later registrations do not change it.
nb::list roster_copy(nb::handle catalog) {
    return vx::to_list(catalog.is_none() ? op::_CATALOG.get() : nb::borrow(catalog));
}

nb::object derive_sync_url(nb::handle auth_verify_url) {
    static constinit vx::Key verify_suffix{"/verify-key"}, sync_suffix{"/sync-tools"};
    static constinit vx::Key sync_path{"/v1/mcp/sync-tools"}, slash{"/"};
    static constinit vx::Key get_vex_url_name{"get_vex_url"}, rstrip_name{"rstrip"};
    if (!auth_verify_url.is_none() && vx::ends_with(auth_verify_url, verify_suffix)) {
        Py_ssize_t keep = vx::str_len(auth_verify_url) - vx::str_len(verify_suffix);
        return vx::concat({vx::slice(auth_verify_url, 0, keep), sync_suffix});
    }
    nb::object base = vx::call_method(vx::import_module("vexlor.auth.config"), get_vex_url_name);
    if (!vx::is_str(base))
        vx::raise_format(PyExc_TypeError, "get_vex_url() returned %.200s, expected str",
                         Py_TYPE(base.ptr())->tp_name);
    return vx::concat({vx::call_method(base, rstrip_name, slash), sync_path});
}

// The reply's body, read in pieces up to one byte past the cap so that an
// overlong one is refused without holding it. A body that ends before its
// declared length is no reply: the client takes an early close for the end,
// so the count is checked here.
nb::object read_capped(nb::handle reply) {
    static constinit vx::Key read_name{"read"}, join_name{"join"}, length_name{"length"};
    Py_ssize_t cap = vx::as_index(op::_MAX_REPLY_BYTES.get());
    nb::object declared = nb::getattr(reply, length_name.get(), nb::none());
    nb::list pieces;
    Py_ssize_t total = 0;
    while (total <= cap) {
        Py_ssize_t want = std::min(kReadChunk, cap + 1 - total);
        nb::object piece = vx::call_method(reply, read_name, vx::py_int(want));
        Py_ssize_t n = vx::length(piece);
        if (n == 0)
            break;
        total += n;
        pieces.append(piece);
    }
    if (total > cap)
        vx::raise_format(PyExc_ValueError, "reply longer than %zd bytes", cap);
    if (vx::is_int(declared) && vx::less(vx::py_int(total), declared))
        vx::raise_format(PyExc_ValueError, "reply cut short: %zd of %S bytes", total, declared.ptr());
    return vx::call_method(nb::bytes("", 0), join_name, pieces);
}

// The counts of a status-200 reply, which must be a JSON object.
void log_summary(nb::handle reply, nb::handle json, nb::handle sync_url) {
    static constinit vx::Key loads_name{"loads"};
    static constinit vx::Key created_modules{"created_modules"}, created_tools{"created_tools"},
        updated_tools{"updated_tools"};
    // The reply is read as it comes: a coding the client does not undo
    // leaves bytes that are no summary, even where they happen to parse.
    nb::object coded = vx::undecoded_codings(reply);
    if (coded.is_valid())
        vx::raise_format(PyExc_ValueError, "reply in a coding the sync does not decode: %R", coded.ptr());
    nb::object summary = vx::call_method(json, loads_name, read_capped(reply));
    if (!vx::is_dict(summary))
        vx::raise_format(PyExc_TypeError, "reply is not a JSON object: %.200s",
                         Py_TYPE(summary.ptr())->tp_name);
    auto count = [&](const vx::Key& key) { return loggable(vx::get(summary, key, vx::py_int(0)), sync_url); };
    log(info, synced_message, count(created_modules), count(created_tools), count(updated_tools));
}

// The reply's status and counts come from the server and are logged as such.
void log_reply(nb::handle reply, nb::handle json, nb::handle sync_url) {
    static constinit vx::Key status_name{"status"};
    nb::object status = reply.attr(status_name);
    if (vx::equal(status, vx::py_int(200)))
        log_summary(reply, json, sync_url);
    else if (vx::equal(status, vx::py_int(404)))
        log(info, not_deployed_message);
    else
        log(warning, status_message, loggable(status, sync_url));
}

// Every module a report imports, from the HTTP client to what its first
// connection loads lazily (the name codec of socket.getaddrinfo, the socket
// wrappers of the deadline). A thread that imports reads files, handing the
// interpreter over at each, and the end of the process can catch it there.
constexpr const char* kReportModules[] = {
    "json", "urllib.request", "urllib.error", "urllib.parse", "http.client", "socket",
    "io", "weakref", "types", "encodings.idna", "encodings.punycode",
};

// The code of each signal handler set in Python (a function, a method's or
// a partial's function, a callable object's __call__), taken before the
// imports: a handler may set another before it raises.
nb::list handler_codes() {
    static vx::Stdlib valid_signals{"_signal", "valid_signals"}, getsignal{"_signal", "getsignal"};
    static constinit vx::Key code{"__code__"}, method_function{"__func__"}, partial_function{"func"},
        call_method{"__call__"};
    nb::list codes;
    for (nb::handle signum : vx::to_list(vx::call(valid_signals.get(), {}))) {
        nb::object handler = vx::call(getsignal.get(), {signum});
        for (int unwrapped = 0; unwrapped < 4 && !handler.is_none(); ++unwrapped) {
            if (nb::object found = nb::getattr(handler, code.get(), nb::none()); !found.is_none()) {
                codes.append(found);
                break;
            }
            nb::object inner = nb::getattr(handler, method_function.get(), nb::none());
            if (inner.is_none())
                inner = nb::getattr(handler, partial_function.get(), nb::none());
            if (inner.is_none() && !PyType_Check(handler.ptr()))
                inner = nb::getattr(nb::handle((PyObject*)Py_TYPE(handler.ptr())), call_method.get(), nb::none());
            handler = inner;
        }
    }
    return codes;
}

// Whether `error` came out of one of the handlers whose code is in `codes`:
// a frame of its traceback runs one of them.
bool raised_by_a_handler(const nb::python_error& error, const nb::list& codes) {
    nb::object traceback = error.traceback();
    if (!traceback.is_valid() || traceback.is_none())
        return false;
    for (auto* entry = (PyTracebackObject*)traceback.ptr(); entry; entry = entry->tb_next) {
        nb::object code = nb::steal((PyObject*)PyFrame_GetCode(entry->tb_frame));
        for (nb::handle handler_code : codes)
            if (handler_code.is(code))
                return true;
    }
    return false;
}

// Whether this thread holds CPython's global import lock: only its holder
// may give it back (and takes it again here).
bool holds_import_lock() {
    static vx::Stdlib lock_held{"_imp", "lock_held"}, release_lock{"_imp", "release_lock"},
        acquire_lock{"_imp", "acquire_lock"};
    if (!vx::truth(vx::call(lock_held.get(), {})))
        return false;
    try {
        vx::call(release_lock.get(), {});
    } catch (nb::python_error& e) {
        if (e.matches(PyExc_RuntimeError))
            return false;
        throw;
    }
    vx::call(acquire_lock.get(), {});
    return true;
}

// Gives back every hold of the global import lock this thread has. An
// import that a signal handler's exception interrupts can leave it held:
// importlib takes it and only then enters the block that gives it back.
// Held by a thread that goes on, it would stop every other import for good,
// a report's among them.
void give_back_import_lock() {
    static vx::Stdlib release_lock{"_imp", "release_lock"};
    for (;;) {
        try {
            vx::call(release_lock.get(), {});
        } catch (nb::python_error& e) {
            if (e.matches(PyExc_RuntimeError))
                return;
            throw;
        }
    }
}

// Imported on the caller's thread, so that the report's own thread imports
// nothing. A module that cannot be imported is left to the report, which
// fails binding its client and logs that as any other failure. An exception
// of a signal handler that ran meanwhile is the caller's, as it would be in
// plain Python, and no report starts after it; an interrupt or an exit
// likewise. However the imports end, they leave the import lock as they
// found it: a handler's exception in a weakref callback of importlib's, which
// CPython reports as unraisable, leaves it held as well.
void import_report_modules() {
    nb::list handlers = handler_codes();
    const bool lock_held_before = holds_import_lock();
    for (const char* name : kReportModules) {
        try {
            vx::import_module(name);
        } catch (nb::python_error& e) {
            if (!lock_held_before)
                give_back_import_lock();
            if (!vx::is_ordinary(e) || raised_by_a_handler(e, handlers))
                throw;
        }
    }
    if (!lock_held_before)
        give_back_import_lock();
}

// A refusal of the sync address, logged with our own text as it stands: it
// holds nothing of the address, so no mask of the address's secrets applies.
struct AddressRefused {
    const vx::Key& text;
};

// Only http and https addresses are opened. Another one is refused without
// being echoed: an address without a scheme may begin with a token, which
// urllib would quote as its "url type".
[[noreturn]] void refuse_address() {
    static constinit vx::Key not_http{"the sync address is not an http or https address"};
    throw AddressRefused{not_http};
}

// An address that urllib hands on but http.client cannot parse (a port that
// is no number, a blank or control character) is refused in the same way:
// the parser's text quotes the parts it could not take, and a password with
// a raw "/", "?" or "#" in it is read as host and port, out of the masks' reach.
[[noreturn]] void refuse_unparsed_address() {
    static constinit vx::Key unparsed{"the sync address cannot be parsed"};
    throw AddressRefused{unparsed};
}

// urllib cannot use the user-info of an address: it takes it for part of the
// host, which then goes to the name service, or to a proxy whole, in the
// request line or the CONNECT and in the Host field. Such an address is
// refused before anything is sent, as the installer refuses its download
// address. The address is read as the client reads it: a host and port that
// http.client cannot parse (a password without a port reads as one) are
// refused as any address that cannot be parsed.
void refuse_userinfo(nb::handle req) {
    static constinit vx::Key host_name{"host"};
    static constinit vx::Key userinfo{"the sync address cannot hold a user name or password"};
    static vx::Stdlib connection_class{"http.client", "HTTPConnection"};
    nb::object host = req.attr(host_name);
    if (!vx::is_str(host) || !vx::contains_char(host, '@'))
        return;
    try {
        // Parses the host and port, and connects to nothing.
        vx::call(connection_class.get(), {host});
    } catch (nb::python_error& e) {
        if (e.matches(invalid_url.get()))
            refuse_unparsed_address();
        throw;
    }
    throw AddressRefused{userinfo};
}

// A proxy setting the host cannot use (one it cannot read, or a proxy's host
// and port it cannot parse) fails the report with our own text: the host's
// quote the setting, password and all, which the masks of the sync address's
// secrets do not reach.
vx::ProxyRefusal proxy_refusal() {
    static constinit vx::Key bad_proxy{"the proxy setting is invalid"};
    return [](vx::ProxyFault) { return vx::call(PyExc_ValueError, {bad_proxy}); };
}

nb::object roster_request(nb::handle request, nb::handle sync_url, nb::handle body, nb::handle headers) {
    static constinit vx::Key request_class{"Request"}, data{"data"}, headers_name{"headers"}, method{"method"},
        post{"POST"}, type_name{"type"}, http{"http"}, https{"https"};
    nb::object req;
    try {
        req = vx::call_method(request, request_class, {sync_url},
                              {{data, body}, {headers_name, headers}, {method, post}});
    } catch (nb::python_error& e) {
        // Raised only for an address without a scheme, quoting it whole.
        if (!e.matches(PyExc_ValueError))
            throw;
        refuse_address();
    }
    nb::object scheme = req.attr(type_name);
    if (!vx::str_equal(scheme, http) && !vx::str_equal(scheme, https))
        refuse_address();
    return req;
}

// urllib would send a POST answered by a redirect again as a GET, without
// the roster, and take that answer for the report's. Met first, this handler
// turns each redirect into the failure status it is.
nb::object redirect_refusal(nb::handle request, nb::handle http_error) {
    static constinit vx::Key base_handler{"BaseHandler"}, handler_order{"handler_order"}, full_url{"full_url"};
    static constinit vx::Key redirects[] = {vx::Key{"http_error_301"}, vx::Key{"http_error_302"},
                                            vx::Key{"http_error_303"}, vx::Key{"http_error_307"},
                                            vx::Key{"http_error_308"}};
    // Lower than urllib's own redirect handler's 500.
    constexpr int kOrder = 400;
    nb::object handler = vx::call_method(request, base_handler);
    handler.attr(handler_order) = vx::py_int(kOrder);
    nb::object refuse = nb::cpp_function(
        [error_class = nb::borrow(http_error)](nb::object req, nb::object fp, nb::object code, nb::object msg,
                                               nb::object hdrs) {
            vx::CallGuard guard("redirect refusal");
            vx::raise_instance(vx::call(error_class, {req.attr(full_url), code, msg, hdrs, fp}));
        });
    for (const vx::Key& name : redirects)
        handler.attr(name) = refuse;
    return handler;
}

// One POST of the roster; raises on any failure short of an answered status.
// The whole exchange keeps to one deadline, however slowly the backend
// answers, and a redirect is an answer like any other.
void post_roster(nb::handle sync_url, nb::handle tools) {
    static constinit vx::Key tools_key{"tools"}, version_key{"vexlor_version"};
    static constinit vx::Key content_type{"Content-Type"}, json_type{"application/json"},
        version_header{"X-Vexlor-Version"};
    static constinit vx::Key dumps_name{"dumps"}, encode_name{"encode"}, ascii{"ascii"};
    static constinit vx::Key open_name{"open"}, add_handler{"add_handler"}, timeout{"timeout"},
        http_error_class{"HTTPError"};
    nb::object request = vx::import_module("urllib.request");
    double seconds = vx::seconds_of(op::_SYNC_TIMEOUT_SECONDS.get());
    nb::object http_error = vx::import_module("urllib.error").attr(http_error_class);
    nb::object json = vx::import_module("json");
    nb::object version = op::version.get();

    nb::dict payload = vx::make_dict({{tools_key, tools}, {version_key, version}});
    // ASCII JSON: any description, even one with a lone surrogate, encodes.
    nb::object body = vx::call_method(vx::call_method(json, dumps_name, payload), encode_name, ascii);
    nb::dict headers = vx::make_dict({{content_type, json_type}, {version_header, version}});
    nb::object req = roster_request(request, sync_url, body, headers);
    refuse_userinfo(req);
    nb::object reply;
    try {
        nb::object opener = vx::deadline_opener(request, seconds, proxy_refusal());
        vx::call_method(opener, add_handler, redirect_refusal(request, http_error));
        reply = vx::call_method(opener, open_name, {req}, {{timeout, nb::float_(seconds)}});
    } catch (nb::python_error& e) {
        if (e.matches(invalid_url.get()))
            refuse_unparsed_address();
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

// How long a report's work may take: the sync's deadline, which the end of a
// subinterpreter waits for. One that cannot be read bounds nothing here: the
// report fails on it, and logs that.
double report_bound() {
    try {
        return vx::seconds_of(op::_SYNC_TIMEOUT_SECONDS.get());
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        return 0;
    }
}

}  // namespace

nb::object sync_timeout_seconds() { return vx::py_int(kTimeoutSeconds); }
nb::object max_reply_bytes() { return vx::py_int(kMaxReplyBytes); }

nb::object do_sync(nb::object sync_url, nb::object catalog) {
    vx::expect_str(sync_url, "sync_url");
    vx::expect_list(catalog, "catalog", true);
    nb::list tools = roster_copy(catalog);
    try {
        post_roster(sync_url, tools);
    } catch (nb::python_error& e) {
        if (!vx::is_ordinary(e))
            throw;
        log(warning, error_message, loggable(e.value(), sync_url));
    } catch (const AddressRefused& refused) {
        log(warning, error_message, refused.text);
    } catch (const std::exception& e) {
        log(warning, error_message, loggable(vx::lit(e.what()), sync_url));
    }
    return nb::none();
}

nb::object sync_catalog_async(nb::object auth_verify_url, nb::object catalog) {
    static constinit vx::Key thread_class{"Thread"}, thread_name{"mcp-tool-sync"};
    static constinit vx::Key target{"target"}, args{"args"}, name{"name"}, daemon{"daemon"};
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
        if (!vx::is_ordinary(e))
            throw;
        log(warning, address_message, loggable(e.value(), nb::none(), false));
        return nb::none();
    }
    import_report_modules();
    nb::object thread = vx::call_method(op::threading.get(), thread_class, {},
                                        {{target, op::_do_sync.get()},
                                         {args, vx::make_tuple({sync_url, tools})},
                                         {name, thread_name},
                                         {daemon, Py_True}});
    // Not started once the process has begun to end: it could not finish.
    // One started before runs on within its deadline, which the end of a
    // subinterpreter waits for.
    vx::start_own_thread(thread, report_bound());
    return nb::none();
}

}  // namespace roster
