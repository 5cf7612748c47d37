// HTTP exchanges under one deadline. urllib applies its time-out to each socket
// operation, so a server that sends a byte now and then holds a request open
// for as long as it likes. Here every connection the opener makes gets a
// socket that, before each send or receive, shortens its time-out to what is
// left of the deadline.
#include "vexlor/common.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Far enough for any real exchange, near enough to stay within the clock.
constexpr double kLongestSeconds = 1e7;

Stdlib simple_namespace{"types", "SimpleNamespace"};
Stdlib socket_io{"socket", "SocketIO"};
Stdlib get_address_info{"socket", "getaddrinfo"};
Stdlib stream_kind{"socket", "SOCK_STREAM"};
Stdlib socket_class{"socket", "socket"};
Stdlib buffered_reader{"io", "BufferedReader"};
Stdlib weak_ref{"weakref", "ref"};
Stdlib http_connection{"http.client", "HTTPConnection"};
Stdlib https_connection{"http.client", "HTTPSConnection"};
Stdlib http_response{"http.client", "HTTPResponse"};
Stdlib line_too_long{"http.client", "LineTooLong"};
Stdlib incomplete_read{"http.client", "IncompleteRead"};
Stdlib bad_status_line{"http.client", "BadStatusLine"};
Stdlib remote_disconnected{"http.client", "RemoteDisconnected"};
Stdlib http_exception{"http.client", "HTTPException"};
Stdlib bytes_io{"io", "BytesIO"};

// The longest line http.client reads, a chunk's size line included, and the
// most lines of a header block it reads, its empty line included.
constexpr Py_ssize_t kMaxLine = 65536;
constexpr int kMaxHeaderLines = 100;

constinit Key close_name{"close"};
constinit Key settimeout_name{"settimeout"};
constinit Key recv_into_name{"recv_into"};
constinit Key decref_socketios_name{"_decref_socketios"};
constinit Key fileno_name{"fileno"};
constinit Key sendall_name{"sendall"};
constinit Key makefile_name{"makefile"};
constinit Key read_binary{"rb"};
constinit Key timeout_name{"timeout"};
constinit Key create_connection_name{"_create_connection"};
constinit Key connect_name{"connect"};
constinit Key tunnel_name{"_tunnel"};
constinit Key sock_name{"sock"};
constinit Key do_open_name{"do_open"};
constinit Key opener_director_name{"OpenerDirector"};
constinit Key add_handler_name{"add_handler"};
constinit Key http_open_name{"http_open"};
constinit Key https_open_name{"https_open"};
constinit Key response_class_name{"response_class"};
constinit Key fp_name{"fp"};
constinit Key readline_name{"readline"};
constinit Key close_conn_name{"_close_conn"};
constinit Key begin_name{"begin"};
constinit Key read_status_name{"_read_status"};
constinit Key get_chunk_left_name{"_get_chunk_left"};
constinit Key chunk_left_name{"chunk_left"};
constinit Key chunked_name{"chunked"};
constinit Key length_name{"length"};
constinit Key headers_name{"headers"};
constinit Key get_all_name{"get_all"};
constinit Key content_length_name{"Content-Length"};
constinit Key safe_read_name{"_safe_read"};
constinit Key discard_trailer_name{"_read_and_discard_trailer"};
constinit Key split_name{"split"};
constinit Key http_version_prefix{"HTTP/"};
constinit Key suppress_ragged_eofs_name{"suppress_ragged_eofs"};
constinit Key chunk_size_text{"chunk size"};
constinit Key status_line_text{"status line"};
constinit Key header_line_text{"header line"};
constinit Key cut_head_text{"header block cut short"};
constinit Key bad_head_text{"header block does not parse whole"};
constinit Key msg_name{"msg"};
constinit Key defects_name{"defects"};
constinit Key no_response_text{"Remote end closed connection without response"};
constinit Key invalid_length_text{"invalid Content-Length"};
constinit Key redirect_methods[] = {Key{"http_error_301"}, Key{"http_error_302"}, Key{"http_error_303"},
                                    Key{"http_error_307"}, Key{"http_error_308"}};

Stdlib invalid_url{"http.client", "InvalidURL"};

