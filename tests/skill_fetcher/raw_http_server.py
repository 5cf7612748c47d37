"""Servers on 127.0.0.1 that send what a broken or hostile server sends: answers written as they are,
framing and all, over plain TCP or TLS, and slow proxies and handshakes."""

from __future__ import annotations

import socket
import ssl
import threading
import time
from dataclasses import dataclass

MIB = 1 << 20


@dataclass
class Reply:
    raw: bytes                  # sent first: status line, headers, body, as they stand
    stream: int = 0             # then this many filler bytes, in 1 MiB pieces, while the client reads
    chunked: bool = False       # each piece framed as a chunk
    close_notify: bool = True   # over TLS: end with TLS's own close, or with a bare TCP close


class LoopbackServer:
    """Accepts connections on 127.0.0.1 and answers each on a thread of its own with `_answer`."""

    def __init__(self):
        self.stop = threading.Event()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self) -> None:
        self.stop.set()
        self.server.close()

    def _accept(self) -> None:
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn: socket.socket) -> None:
        raise NotImplementedError


class RawServer(LoopbackServer):
    """Answers each request for a path with its Reply, then closes."""

    def __init__(self, tls: ssl.SSLContext | None = None):
        self.tls = tls
        self.replies: dict[str, Reply] = {}
        self.requests: list[tuple[str, dict[str, str]]] = []   # (path, header fields) as they came
        super().__init__()
        self.base = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"

    def serve(self, path: str, raw: bytes, **options) -> str:
        self.replies[path] = Reply(raw, **options)
        return self.base + path

    def _answer(self, conn: socket.socket) -> None:
        try:
            conn.settimeout(10)
            if self.tls:
                conn = self.tls.wrap_socket(conn, server_side=True)
            path = self._read_request(conn)
            reply = self.replies[path]
            conn.sendall(reply.raw)
            self._stream(conn, reply)
            if self.tls and reply.close_notify:
                conn = conn.unwrap()
        except (OSError, KeyError):
            pass  # the client went away, or nothing is served there
        finally:
            conn.close()

    def _read_request(self, conn: socket.socket) -> str:
        """The request's path, its body read too: a close with unread bytes would reset the
        connection and lose the reply on the client's side."""
        head, _, body = read_head(conn).partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        length = next((int(line.split(":", 1)[1]) for line in lines[1:]
                       if line.lower().startswith("content-length:")), 0)
        while len(body) < length:
            piece = conn.recv(65536)
            if not piece:
                break
            body += piece
        path = lines[0].split()[1]
        self.requests.append((path, dict(line.split(": ", 1) for line in lines[1:] if ": " in line)))
        return path

    def _stream(self, conn: socket.socket, reply: Reply) -> None:
        piece = b"x" * MIB
        if reply.chunked:
            piece = b"%x\r\n" % MIB + piece + b"\r\n"
        sent = 0
        while sent < reply.stream and not self.stop.is_set():
            conn.sendall(piece)
            sent += MIB


class SlowPeer(LoopbackServer):
    """A server on 127.0.0.1 that plays one slow part of connecting: a proxy that answers CONNECT
    slowly, or a TLS server whose handshake never comes whole. Each connection is handed to
    `answer(conn, until)`, which sends what it likes until the `until` time (time.monotonic()) and
    returns; the connection is then closed."""

    def __init__(self, answer, lasting: float):
        self.answer = answer
        self.lasting = lasting
        super().__init__()

    def _answer(self, conn: socket.socket) -> None:
        until = time.monotonic() + self.lasting
        try:
            conn.settimeout(self.lasting)
            self.answer(conn, until)
        except OSError:
            pass  # the client went away
        finally:
            conn.close()


def read_head(conn: socket.socket) -> bytes:
    """Reads a request's head (a proxy's CONNECT has no body), with whatever came after it."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            raise OSError("no request")
        data += piece
    return data


def drip(conn: socket.socket, until: float, byte: bytes = b"x", every: float = 0.1) -> None:
    while time.monotonic() < until:
        conn.sendall(byte)
        time.sleep(every)
