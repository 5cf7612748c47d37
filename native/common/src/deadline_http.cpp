// HTTP exchanges under one deadline. urllib applies its time-out to each socket
// operation, so a server that sends a byte now and then holds a request open
// for as long as it likes. Here every connection the opener makes gets a
// socket that, before each send or receive, shortens its time-out to what is
// left of the deadline.
#include "vexlor/common.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Far enough for any real exchange, near enough to stay within the clock.
constexpr double kLongestSeconds = 1e7;

Stdlib simple_namespace{"types", "SimpleNamespace"};
Stdlib socket_io{"socket", "SocketIO"};
Stdlib create_connection{"socket", "create_connection"};
Stdlib buffered_reader{"io", "BufferedReader"};
Stdlib weak_ref{"weakref", "ref"};
Stdlib http_connection{"http.client", "HTTPConnection"};
Stdlib https_connection{"http.client", "HTTPSConnection"};
Stdlib http_response{"http.client", "HTTPResponse"};
Stdlib line_too_long{"http.client", "LineTooLong"};

// The longest line http.client reads, a chunk's size line included.
constexpr Py_ssize_t kMaxLine = 65536;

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
constinit Key sock_name{"sock"};
constinit Key do_open_name{"do_open"};
constinit Key opener_director_name{"OpenerDirector"};
constinit Key add_handler_name{"add_handler"};
constinit Key http_open_name{"http_open"};
constinit Key https_open_name{"https_open"};
constinit Key response_class_name{"response_class"};
constinit Key read_next_chunk_size_name{"_read_next_chunk_size"};
constinit Key fp_name{"fp"};
constinit Key readline_name{"readline"};
constinit Key close_conn_name{"_close_conn"};
constinit Key suppress_ragged_eofs_name{"suppress_ragged_eofs"};
constinit Key redirect_methods[] = {Key{"http_error_301"}, Key{"http_error_302"}, Key{"http_error_303"},
                                    Key{"http_error_307"}, Key{"http_error_308"}};

void close_redirect_bodies(nb::handle handler);

// The handlers of the opener, in the host's default order. Those that open
// connections get the deadline's connections for their "<scheme>_open".
struct HandlerKind {
    Key name;
    const Stdlib* connection;  // null: the handler stays as the host made it
    const Key* open_method;
    void (*adjust)(nb::handle handler) = nullptr;
};
constinit HandlerKind handler_kinds[] = {
    {Key{"ProxyHandler"}, nullptr, nullptr},
    {Key{"UnknownHandler"}, nullptr, nullptr},
    {Key{"HTTPHandler"}, &http_connection, &http_open_name},
    {Key{"HTTPSHandler"}, &https_connection, &https_open_name},
    {Key{"HTTPDefaultErrorHandler"}, nullptr, nullptr},
    {Key{"HTTPRedirectHandler"}, nullptr, nullptr, close_redirect_bodies},
    {Key{"HTTPErrorProcessor"}, nullptr, nullptr},
};

// fn(*args, **kwargs), with `first` before args when it is given: a call
// that the host's HTTP client makes of our stand-ins, handed on as it came.
nb::object forward(nb::handle fn, nb::handle first, nb::handle args, nb::handle kwargs) {
    std::vector<PyObject*> argv{nullptr};
    if (first)
        argv.push_back(first.ptr());
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        argv.push_back(PyTuple_GET_ITEM(args.ptr(), i));
    const size_t positional = argv.size() - 1;
    nb::object kwnames;
    if (kwargs && PyDict_GET_SIZE(kwargs.ptr()) > 0) {
        kwnames = checked(PyTuple_New(PyDict_GET_SIZE(kwargs.ptr())));
        Py_ssize_t pos = 0, i = 0;
        PyObject *name, *value;
        while (PyDict_Next(kwargs.ptr(), &pos, &name, &value)) {
            PyTuple_SET_ITEM(kwnames.ptr(), i++, Py_NewRef(name));
            argv.push_back(value);
        }
    }
    return vectorcall(fn, argv.data() + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                      kwnames ? kwnames.ptr() : nullptr);
}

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