using Refusal = std::shared_ptr<const ProxyRefusal>;

void adjust_redirects(nb::handle handler, const Refusal& refusal);
void guard_proxy_settings(nb::handle handler, const Refusal& refusal);

// The handlers of the opener, in the host's default order. Those that open
// connections get the deadline's connections for their "<scheme>_open".
struct HandlerKind {
    Key name;
    const Stdlib* connection;  // null: the handler stays as the host made it
    const Key* open_method;
    void (*adjust)(nb::handle handler, const Refusal& refusal) = nullptr;
    nb::object (*make)(nb::handle urllib_request, nb::handle cls) = nullptr;  // null: cls()
};
nb::object without_tls_context(nb::handle urllib_request, nb::handle cls);
constinit HandlerKind handler_kinds[] = {
    {Key{"ProxyHandler"}, nullptr, nullptr, guard_proxy_settings},
    {Key{"UnknownHandler"}, nullptr, nullptr},
    {Key{"HTTPHandler"}, &http_connection, &http_open_name},
    {Key{"HTTPSHandler"}, &https_connection, &https_open_name, nullptr, without_tls_context},
    {Key{"HTTPDefaultErrorHandler"}, nullptr, nullptr},
    {Key{"HTTPRedirectHandler"}, nullptr, nullptr, adjust_redirects},
    {Key{"HTTPErrorProcessor"}, nullptr, nullptr},
};

struct Deadline {
    Clock::time_point at;

    // Seconds left; none left is the socket's own time-out error.
    double remaining() const {
        double left = std::chrono::duration<double>(at - Clock::now()).count();
        if (left <= 0)
            raise(PyExc_TimeoutError, "timed out");
        return left;
    }
    nb::object left() const { return checked(PyFloat_FromDouble(remaining())); }
};

nb::object new_namespace() { return call(simple_namespace.get(), {}); }

// One connection's socket with its readers, closed for real once the
// connection and every reader are done with it (as socket.socket does).
struct SocketState {
    nb::object sock;
    Deadline deadline;
    int readers = 0;
    bool closed = false;
    bool released = false;

    void release_if_unused() {
        if (!closed || readers > 0 || released)
            return;
        released = true;
        call_method(sock, close_name);
    }

    void arm() { call_method(sock, settimeout_name, deadline.left()); }
};

using State = std::shared_ptr<SocketState>;

// The socket's fileno, for the connection and its readers alike.
nb::object socket_fileno(const State& st) {
    return nb::cpp_function([st]() {
        CallGuard guard("socket fileno");
        return call_method(st->sock, fileno_name);
    });
}

// What socket.SocketIO reads through: each receive waits only for what is
// left of the deadline.
nb::object socket_reader(const State& st) {
    nb::object reader = new_namespace();
    reader.attr(recv_into_name) = nb::cpp_function([st](nb::args args, nb::kwargs kwargs) {
        CallGuard guard("socket recv_into");
        st->arm();
        return call_with(st->sock.attr(recv_into_name), args, kwargs);
    });
    reader.attr(decref_socketios_name) = nb::cpp_function([st]() {
        CallGuard guard("socket _decref_socketios");
        if (st->readers > 0)
            --st->readers;
        st->release_if_unused();
    });
    reader.attr(fileno_name) = socket_fileno(st);
    return reader;
}

// The connection's socket as http.client uses it once connected: sendall,
// makefile (always "rb" there), close and fileno.
nb::object deadline_socket(nb::object sock, Deadline deadline) {
    State st = std::make_shared<SocketState>();
    st->sock = std::move(sock);
    st->deadline = deadline;
    nb::object wrapped = new_namespace();
    wrapped.attr(sendall_name) = nb::cpp_function([st](nb::args args, nb::kwargs kwargs) {
        CallGuard guard("socket sendall");
        st->arm();
        return call_with(st->sock.attr(sendall_name), args, kwargs);
    });
    wrapped.attr(makefile_name) = nb::cpp_function([st](nb::args, nb::kwargs) {
        CallGuard guard("socket makefile");
        nb::object raw = call(socket_io.get(), {socket_reader(st), read_binary});
        ++st->readers;
        return call(buffered_reader.get(), {raw});
    });
    wrapped.attr(close_name) = nb::cpp_function([st]() {
        CallGuard guard("socket close");
        st->closed = true;
        st->release_if_unused();
    });
    wrapped.attr(fileno_name) = socket_fileno(st);
    return wrapped;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view bytes_view(nb::handle bytes) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0)
        rethrow();
    return std::string_view(data, (size_t)size);
}

