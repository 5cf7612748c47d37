// Downloads over HTTP with the host's urllib, under one deadline and a size
// limit, so that a slow or oversized answer cannot hold the installer or fill
// the memory.
#include "fetcher.hpp"

#include "deadline_http.hpp"

using namespace nb::literals;

namespace fetcher {

namespace {

// The whole download, connection to last byte, ends within this many seconds.
constexpr int kTimeoutSeconds = 60;
// A skill package is refused beyond this many bytes.
constexpr long long kMaxDownloadBytes = 64LL * 1024 * 1024;
constexpr Py_ssize_t kReadChunk = 64 * 1024;

[[noreturn]] void refuse_size(nb::handle url, nb::handle status, Py_ssize_t limit) {
    nb::str message = vx::concat(
        {vx::lit("技能文件过大，超过 "), nb::str(vx::py_int(limit)), vx::lit(" 字节")});
    raise_instance(vx::call("SkillRemoteError", message, "endpoint"_a = url,
                            "status_code"_a = status));
}

// The body, refused by its declared length before anything is read and, for
// an answer without one or that lies about it, as soon as it grows too big.
nb::object read_body(nb::handle response, nb::handle url, nb::handle status) {
    Py_ssize_t limit = vx::as_index(vx::global("_MAX_DOWNLOAD_BYTES"));
    nb::object declared = nb::getattr(response, "length", nb::none());
    if (vx::is_int(declared) && vx::less(vx::py_int(limit), declared))
        refuse_size(url, status, limit);
    nb::object buffer = vx::global("io").attr("BytesIO")();
    Py_ssize_t total = 0;
    for (;;) {
        nb::object chunk = response.attr("read")(kReadChunk);
        Py_ssize_t n = vx::length(chunk);
        if (n == 0)
            break;
        total += n;
        if (total > limit)
            refuse_size(url, status, limit);
        buffer.attr("write")(chunk);
    }
    return buffer.attr("getvalue")();
}

}  // namespace

nb::object http_error_type() { return vx::global("urllib_request").attr("HTTPError"); }

HttpReply http_get(nb::handle url) {
    double seconds = vxhttp::seconds_of(vx::global("_DOWNLOAD_TIMEOUT_SECONDS"));
    nb::object opener = vxhttp::deadline_opener(vx::global("urllib_request"), seconds);
    nb::object response;
    try {
        response = opener.attr("open")(url, "timeout"_a = seconds);
    } catch (nb::python_error& e) {
        // An HTTPError is also an open response; release its connection.
        if (e.matches(http_error_type()))
            vx::close_quietly(e.value());
        throw;
    }
    HttpReply reply;
    try {
        reply.status = response.attr("status");
        reply.body = read_body(response, url, reply.status);
    } catch (...) {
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
    m.attr("_DOWNLOAD_TIMEOUT_SECONDS") = vx::py_int(kTimeoutSeconds);
    m.attr("_MAX_DOWNLOAD_BYTES") = vx::py_int(kMaxDownloadBytes);
    m.def("_download_skill_file", &download_skill_file, vx::arg("download_url"),
          vx::arg("dest_path"));
}

}  // namespace fetcher