// What socket.SocketIO reads through: each receive waits only for what is
// left of the deadline.
nb::object socket_reader(const State& st) {
    nb::object reader = new_namespace();
    reader.attr(recv_into_name) = nb::cpp_function([st](nb::args args, nb::kwargs kwargs) {
        NativeCall native_call("socket recv_into");
        st->arm();
        return forward(st->sock.attr(recv_into_name), nb::handle(), args, kwargs);
    });
    reader.attr(decref_socketios_name) = nb::cpp_function([st]() {
        NativeCall native_call("socket _decref_socketios");
        if (st->readers > 0)
            --st->readers;
        st->release_if_unused();
    });
    reader.attr(fileno_name) = nb::cpp_function([st]() {
        NativeCall native_call("socket fileno");
        return call_method(st->sock, fileno_name);
    });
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
        NativeCall native_call("socket sendall");
        st->arm();
        return forward(st->sock.attr(sendall_name), nb::handle(), args, kwargs);
    });
    wrapped.attr(makefile_name) = nb::cpp_function([st](nb::args, nb::kwargs) {
        NativeCall native_call("socket makefile");
        nb::object raw = call(socket_io.get(), {socket_reader(st), read_binary});
        ++st->readers;
        return call(buffered_reader.get(), {raw});
    });
    wrapped.attr(close_name) = nb::cpp_function([st]() {
        NativeCall native_call("socket close");
        st->closed = true;
        st->release_if_unused();
    });
    wrapped.attr(fileno_name) = nb::cpp_function([st]() {
        NativeCall native_call("socket fileno");
        return call_method(st->sock, fileno_name);
    });
    return wrapped;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The size of the next chunk of a chunked reply, read strictly: hex digits
// between optional blanks, before any extension. http.client takes whatever
// int(line, 16) takes, "-1" included, and then reads a chunk of size -1 to
// the end of the stream in one call, past any cap of the reader; here any
// other line is a failed exchange (http.client's IncompleteRead).
nb::object chunk_size(nb::handle response) {
    nb::object line = call_method(response.attr(fp_name), readline_name, py_int(kMaxLine + 1));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(line.ptr(), &data, &size) != 0)
        rethrow();
    if (size > kMaxLine)
        raise_instance(call(line_too_long.get(), {nb::str("chunk size")}));
    std::string_view text(data, (size_t)size);
    text = text.substr(0, text.find(';'));
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_hex_digit)) {
        // The framing is lost: the connection goes with it.
        call_method(response, close_conn_name);
        raise(PyExc_ValueError, "invalid chunk size");
    }
    return checked(PyLong_FromString(std::string(text).c_str(), nullptr, 16));
}

// The replies of the deadline's connections: http.client's own, reading
// chunk sizes strictly.
nb::object strict_response_class() {
    return nb::cpp_function([](nb::args args, nb::kwargs kwargs) {
        NativeCall native_call("HTTPResponse");
        nb::object response = forward(http_response.get(), nb::handle(), args, kwargs);
        nb::object ref = call(weak_ref.get(), {response});
        response.attr(read_next_chunk_size_name) = nb::cpp_function([ref]() {
            NativeCall native_call("HTTPResponse._read_next_chunk_size");
            return chunk_size(call(ref, {}));
        });
        return response;
    });
}

// Stands in for socket.create_connection, which http.client keeps on each
// connection as `_create_connection` so that it can be replaced: the
// connection attempt, and then the proxy tunnel and TLS handshake on the new
// socket, wait only for what is left.
nb::object armed_create_connection(Deadline deadline) {
    return nb::cpp_function(
        [deadline](nb::object address, nb::object, nb::object source_address) {
            NativeCall native_call("socket.create_connection");
            nb::object sock = call(create_connection.get(), {address, deadline.left(), source_address});
            try {
                // The end of the interpreter cuts the exchange short rather
                // than wait for the peer.
                shut_at_close(sock);
                call_method(sock, settimeout_name, deadline.left());
            } catch (...) {
                close_quietly(sock);
                throw;
            }
            return sock;
        },
        arg("address"), arg("timeout") = nb::none(), arg("source_address") = nb::none());
}