// A line of the reply's head, as long as http.client allows one.
nb::object head_line(nb::handle response, const Key& what) {
    nb::object line = call_method(response.attr(fp_name), readline_name, py_int(kMaxLine + 1));
    if (bytes_view(line).size() > (size_t)kMaxLine)
        raise_instance(call(line_too_long.get(), {what}));
    return line;
}

// The framing is lost: the connection goes with it, and the exchange fails as
// a body cut short does.
[[noreturn]] void lose_framing(nb::handle response) {
    call_method(response, close_conn_name);
    raise_instance(call(incomplete_read.get(), {nb::bytes("", 0)}));
}

// The size of the next chunk of a chunked reply, read strictly: hex digits
// between optional blanks, before any extension. http.client takes whatever
// int(line, 16) takes, "-1" included, and then reads a chunk of size -1 to
// the end of the stream in one call, past any cap of the reader.
nb::object chunk_size(nb::handle response) {
    nb::object line = head_line(response, chunk_size_text);
    std::string_view text = bytes_view(line);
    text = trimmed(text.substr(0, text.find(';')));
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_hex_digit))
        lose_framing(response);
    return checked(PyLong_FromString(std::string(text).c_str(), nullptr, 16));
}

// What is left of the chunk being read, reading the next chunk's size once it
// is used up; None once the last chunk is read. As http.client's own, except
// that a chunk must end with exactly CRLF, where http.client drops any two
// bytes there unseen.
nb::object chunk_left(nb::handle response) {
    nb::object left = response.attr(chunk_left_name);
    if (truth(left))
        return left;
    if (!left.is_none() && bytes_view(call_method(response, safe_read_name, py_int(2))) != "\r\n")
        lose_framing(response);
    left = chunk_size(response);
    if (!truth(left)) {
        call_method(response, discard_trailer_name);
        call_method(response, close_conn_name);
        left = nb::none();
    }
    response.attr(chunk_left_name) = left;
    return left;
}

struct Status {
    nb::object line;  // (version, code, reason), as http.client's _read_status gives it
    long code;
    nb::object raw;   // the line as it came
};

// A status code of exactly three ASCII digits, or -1: int() would also take
// "0200", "+200" and "2_00".
long status_code(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_GET_LENGTH(text.ptr()) != 3)
        return -1;
    long code = 0;
    for (Py_ssize_t i = 0; i < 3; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (long)(c - '0');
    }
    return code >= 100 ? code : -1;
}

// Whether a line holds a carriage return other than the one before its line
// feed. http.client's parser splits a line there, where HTTP does not.
bool has_bare_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line.find('\r') != std::string_view::npos;
}

// One status line, read and split as http.client does, and failed where a
// bare carriage return in it would make the host read what follows it as a
// header field.
Status status_line(nb::handle response) {
    nb::object bytes = head_line(response, status_line_text);
    std::string_view raw = bytes_view(bytes);
    if (raw.empty())
        raise_instance(call(remote_disconnected.get(), {no_response_text}));
    nb::object line = checked(PyUnicode_DecodeLatin1(raw.data(), (Py_ssize_t)raw.size(), nullptr));
    nb::object parts = call_method(line, split_name, nb::none(), py_int(2));
    Py_ssize_t count = PyList_GET_SIZE(parts.ptr());
    long code = count >= 2 ? status_code(PyList_GET_ITEM(parts.ptr(), 1)) : -1;
    if (code < 0 || has_bare_cr(raw) || !starts_with(PyList_GET_ITEM(parts.ptr(), 0), http_version_prefix)) {
        call_method(response, close_conn_name);
        raise_instance(call(bad_status_line.get(), {line}));
    }
    nb::object reason = count == 3 ? nb::borrow(PyList_GET_ITEM(parts.ptr(), 2)) : nb::str("");
    nb::object tuple = checked(PyTuple_Pack(3, PyList_GET_ITEM(parts.ptr(), 0), py_int(code).ptr(), reason.ptr()));
    return Status{tuple, code, bytes};
}

