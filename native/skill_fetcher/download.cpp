// Downloads over HTTP with the host's urllib, under one deadline and a size
// limit, so that a slow or oversized answer cannot hold the installer or fill
// the memory; what is used is the whole body, as stored, or nothing.
#include "ops.hpp"

namespace fetcher {
namespace {

// The whole download, connection to last byte, ends within this many seconds.
constexpr int kTimeoutSeconds = 60;
// A skill package is refused beyond this many bytes.
constexpr long long kMaxDownloadBytes = 64LL * 1024 * 1024;
constexpr Py_ssize_t kReadChunk = 64 * 1024;

constinit vx::Key endpoint{"endpoint"}, status_code{"status_code"}, http_error_class{"HTTPError"};
constinit vx::Key too_large_message{"技能文件过大，超过 "}, too_large_message_end{" 字节"};
constinit vx::Key failed_message{"下载技能文件失败，HTTP "};
constinit vx::Key cut_short_message{"技能文件下载不完整：应有 "}, cut_short_middle{" 字节，只收到 "},
    cut_short_end{" 字节"};
constinit vx::Key coded_message{"技能文件使用了不支持的内容编码: "};
constinit vx::Key bad_address_message{"下载地址无效"}, userinfo_message{"下载地址不能包含用户名或密码"};
constinit vx::Key bad_proxy_message{"代理设置无效"};
vx::Stdlib invalid_url{"http.client", "InvalidURL"};

[[noreturn]] void raise_remote_error(nb::handle message, nb::handle url, nb::handle status) {
    vx::raise_instance(remote_error(cut_text(message), url, status));
}

// Where an address's user-info lies: [start, end), the "@" that closes it
// included; an empty span when it has none. The authority follows
// "scheme://" or a leading "//" (in an address without either, which urllib
// would read as "scheme:", it starts the address) and ends at the first "/",
// "?" or "#". Read `as_parsed` false, for an address that did not parse, it
// runs to the end: a raw "/", "?" or "#" in a password may be what broke it.
struct Span {
    Py_ssize_t start = 0;
    Py_ssize_t end = 0;
};

Span userinfo_span(nb::handle url, bool as_parsed) {
    static constinit vx::Key scheme_mark{"://"}, double_slash{"//"}, at_sign{"@"}, slash{"/"},
        question_mark{"?"}, hash_mark{"#"};
    if (!vx::is_str(url))
        return {};  // no address urllib could open, refused there
    Py_ssize_t start = 2;
    if (!vx::starts_with(url, double_slash)) {
        Py_ssize_t mark = vx::find(url, scheme_mark);
        Py_ssize_t first_slash = vx::find(url, slash);
        start = mark >= 0 && first_slash >= mark ? mark + 3 : 0;
    }
    Py_ssize_t end = vx::str_len(url);
    for (const vx::Key* stop : {&slash, &question_mark, &hash_mark}) {
        Py_ssize_t at = as_parsed ? vx::find(url, *stop, start, end) : -1;
        if (at >= 0)
            end = at;
    }
    Py_ssize_t at = vx::rfind(url, at_sign, start, end);
    return at < 0 ? Span{} : Span{start, at + 1};
}

nb::object make_remote_error(nb::handle message, nb::handle endpoint_url, nb::handle status) {
    return vx::call(op::SkillRemoteError.get(), {message}, {{endpoint, endpoint_url}, {status_code, status}});
}

// urllib cannot use the user-info of an address: it takes it for part of the
// host name, which then fails to parse or to resolve, a password being sent
// to the name service. Such an address is refused before anything is sent.
void refuse_userinfo(nb::handle url) {
    if (userinfo_span(url, true).end > 0)
        raise_remote_error(userinfo_message, url, nb::none());
}

// An address that urllib cannot take (no scheme) or hands on to http.client,
// which cannot parse it (a port that is no number, a blank or control
// character), fails with our own text: theirs quote the parts they could not
// take, a password or a signed query among them.
[[noreturn]] void refuse_unparsed(nb::handle url) {
    vx::raise_instance(make_remote_error(bad_address_message, public_address(url, false), nb::none()));
}

// A proxy setting the host cannot use fails the download with our own text,
// naming no proxy: the host's errors quote the setting, password and all. A
// setting the host cannot read stays the ValueError the host raises; a
// proxy's host and port that cannot be parsed are refused as an address that
// cannot be parsed is, naming the download's address.
vx::ProxyRefusal proxy_refusal(nb::handle url) {
    return [url = nb::borrow(url)](vx::ProxyFault fault) -> nb::object {
        if (fault == vx::ProxyFault::setting)
            return vx::call(PyExc_ValueError, {bad_proxy_message});
        return remote_error(bad_proxy_message, url, nb::none());
    };
}

[[noreturn]] void refuse_size(nb::handle url, nb::handle status, Py_ssize_t limit) {
    nb::str message = vx::concat({too_large_message, vx::decimal(limit), too_large_message_end});
    raise_remote_error(message, url, status);
}

// The installer asks for the body as it is stored. A server that sends it
// compressed or otherwise coded all the same is refused, naming the coding,
// rather than have coded bytes installed as the skill.
void refuse_codings(nb::handle response, nb::handle url, nb::handle status) {
    nb::object named = vx::undecoded_codings(response);
    if (named.is_valid())
        raise_remote_error(vx::concat({coded_message, nb::repr(named)}), url, status);
}

// The body, refused by its declared length before anything is read and, for
// an answer without one or that lies about it, as soon as it grows too big.
// A body that ends before its declared length is no skill package: the
// client takes an early close for the end, so the count is checked here.
nb::object read_body(nb::handle response, nb::handle url, nb::handle status) {
    static constinit vx::Key length{"length"}, read{"read"}, write{"write"}, getvalue{"getvalue"};
    static constinit vx::Key bytes_io{"BytesIO"};
    refuse_codings(response, url, status);
    Py_ssize_t limit = vx::as_index(op::_MAX_DOWNLOAD_BYTES.get());
    nb::object declared = nb::getattr(response, length.get(), nb::none());
    if (!vx::is_int(declared))
        declared = nb::none();
    if (!declared.is_none() && vx::less(vx::py_int(limit), declared))
        refuse_size(url, status, limit);
    nb::object buffer = vx::call_method(op::io.get(), bytes_io);
    nb::object chunk_size = vx::py_int(kReadChunk);
    Py_ssize_t total = 0;
    for (;;) {
        nb::object chunk = vx::call_method(response, read, chunk_size);
        Py_ssize_t n = vx::length(chunk);
        if (n == 0)
            break;
        total += n;
        if (total > limit)
            refuse_size(url, status, limit);
        vx::call_method(buffer, write, chunk);
    }
    if (!declared.is_none() && vx::less(vx::py_int(total), declared))
        raise_remote_error(vx::concat({cut_short_message, nb::str(declared), cut_short_middle,
                                       vx::decimal(total), cut_short_end}),
                           url, status);
    return vx::call_method(buffer, getvalue);
}

}  // namespace

nb::object public_address(nb::handle url, bool as_parsed) {
    Span userinfo = userinfo_span(url, as_parsed);
    if (userinfo.end == 0)
        return nb::borrow(url);
    return vx::concat({vx::slice(url, 0, userinfo.start), vx::slice(url, userinfo.end, vx::str_len(url))});
}

nb::object address_userinfo(nb::handle url) {
    Span userinfo = userinfo_span(url, true);
    if (userinfo.end == 0)
        return nb::object();
    return vx::slice(url, userinfo.start, userinfo.end - 1);
}

nb::object download_timeout_seconds() { return vx::py_int(kTimeoutSeconds); }
nb::object max_download_bytes() { return vx::py_int(kMaxDownloadBytes); }

nb::object http_error_type() { return op::urllib_request.get().attr(http_error_class); }

nb::object remote_error(nb::handle message, nb::handle url, nb::handle status) {
    return make_remote_error(message, public_address(url, true), status);
}

void refuse_status(nb::handle url, nb::handle status) {
    raise_remote_error(vx::concat({failed_message, nb::str(status)}), url, status);
}

HttpReply http_get(nb::handle url) {
    static constinit vx::Key open{"open"}, timeout{"timeout"}, status{"status"}, close{"close"};
    static constinit vx::Key request_class{"Request"}, headers{"headers"}, accept_encoding{"Accept-Encoding"},
        identity{"identity"};
    refuse_userinfo(url);
    double seconds = vx::seconds_of(op::_DOWNLOAD_TIMEOUT_SECONDS.get());
    nb::object opener = vx::deadline_opener(op::urllib_request.get(), seconds, proxy_refusal(url));
    // Redirects carry the request's headers over.
    nb::object request;
    try {
        request = vx::call(op::urllib_request.get().attr(request_class), {url},
                           {{headers, vx::make_dict({{accept_encoding, identity}})}});
    } catch (nb::python_error& e) {
        // Raised for an address without a scheme, quoting it whole.
        if (!e.matches(PyExc_ValueError))
            throw;
        refuse_unparsed(url);
    }
    nb::object response;
    try {
        response = vx::call_method(opener, open, {request}, {{timeout, nb::float_(seconds)}});
    } catch (nb::python_error& e) {
        // An HTTPError is also an open response; release its connection.
        if (e.matches(http_error_type()))
            vx::close_quietly(e.value());
        if (e.matches(invalid_url.get()))
            refuse_unparsed(url);
        throw;
    }
    HttpReply reply;
    try {
        reply.status = response.attr(status);
        reply.body = read_body(response, url, reply.status);
    } catch (...) {
        vx::close_quietly(response);
        throw;
    }
    vx::call_method(response, close);
    return reply;
}

void download_skill_file(nb::object download_url, nb::object dest_path) {
    static constinit vx::Key code{"code"}, parent{"parent"};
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
        status = e.value().attr(code);
    }
    if (!vx::equal(status, vx::py_int(200)))
        refuse_status(download_url, status);
    nb::object dest = op::Path(dest_path);
    vx::make_dirs(dest.attr(parent));
    replace_file(dest, body);
}

}  // namespace fetcher