// Each function below is called by the host's HTTP client, inside a call of
// ours or later (a reply closed by the collector): each counts as a call in
// flight of its own, so the end of the process finds none of them under way.

// Makes http.client connections whose socket keeps to the deadline. Their
// connect is their class's own, then hands the socket over wrapped; it reaches
// the connection through a weak reference, so that the two do not keep each
// other alive.
nb::object connection_factory(const Stdlib& connection_class, Deadline deadline) {
    nb::object base = nb::borrow(connection_class.get());
    return nb::cpp_function([base, deadline](nb::object host, nb::kwargs kwargs) {
        NativeCall native_call("HTTPConnection");
        kwargs[timeout_name.get()] = deadline.left();
        nb::object conn = forward(base, host, nb::tuple(), kwargs);
        conn.attr(create_connection_name) = armed_create_connection(deadline);
        conn.attr(response_class_name) = strict_response_class();
        nb::object ref = call(weak_ref.get(), {conn});
        conn.attr(connect_name) = nb::cpp_function([base, ref, deadline]() {
            NativeCall native_call("HTTPConnection.connect");
            nb::object self = call(ref, {});
            call(base.attr(connect_name), {self});
            // The socket the exchange reads from: for TLS, the one that
            // wraps (and detaches) the socket connected first.
            nb::object sock = self.attr(sock_name);
            shut_at_close(sock);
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

// Routes a handler's "<scheme>_open" through its own do_open with the
// deadline's connections; the rest of the handler (request headers, proxy
// tunnel) is the host's.
void route_through(nb::handle handler, const Key& method, nb::object factory) {
    nb::object ref = call(weak_ref.get(), {handler});
    handler.attr(method) = nb::cpp_function([ref, factory](nb::object request) {
        NativeCall native_call("urllib handler open");
        return call_method(call(ref, {}), do_open_name, factory, request);
    });
}

// urllib's redirect handler reads the whole body of a redirect before it
// follows it, however long the body says it is or runs. Here the answer is
// closed unread first: urllib never reuses a connection, so nothing is lost
// by not draining it, and the handler's own read then finds nothing.
void close_redirect_bodies(nb::handle handler) {
    nb::object ref = call(weak_ref.get(), {handler});
    nb::handle cls = (PyObject*)Py_TYPE(handler.ptr());
    for (const Key& name : redirect_methods) {
        if (!nb::hasattr(cls, name.get()))
            continue;
        nb::object follow = cls.attr(name);
        handler.attr(name) = nb::cpp_function([ref, follow](nb::object req, nb::object fp, nb::object code,
                                                             nb::object msg, nb::object headers) {
            NativeCall native_call("urllib redirect");
            call_method(fp, close_name);
            return call(follow, {call(ref, {}), req, fp, code, msg, headers});
        });
    }
}

}  // namespace

double seconds_of(nb::handle value) {
    double seconds = PyFloat_AsDouble(value.ptr());
    if (seconds == -1.0 && PyErr_Occurred())
        rethrow();
    return seconds;
}

nb::object deadline_opener(nb::handle urllib_request, double seconds) {
    seconds = std::clamp(seconds, 0.0, kLongestSeconds);
    Deadline deadline{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(seconds))};
    nb::object opener = call_method(urllib_request, opener_director_name);
    for (const HandlerKind& kind : handler_kinds) {
        // HTTPSHandler is missing from interpreters built without ssl.
        if (!nb::hasattr(urllib_request, kind.name.get()))
            continue;
        nb::object handler = call_method(urllib_request, kind.name);
        if (kind.connection)
            route_through(handler, *kind.open_method, connection_factory(*kind.connection, deadline));
        if (kind.adjust)
            kind.adjust(handler);
        call_method(opener, add_handler_name, handler);
    }
    return opener;
}

}  // namespace vx