[[noreturn]] void refuse_head(nb::handle response, const Key& why) {
    call_method(response, close_conn_name);
    raise_instance(call(http_exception.get(), {why}));
}

// Whether a line of a header block, its line end taken off, is a field whose
// name the host's parser takes whole: visible ASCII other than the colon,
// so no blank before the colon.
bool is_field_line(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    return std::all_of(line.begin(), line.begin() + colon, [](char c) { return c > ' ' && c < 0x7f; });
}

// The header block after a status line, its empty line included, read as
// http.client reads one (the same limits on a line and on their number) but
// taken only whole: every line a field or a folded continuation of one, no
// carriage return but the one before a line feed, and the empty line there
// before the close. http.client's parser stops at the first line that is no
// field and leaves the rest, framing fields included, for the body; it splits
// a line at a bare carriage return; and it takes a block cut by the close for
// a whole one.
std::string header_block(nb::handle response) {
    std::string block;
    bool in_field = false;
    for (int count = 1;; ++count) {
        nb::object bytes = head_line(response, header_line_text);
        if (count > kMaxHeaderLines)
            raise_format(http_exception.get().ptr(), "got more than %d headers", kMaxHeaderLines);
        std::string_view line = bytes_view(bytes);
        if (line.empty() || line.back() != '\n')
            refuse_head(response, cut_head_text);
        block.append(line);
        bool bare_cr = has_bare_cr(line);
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return block;
        bool folded = line.front() == ' ' || line.front() == '\t';
        if (bare_cr || (folded ? !in_field : !is_field_line(line)))
            refuse_head(response, bad_head_text);
        in_field = true;
    }
}

// The status of the final answer. An interim answer (1xx, such as 100
// Continue or 103 Early Hints) comes before it with headers of its own and
// is skipped; 101 ends the exchange as HTTP and is an answer of its own.
Status final_status(nb::handle response) {
    for (;;) {
        Status status = status_line(response);
        if (status.code >= 200 || status.code == 101)
            return status;
        header_block(response);
    }
}

// A length given in a Content-Length field: digits between optional blanks,
// and no more of them than a byte count holds; nothing else.
std::optional<unsigned long long> decimal_length(std::string_view text) {
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    unsigned long long length = 0;
    for (char c : text) {
        if (!is_digit(c) || length > (ULLONG_MAX - 9) / 10)
            return std::nullopt;
        length = length * 10 + (unsigned long long)(c - '0');
    }
    return length;
}

// Whether every length a Content-Length field lists (one, or several
// between commas) is a plain decimal number equal to `agreed`, which the
// first one sets.
bool lengths_agree(nb::handle value, std::optional<unsigned long long>& agreed) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_Check(value.ptr()) ? PyUnicode_AsUTF8AndSize(value.ptr(), &size) : nullptr;
    if (!data) {
        PyErr_Clear();
        return false;
    }
    std::string_view rest(data, (size_t)size);
    for (;;) {
        size_t comma = rest.find(',');
        std::optional<unsigned long long> length = decimal_length(rest.substr(0, comma));
        if (!length || (agreed && *agreed != *length))
            return false;
        agreed = length;
        if (comma == std::string_view::npos)
            return true;
        rest.remove_prefix(comma + 1);
    }
}

// A body without chunks is read by its length, so every Content-Length field
// must give the same plain decimal number (repeated, as HTTP allows). urllib's
// reader takes the first field as int() reads it ("+13", "1_3"), and reads to
// the close where int() fails or gives a negative number: each of those is a
// failed exchange here.
void check_length(nb::handle response) {
    if (truth(response.attr(chunked_name)))
        return;
    nb::object values = call_method(response.attr(headers_name), get_all_name, content_length_name);
    if (values.is_none())
        return;
    std::optional<unsigned long long> agreed;
    for (nb::handle value : values) {
        if (!lengths_agree(value, agreed)) {
            call_method(response, close_conn_name);
            raise_instance(call(http_exception.get(), {invalid_length_text}));
        }
    }
    // int() refuses a number of more than a few thousand digits, leading
    // zeros included, and so does urllib's reader: the length is the one the
    // fields agree on all the same.
    if (agreed && response.attr(length_name).is_none())
        response.attr(length_name) = checked(PyLong_FromUnsignedLongLong(*agreed));
}

