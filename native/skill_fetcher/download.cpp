// Downloads over HTTP with the host's urllib.
#include "fetcher.hpp"

using namespace nb::literals;

namespace fetcher {

namespace {

constexpr int kTimeoutSeconds = 60;

// An opener that speaks HTTP and HTTPS only: the URL comes from the
// marketplace, and a file: or ftp: address must not make the installer read
// local files or other services. Redirects are followed by urllib's own
// handler, which also stops redirect loops.
nb::object http_opener() {
    nb::object ur = vx::global("urllib_request");
    nb::object opener = ur.attr("OpenerDirector")();
    for (const char* name : {"ProxyHandler", "UnknownHandler", "HTTPHandler", "HTTPSHandler",
                             "HTTPDefaultErrorHandler", "HTTPRedirectHandler",
                             "HTTPErrorProcessor"}) {
        // HTTPSHandler is missing from interpreters built without ssl.
        if (!nb::hasattr(ur, name))
            continue;
        opener.attr("add_handler")(ur.attr(name)());
    }
    return opener;
}

}  // namespace

nb::object http_error_type() { return vx::global("urllib_request").attr("HTTPError"); }

HttpReply http_get(nb::handle url) {
    nb::object response;
    try {
        response = http_opener().attr("open")(url, "timeout"_a = kTimeoutSeconds);
    } catch (nb::python_error& e) {
        // An HTTPError is also an open response; release its connection.
        if (e.matches(http_error_type()))
            vx::close_quietly(e.value());
        throw;
    }
    HttpReply reply;
    try {
        reply.status = response.attr("status");
        reply.body = response.attr("read")();
    } catch (nb::python_error&) {
        vx::close_quietly(response);
        throw;
    }
    response.attr("close")();
    return reply;
}

namespace {

void download_skill_file(nb::object download_url, nb::object dest_path) {
    vx::expect_str(download_url, "download_url");
    nb::object status;
    nb::object body;
    try {
        HttpReply reply = http_get(download_url);
        status = reply.status;
        body = reply.body;
    } catch (nb::python_error& e) {
        // A failure status is an answer, not a transport error.
        if (!e.matches(http_error_type()))
            throw;
        status = e.value().attr("code");
    }
    if (!vx::equal(status, vx::py_int(200))) {
        nb::str message = vx::concat({vx::lit("下载技能文件失败，HTTP "), nb::str(status)});
        raise_instance(vx::call("SkillRemoteError", message, "endpoint"_a = download_url,
                                "status_code"_a = status));
    }
    nb::object dest = vx::global("Path")(dest_path);
    dest.attr("parent").attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    dest.attr("write_bytes")(body);
}

}  // namespace

void define_download(nb::module_& m) {
    m.def("_download_skill_file", &download_skill_file, vx::arg("download_url"),
          vx::arg("dest_path"));
}

}  // namespace fetcher
