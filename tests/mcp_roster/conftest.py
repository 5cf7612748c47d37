import http.server
import logging
import threading
import types

import pytest

import vexlor.auth.config as host_config
import vexlor.mcp.mcp_roster as mcp_roster

LOGGER = "vexlor.mcp.mcp_roster"
# Longer than the request's own 10-second time-out, so a join never hides a hang.
JOIN_TIMEOUT = 15


class Backend:
    """A loopback backend that records every request and answers as told:
    by its path from `routes`, normally, with raw bytes, one byte at a time ("headers" or "body"), or
    with a body that goes on while the client reads it (up to `endless` bytes,
    counted in `sent`)."""

    def __init__(self) -> None:
        self.status = 200
        self.body = b"{}"
        self.raw: bytes | None = None
        self.drip: str | None = None
        self.endless = 0
        self.sent = 0
        self.requests: list[dict] = []
        # path -> (status, body, extra headers), answered before the rest
        self.routes: dict[str, tuple[int, bytes, dict[str, str]]] = {}
        self.release = threading.Event()
        self.release.set()
        self.stop = threading.Event()
        self.server: http.server.HTTPServer | None = None

    @property
    def base(self) -> str:
        assert self.server is not None
        return f"http://127.0.0.1:{self.server.server_address[1]}"


def _handler(backend: Backend) -> type[http.server.BaseHTTPRequestHandler]:
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self) -> None:
            length = int(self.headers.get("Content-Length", "0"))
            backend.requests.append(
                {
                    "method": self.command,
                    "path": self.path,
                    "headers": dict(self.headers.items()),
                    "body": self.rfile.read(length),
                }
            )
            backend.release.wait(JOIN_TIMEOUT)
            if self.path in backend.routes:
                status, body, headers = backend.routes[self.path]
                self._answer(status, body, headers)
                return
            if backend.raw is not None:
                self.wfile.write(backend.raw)
                return
            if backend.drip:
                self._drip(backend.drip)
                return
            if backend.endless:
                self._endless()
                return
            self._answer(backend.status, backend.body, {})

        do_GET = do_POST

        def _answer(self, status: int, body: bytes, headers: dict[str, str]) -> None:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def _endless(self) -> None:
            # No length: the body ends when the server closes, or the client.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            chunk = b" " * 65536
            try:
                while backend.sent < backend.endless and not backend.stop.is_set():
                    self.wfile.write(chunk)
                    backend.sent += len(chunk)
            except OSError:
                pass

        def _drip(self, phase: str) -> None:
            backend.drip_response(self, phase, backend.stop, b" ")

        def log_message(self, format: str, *args: object) -> None:
            pass

    return Handler


@pytest.fixture(autouse=True)
def loopback_only(monkeypatch: pytest.MonkeyPatch) -> None:
    # A proxy from the environment must never carry the test traffic away.
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("no_proxy", "127.0.0.1,localhost")


@pytest.fixture
def backend(monkeypatch: pytest.MonkeyPatch, dripping_response):
    b = Backend()
    b.drip_response = dripping_response
    b.server = http.server.HTTPServer(("127.0.0.1", 0), _handler(b))
    serving = threading.Thread(target=b.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    serving.start()
    monkeypatch.setattr(host_config, "VEX_URL", b.base)
    yield b
    b.stop.set()
    b.release.set()
    b.server.shutdown()
    b.server.server_close()
    serving.join(JOIN_TIMEOUT)


class Started(list):
    """The threads the module started, in order."""

    def join_all(self) -> None:
        for t in self:
            t.join(JOIN_TIMEOUT)
            assert not t.is_alive(), "sync thread still running"


@pytest.fixture
def threads(monkeypatch: pytest.MonkeyPatch) -> Started:
    """Every thread the module starts, joined (bounded) at the end of the test."""
    started = Started()

    class RecordingThread(threading.Thread):
        def start(self) -> None:
            started.append(self)
            super().start()

    monkeypatch.setattr(mcp_roster, "threading", types.SimpleNamespace(Thread=RecordingThread))
    yield started
    for t in started:
        t.join(JOIN_TIMEOUT)


@pytest.fixture
def catalog(monkeypatch: pytest.MonkeyPatch) -> list:
    """A fresh process-wide roster for the test."""
    fresh: list = []
    monkeypatch.setattr(mcp_roster, "_CATALOG", fresh)
    return fresh


@pytest.fixture
def roster_log(caplog: pytest.LogCaptureFixture):
    caplog.set_level(logging.INFO, logger=LOGGER)

    def records() -> list[tuple[str, str, tuple]]:
        return [(r.levelname, r.msg, r.args) for r in caplog.records if r.name == LOGGER]

    return records