// http.client's own begin over the final answer's head read whole first:
// its status line and header block reach begin as a copy, so that what the
// host parses is exactly what was read here, while the connection's reader
// waits at the body.
void begin_whole(nb::handle response, nb::handle begin) {
    if (!response.attr(headers_name).is_none())
        return;  // begun already
    Status status = final_status(response);
    std::string head(bytes_view(status.raw));
    head += header_block(response);
    nb::object fp = response.attr(fp_name);
    response.attr(fp_name) = call(bytes_io.get(), {nb::bytes(head.data(), head.size())});
    try {
        call(begin, {response});
    } catch (...) {
        response.attr(fp_name) = fp;
        throw;
    }
    response.attr(fp_name) = fp;
    if (truth(response.attr(msg_name).attr(defects_name)))
        refuse_head(response, bad_head_text);
    check_length(response);
}

// The replies of the deadline's connections: http.client's own, reading
// their framing strictly (status line, header block, length, chunks) and
// skipping interim answers.
nb::object strict_response_class() {
    return nb::cpp_function([](nb::args args, nb::kwargs kwargs) {
        CallGuard guard("HTTPResponse");
        nb::object cls = nb::borrow(http_response.get());
        nb::object response = call_with(cls, args, kwargs);
        nb::object ref = call(weak_ref.get(), {response});
        nb::object begin = cls.attr(begin_name);
        response.attr(begin_name) = nb::cpp_function([ref, begin]() {
            CallGuard guard("HTTPResponse.begin");
            begin_whole(call(ref, {}), begin);
        });
        response.attr(read_status_name) = nb::cpp_function([ref]() {
            CallGuard guard("HTTPResponse._read_status");
            return final_status(call(ref, {})).line;
        });
        response.attr(get_chunk_left_name) = nb::cpp_function([ref]() {
            CallGuard guard("HTTPResponse._get_chunk_left");
            return chunk_left(call(ref, {}));
        });
        return response;
    });
}

// socket.create_connection, except that each attempt waits only for what is
// left of the deadline. The last address's error is raised when none
// connects, as there.
nb::object connect_socket(nb::handle address, const Deadline& deadline, nb::handle source_address) {
    static constinit Key bind_name{"bind"};
    auto [host, port] = unpack<2>(address);
    nb::object infos = call(get_address_info.get(), {host, port, py_int(0), stream_kind.get()});
    std::optional<nb::python_error> last;
    for (nb::handle info : infos) {
        auto [family, kind, protocol, canonical_name, peer] = unpack<5>(info);
        nb::object sock;
        try {
            sock = call(socket_class.get(), {family, kind, protocol});
            call_method(sock, settimeout_name, deadline.left());
            if (truth(source_address))
                call_method(sock, bind_name, source_address);
            call_method(sock, connect_name, peer);
            // A TLS handshake on the socket as it stands waits only for what is left.
            call_method(sock, settimeout_name, deadline.left());
            return sock;
        } catch (nb::python_error& e) {
            if (sock.is_valid())
                close_quietly(sock);
            if (!e.matches(PyExc_OSError))
                throw;
            last.emplace(std::move(e));
        }
    }
    if (last)
        throw std::move(*last);
    raise(PyExc_OSError, "getaddrinfo returns an empty list");
}

// Stands in for socket.create_connection, which http.client keeps on each
// connection as `_create_connection` so that it can be replaced: the
// connection attempt, and then the proxy tunnel and TLS handshake on the new
// socket, wait only for what is left.
nb::object armed_create_connection(Deadline deadline) {
    return nb::cpp_function(
        [deadline](nb::object address, nb::object, nb::object source_address) {
            CallGuard guard("socket.create_connection");
            return connect_socket(address, deadline, source_address);
        },
        arg("address"), arg("timeout") = nb::none(), arg("source_address") = nb::none());
}

