// HTTP exchanges under one deadline. urllib applies its time-out to each socket
// operation, so a server that sends a byte now and then holds a request open
// for as long as it likes. Here every connection the opener makes gets a
// socket that, before each send or receive, shortens its time-out to what is
// left of the deadline.
#include "deadline_http.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

using namespace nb::literals;

namespace vxhttp {
namespace {

using Clock = std::chrono::steady_clock;

// Far enough for any real exchange, near enough to stay within the clock.
constexpr double kLongestSeconds = 1e7;

vx::Stdlib simple_namespace{"types", "SimpleNamespace"};
vx::Stdlib socket_io{"socket", "SocketIO"};
vx::Stdlib create_connection{"socket", "create_connection"};
vx::Stdlib buffered_reader{"io", "BufferedReader"};
vx::Stdlib weak_ref{"weakref", "ref"};
vx::Stdlib http_connection{"http.client", "HTTPConnection"};
vx::Stdlib https_connection{"http.client", "HTTPSConnection"};

struct Deadline {
    Clock::time_point at;

    // Seconds left; none left is the socket's own time-out error.
    double remaining() const {
        double left = std::chrono::duration<double>(at - Clock::now()).count();
        if (left <= 0) {
            PyErr_SetString(PyExc_TimeoutError, "timed out");
            throw nb::python_error();
        }
        return left;
    }
};

nb::object new_namespace() { return simple_namespace.get()(); }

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
        sock.attr("close")();
    }

    void arm() { sock.attr("settimeout")(deadline.remaining()); }
};

using State = std::shared_ptr<SocketState>;

// What socket.SocketIO reads through: each receive waits only for what is
// left of the deadline.
nb::object socket_reader(const State& st) {
    nb::object reader = new_namespace();
    reader.attr("recv_into") = nb::cpp_function([st](nb::args args, nb::kwargs kwargs) {
        st->arm();
        return st->sock.attr("recv_into")(*args, **kwargs);
    });
    reader.attr("_decref_socketios") = nb::cpp_function([st]() {
        if (st->readers > 0)
            --st->readers;
        st->release_if_unused();
    });
    reader.attr("fileno") = nb::cpp_function([st]() { return st->sock.attr("fileno")(); });
    return reader;
}

// The connection's socket as http.client uses it once connected: sendall,
// makefile (always "rb" there), close and fileno.
nb::object deadline_socket(nb::object sock, Deadline deadline) {
    State st = std::make_shared<SocketState>();
    st->sock = std::move(sock);
    st->deadline = deadline;
    nb::object wrapped = new_namespace();
    wrapped.attr("sendall") = nb::cpp_function([st](nb::args args, nb::kwargs kwargs) {
        st->arm();
        return st->sock.attr("sendall")(*args, **kwargs);
    });
    wrapped.attr("makefile") = nb::cpp_function([st](nb::args, nb::kwargs) {
        nb::object raw = socket_io.get()(socket_reader(st), "rb");
        ++st->readers;
        return buffered_reader.get()(raw);
    });
    wrapped.attr("close") = nb::cpp_function([st]() {
        st->closed = true;
        st->release_if_unused();
    });
    wrapped.attr("fileno") = nb::cpp_function([st]() { return st->sock.attr("fileno")(); });
    return wrapped;
}

// Stands in for socket.create_connection, which http.client keeps on each
// connection as `_create_connection` so that it can be replaced: the
// connection attempt, and then the proxy tunnel and TLS handshake on the new
// socket, wait only for what is left.
nb::object armed_create_connection(Deadline deadline) {
    return nb::cpp_function(
        [deadline](nb::object address, nb::object, nb::object source_address) {
            nb::object sock = create_connection.get()(address, deadline.remaining(), source_address);
            try {
                sock.attr("settimeout")(deadline.remaining());
            } catch (...) {
                vx::close_quietly(sock);
                throw;
            }
            return sock;
        },
        vx::arg("address"), vx::arg("timeout") = nb::none(),
        vx::arg("source_address") = nb::none());
}

// Makes http.client connections whose socket keeps to the deadline. Their
// connect is their class's own, then hands the socket over wrapped; it reaches
// the connection through a weak reference, so that the two do not keep each
// other alive.
nb::object connection_factory(const vx::Stdlib& connection_class, Deadline deadline) {
    nb::object base = nb::borrow(connection_class.get());
    return nb::cpp_function([base, deadline](nb::object host, nb::kwargs kwargs) {
        kwargs["timeout"] = deadline.remaining();
        nb::object conn = base(host, **kwargs);
        conn.attr("_create_connection") = armed_create_connection(deadline);
        nb::object ref = weak_ref.get()(conn);
        conn.attr("connect") = nb::cpp_function([base, ref, deadline]() {
            nb::object self = ref();
            base.attr("connect")(self);
            deadline.remaining();  // a connection that used up the time ends here
            self.attr("sock") = deadline_socket(self.attr("sock"), deadline);
        });
        return conn;
    });
}

// Routes a handler's "<scheme>_open" through its own do_open with the
// deadline's connections; the rest of the handler (request headers, proxy
// tunnel) is the host's.
void route_through(nb::handle handler, const char* method, nb::object factory) {
    nb::object ref = weak_ref.get()(handler);
    handler.attr(method) = nb::cpp_function(
        [ref, factory](nb::object request) { return ref().attr("do_open")(factory, request); });
}

}  // namespace

double seconds_of(nb::handle value) {
    double seconds = PyFloat_AsDouble(value.ptr());
    if (seconds == -1.0 && PyErr_Occurred())
        vx::rethrow();
    return seconds;
}

nb::object deadline_opener(nb::handle urllib_request, double seconds) {
    seconds = std::clamp(seconds, 0.0, kLongestSeconds);
    Deadline deadline{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(seconds))};
    nb::object opener = urllib_request.attr("OpenerDirector")();
    for (const char* name : {"ProxyHandler", "UnknownHandler", "HTTPHandler", "HTTPSHandler",
                             "HTTPDefaultErrorHandler", "HTTPRedirectHandler",
                             "HTTPErrorProcessor"}) {
        // HTTPSHandler is missing from interpreters built without ssl.
        if (!nb::hasattr(urllib_request, name))
            continue;
        nb::object handler = urllib_request.attr(name)();
        std::string_view kind(name);
        if (kind == "HTTPHandler")
            route_through(handler, "http_open", connection_factory(http_connection, deadline));
        else if (kind == "HTTPSHandler")
            route_through(handler, "https_open", connection_factory(https_connection, deadline));
        opener.attr("add_handler")(handler);
    }
    return opener;
}

}  // namespace vxhttp
