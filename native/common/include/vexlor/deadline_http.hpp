// HTTP exchanges that keep to one deadline from the first connection attempt
// to the last byte of the body, whatever pace the server sets.
#pragma once

#include <nanobind/nanobind.h>

#include <functional>

namespace nb = nanobind;

namespace vx {

// What the host's proxy handling could not take of a proxy setting: the
// setting itself (the proxy handler's reader refused it, quoting it whole,
// password and all, or could not encode its credentials), or the proxy's host
// and port, which http.client could not parse (quoting a piece of them).
enum class ProxyFault { setting, host_and_port };

// The error an opener raises in place of the host's for a proxy setting it
// cannot use: the caller's own, naming no proxy URL.
using ProxyRefusal = std::function<nb::object(ProxyFault)>;

// An opener of `urllib_request` (the host's urllib.request, as the module
// bound it) for http and https addresses only (file:, data:, ftp: and
// the rest are refused as unknown URL types), with the host's proxy, redirect
// and error handling, whose connections all end by `seconds` from now:
// connecting, a proxy's tunnel, the TLS handshake, sending, the status line,
// the headers and the body, over every redirect. Only an https connection
// makes a TLS context. Past the deadline a socket operation raises
// TimeoutError("timed out"), as the socket's own time-out does. Only the name
// lookup is outside it: the host offers no way to bound it.
//
// What it takes for an answer is read one way only: a status line with a
// status code of three digits and no bare carriage return, after any interim
// (1xx) answers, which are skipped; a header block whose every line is a
// field, or a folded continuation of one, with no bare carriage return,
// ending with its empty line before the close; Content-Length fields that all
// give one decimal number; chunks of hex sizes, each ending with CRLF; over
// TLS, a body that runs to the close only when TLS itself is closed. Anything
// else fails the exchange (an http.client error, or ssl.SSLEOFError for a
// bare close). A redirect is followed, or fails, with its body left unread,
// and carries no proxy credentials of the request before it.
//
// A proxy setting (from the environment, as the host reads it) that the host
// cannot use fails the exchange with `refuse_proxy`'s error, before anything
// is sent: the host's own errors quote the setting.
nb::object deadline_opener(nb::handle urllib_request, double seconds, const ProxyRefusal& refuse_proxy);

// The codings of a reply's body that its reader does not undo, as its
// Content-Encoding or Transfer-Encoding fields name them (joined by ", ", at
// most 100 characters); a null object when the body comes as stored. Only
// identity is no coding, and chunked where the client decoded the chunks.
nb::object undecoded_codings(nb::handle response);

// A number of seconds held by a module attribute (int or float).
double seconds_of(nb::handle value);

}  // namespace vx