// The proxy tunnel (CONNECT) that a connection through a proxy opens on its
// socket before TLS: the request and the proxy's answer go through the
// deadline's socket, each send and receive waiting only for what is left,
// and the TLS handshake after it on the socket as it stands waits only for
// what is left then.
void tunnel_within(nb::handle conn, nb::handle base, const Deadline& deadline) {
    nb::object sock = conn.attr(sock_name);
    conn.attr(sock_name) = deadline_socket(sock, deadline);
    call(base.attr(tunnel_name), {conn});
    conn.attr(sock_name) = sock;
    call_method(sock, settimeout_name, deadline.left());
}

// Each function below is called by the host's HTTP client, inside a call of
// ours or later (a reply closed by the collector): each guards itself as a
// call of ours, reading the module's namespace.

// Makes http.client connections whose socket keeps to the deadline. Their
// connect is their class's own, then hands the socket over wrapped; it reaches
// the connection through a weak reference, so that the two do not keep each
// other alive.
nb::object connection_factory(const Stdlib& connection_class, Deadline deadline) {
    nb::object base = nb::borrow(connection_class.get());
    return nb::cpp_function([base, deadline](nb::object host, nb::kwargs kwargs) {
        CallGuard guard("HTTPConnection");
        kwargs[timeout_name.get()] = deadline.left();
        nb::object conn = call_with(base, nb::make_tuple(host), kwargs);
        conn.attr(create_connection_name) = armed_create_connection(deadline);
        conn.attr(response_class_name) = strict_response_class();
        nb::object ref = call(weak_ref.get(), {conn});
        conn.attr(tunnel_name) = nb::cpp_function([base, ref, deadline]() {
            CallGuard guard("HTTPConnection._tunnel");
            tunnel_within(call(ref, {}), base, deadline);
        });
        conn.attr(connect_name) = nb::cpp_function([base, ref, deadline]() {
            CallGuard guard("HTTPConnection.connect");
            nb::object self = call(ref, {});
            call(base.attr(connect_name), {self});
            // The socket the exchange reads from: for TLS, the one that
            // wraps (and detaches) the socket connected first.
            nb::object sock = self.attr(sock_name);
            // A body that runs to the close of the connection is whole over
            // TLS only when the peer closes TLS itself: a bare TCP close may
            // be anyone's cut, and reads as an error rather than the end.
            if (nb::hasattr(sock, suppress_ragged_eofs_name.get()))
                sock.attr(suppress_ragged_eofs_name) = nb::borrow(Py_False);
            deadline.remaining();  // a connection that used up the time ends here
            self.attr(sock_name) = deadline_socket(sock, deadline);
        });
        return conn;
    });
}

// Whether urllib's proxy handler sent a request to a proxy: an http request
// whole (its selector is then its full address), or an https one through a
// tunnel (as the host's do_open reads it). The request's host is the proxy's.
bool goes_through_proxy(nb::handle request) {
    static constinit Key tunnel_host_name{"_tunnel_host"}, has_proxy_name{"has_proxy"};
    return truth(nb::getattr(request, tunnel_host_name.get(), nb::none())) ||
           truth(call_method(request, has_proxy_name));
}

// The connections of a request sent to a proxy: made by `factory`, save that
// a proxy's host and port that http.client cannot parse (a port that is no
// number, a control character) are refused with the caller's error rather
// than InvalidURL, which quotes them, and with them whatever of a password a
// setting's "/" cut into them.
nb::object proxy_connection_factory(nb::object factory, Refusal refusal) {
    return nb::cpp_function([factory, refusal](nb::object host, nb::kwargs kwargs) {
        CallGuard guard("HTTPConnection");
        try {
            return call_with(factory, nb::make_tuple(host), kwargs);
        } catch (nb::python_error& e) {
            if (!e.matches(invalid_url.get()))
                throw;
        }
        raise_instance((*refusal)(ProxyFault::host_and_port));
    });
}

// Routes a handler's "<scheme>_open" through its own do_open with the
// deadline's connections; the rest of the handler (request headers, proxy
// tunnel) is the host's.
void route_through(nb::handle handler, const Key& method, nb::object factory, const Refusal& refusal) {
    nb::object ref = call(weak_ref.get(), {handler});
    handler.attr(method) = nb::cpp_function([ref, factory, refusal](nb::object request) {
        CallGuard guard("urllib handler open");
        nb::object connections = goes_through_proxy(request) ? proxy_connection_factory(factory, refusal) : factory;
        return call_method(call(ref, {}), do_open_name, connections, request);
    });
}

// urllib's proxy handler reads a proxy setting each time a request comes, in
// the "<scheme>_open" it made for each scheme with a proxy (calling its
// proxy_open with the setting and the scheme). What it raises before it hands
// the request to the proxy is the setting's fault, and quotes it: a URL with
// one slash after its scheme has "no authority", and credentials that are no
// text (an environment's undecodable bytes) fail to encode. Each is refused
// with the caller's error. What it raises after (the request's host is then
// the proxy's: a proxy of another scheme is opened there and then) is the
// exchange's, and passes as it is.
void guard_proxy_settings(nb::handle handler, const Refusal& refusal) {
    static constinit Key proxies_name{"proxies"}, items_name{"items"}, lower_name{"lower"}, open_suffix{"_open"},
        proxy_open_name{"proxy_open"}, host_name{"host"};
    nb::object ref = call(weak_ref.get(), {handler});
    // In the handler's order: a later setting for the same scheme wins.
    for (nb::handle item : call_method(handler.attr(proxies_name), items_name)) {
        auto [scheme, setting] = unpack<2>(item);
        nb::object type = call_method(scheme, lower_name);
        nb::object method = concat({nb::str(type), open_suffix});
        nb::setattr(handler, method, nb::cpp_function([ref, setting, type, refusal](nb::object request) {
            CallGuard guard("urllib proxy open");
            nb::object host = request.attr(host_name);
            try {
                return call_method(call(ref, {}), proxy_open_name, request, setting, type);
            } catch (nb::python_error& e) {
                if (!e.matches(PyExc_ValueError) || !request.attr(host_name).is(host))
                    throw;
            }
            raise_instance((*refusal)(ProxyFault::setting));
        }));
    }
}

// urllib's redirect handler reads the whole body of a redirect before it
// follows it, however long the body says it is or runs. Here the answer is
// closed unread first: urllib never reuses a connection, so nothing is lost
// by not draining it, and the handler's own read then finds nothing.
void close_redirect_bodies(nb::handle handler) {
    nb::object ref = call(weak_ref.get(), {handler});
    // Held: setting an attribute of the handler runs host code, which may
    // give the handler another class and let go of this one.
    nb::object cls = nb::borrow((PyObject*)Py_TYPE(handler.ptr()));
    for (const Key& name : redirect_methods) {
        if (!nb::hasattr(cls, name.get()))
            continue;
        nb::object follow = cls.attr(name);
        handler.attr(name) = nb::cpp_function([ref, follow](nb::object req, nb::object fp, nb::object code,
                                                             nb::object msg, nb::object headers) {
            CallGuard guard("urllib redirect");
            call_method(fp, close_name);
            return call(follow, {call(ref, {}), req, fp, code, msg, headers});
        });
    }
}

// urllib's redirect handler copies the request's headers into the redirected
// request, the proxy handler's credentials among them: a redirect to a server
// reached directly (no_proxy) would hand it the user's proxy password. The
// redirected request starts without them; the proxy handler adds them again
// where it goes through the proxy.
void drop_proxy_credentials(nb::handle handler) {
    static constinit Key redirect_request_name{"redirect_request"}, remove_header_name{"remove_header"},
        proxy_authorization{"Proxy-authorization"};
    nb::object ref = call(weak_ref.get(), {handler});
    nb::object make = nb::borrow((PyObject*)Py_TYPE(handler.ptr())).attr(redirect_request_name);
    handler.attr(redirect_request_name) = nb::cpp_function(
        [ref, make](nb::object req, nb::object fp, nb::object code, nb::object msg, nb::object headers,
                    nb::object newurl) {
            CallGuard guard("urllib redirect request");
            nb::object made = call(make, {call(ref, {}), req, fp, code, msg, headers, newurl});
            if (!made.is_none())
                call_method(made, remove_header_name, proxy_authorization);
            return made;
        });
}

void adjust_redirects(nb::handle handler, const Refusal&) {
    close_redirect_bodies(handler);
    drop_proxy_credentials(handler);
}

// urllib's HTTPSHandler makes a TLS context as it is made, loading the
// system's certificates, for an opener that may never open an https address;
// and the https connections here, opened without it, make their own as they
// are made. So the handler is made without one.
nb::object without_tls_context(nb::handle urllib_request, nb::handle cls) {
    static constinit Key new_name{"__new__"}, init_name{"__init__"}, abstract_handler_name{"AbstractHTTPHandler"},
        debuglevel_name{"debuglevel"}, context_name{"_context"};
    nb::object handler = call_method(cls, new_name, cls);
    call(urllib_request.attr(abstract_handler_name).attr(init_name),
         {handler, https_connection.get().attr(debuglevel_name)});
    handler.attr(context_name) = nb::none();
    return handler;
}

// Whether every coding the header values name is one of `allowed`: the
// tokens between commas, case and blanks aside; no header at all passes.
bool only_codings(nb::handle values, std::span<const Key* const> allowed) {
    static constinit Key split{"split"}, comma{","};
    if (values.is_none())
        return true;
    for (nb::handle value : values) {
        for (nb::handle token : call_method(lower(nb::str(value)), split, comma)) {
            nb::str coding = strip(token);
            if (str_len(coding) == 0)
                continue;
            bool known = false;
            for (const Key* name : allowed)
                known = known || str_equal(coding, *name);
            if (!known)
                return false;
        }
    }
    return true;
}

}  // namespace

nb::object undecoded_codings(nb::handle response) {
    static constinit Key content_encoding{"Content-Encoding"}, transfer_encoding{"Transfer-Encoding"},
        identity{"identity"}, chunked_coding{"chunked"}, separator{", "};
    // How much of a coding's header value is quoted.
    constexpr Py_ssize_t kQuoted = 100;
    nb::object message_headers = nb::getattr(response, headers_name.get(), nb::none());
    if (message_headers.is_none())
        return nb::object();
    nb::object content = call_method(message_headers, get_all_name, content_encoding);
    nb::object transfer = call_method(message_headers, get_all_name, transfer_encoding);
    // The one transfer coding the client decodes itself, chunked, is no
    // coding of the body.
    bool decoded_chunks = truth(nb::getattr(response, chunked_name.get(), Py_False));
    const Key* const allowed[] = {&identity, &chunked_coding};
    nb::object refused;
    if (!only_codings(content, std::span(allowed, 1)))
        refused = content;
    else if (!only_codings(transfer, std::span(allowed, decoded_chunks ? 2 : 1)))
        refused = transfer;
    else
        return nb::object();
    nb::list texts;
    for (nb::handle value : refused)
        texts.append(nb::str(value));
    return slice(join(separator, texts), 0, kQuoted);
}

double seconds_of(nb::handle value) {
    double seconds = PyFloat_AsDouble(value.ptr());
    if (seconds == -1.0 && PyErr_Occurred())
        rethrow();
    return seconds;
}

nb::object deadline_opener(nb::handle urllib_request, double seconds, const ProxyRefusal& refuse_proxy) {
    seconds = std::clamp(seconds, 0.0, kLongestSeconds);
    Deadline deadline{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(seconds))};
    nb::object opener = call_method(urllib_request, opener_director_name);
    Refusal refusal = std::make_shared<const ProxyRefusal>(refuse_proxy);
    for (const HandlerKind& kind : handler_kinds) {
        // HTTPSHandler is missing from interpreters built without ssl.
        if (!nb::hasattr(urllib_request, kind.name.get()))
            continue;
        nb::object cls = urllib_request.attr(kind.name);
        nb::object handler = kind.make ? kind.make(urllib_request, cls) : call(cls, {});
        if (kind.connection)
            route_through(handler, *kind.open_method, connection_factory(*kind.connection, deadline), refusal);
        if (kind.adjust)
            kind.adjust(handler, refusal);
        call_method(opener, add_handler_name, handler);
    }
    return opener;
}

}  // namespace vx
