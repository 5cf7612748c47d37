"""Temporary home and central skill folders, and a marketplace served from a
real HTTP server on 127.0.0.1 (which can also drip its answers or lie about
their length)."""

from __future__ import annotations

import io
import json
import os
import subprocess
import sys
import threading
import time
import zipfile
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Any, Callable
from urllib.parse import parse_qs, unquote, urlsplit

import pytest

import vexlor
from vexlor.skills import packaging
from vexlor.skills.marketplace import client as market_client
from vexlor.skills.marketplace import skill_fetcher


@dataclass
class Market:
    base: str = ""
    # (user, skill name) -> metadata answered for it
    skills: dict[tuple[str, str], Any] = field(default_factory=dict)
    # skill id (as text), or "id@version" for one version, -> download URL
    download_urls: dict[str, Any] = field(default_factory=dict)
    # path -> (status, body, extra headers) of download answers
    files: dict[str, tuple[int, bytes, dict[str, str]]] = field(default_factory=dict)
    requests: list[tuple[str, str, dict[str, list[str]]]] = field(default_factory=list)
    # path -> the headers of the last request for it
    headers: dict[str, Any] = field(default_factory=dict)
    installs: list[tuple[str, Any]] = field(default_factory=list)
    install_status: int = 200
    # path -> "headers" or "body": answered one byte at a time until stopped
    drips: dict[str, str] = field(default_factory=dict)
    stop: threading.Event = field(default_factory=threading.Event)
    # called before each download is answered (to slow some down)
    before_file: Callable[[], None] | None = None

    def serve(self, path: str, body: bytes, status: int = 200, **headers: str) -> str:
        """Answers GET path; a Content-Length header given here is sent as it
        stands, and an empty one is left out (the body then ends at close)."""
        self.files[path] = (status, body, headers)
        return self.base + path

    def publish(self, user: str, name: str, skill_id: Any, package: bytes,
                latest: Any = "2.0.0", **extra: Any) -> str:
        meta = {"id": skill_id, "latest_version": latest, **extra}
        self.skills[(user, name)] = meta
        url = self.serve(f"/files/{skill_id}.bin", package)
        self.download_urls[str(skill_id)] = url
        return url

    def paths(self) -> list[str]:
        return [path for _, path, _ in self.requests]


def _handler(market: Market) -> type[BaseHTTPRequestHandler]:
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args: Any) -> None:
            pass

        def _answer(self, status: int, body: bytes = b"", **headers: str) -> None:
            self.send_response(status)
            headers.setdefault("Content-Length", str(len(body)))
            for name, value in headers.items():
                if value:
                    self.send_header(name, value)
            self.end_headers()
            if body and status != 204:
                self.wfile.write(body)

        def _drip(self, phase: str) -> None:
            market.drip_response(self, phase, market.stop, b"x")

        def _json(self, value: Any, status: int = 200) -> None:
            self._answer(status, json.dumps(value).encode(), **{"Content-Type": "application/json"})

        def do_GET(self) -> None:
            url = urlsplit(self.path)
            query = parse_qs(url.query, keep_blank_values=True)
            market.requests.append(("GET", url.path, query))
            market.headers[url.path] = self.headers
            if url.path in market.drips:
                self._drip(market.drips[url.path])
                return
            if url.path in market.files:
                if market.before_file:
                    market.before_file()
                status, body, headers = market.files[url.path]
                self._answer(status, body, **headers)
                return
            parts = [unquote(p) for p in url.path.split("/")]
            if parts[1:3] == ["v1", "skills"] and len(parts) == 5:
                if parts[4] == "download-url":
                    versioned = f"{parts[3]}@{query.get('version', [''])[0]}"
                    self._json({"download_url": market.download_urls.get(
                        versioned, market.download_urls.get(parts[3]))})
                    return
                meta = market.skills.get((parts[3], parts[4]))
                if meta is not None:
                    self._json(meta)
                    return
            self._answer(404)

        def do_POST(self) -> None:
            url = urlsplit(self.path)
            market.requests.append(("POST", url.path, parse_qs(url.query)))
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            parts = [unquote(p) for p in url.path.split("/")]
            if parts[1:3] == ["v1", "skills"] and parts[-1] == "installs":
                market.installs.append((parts[3], json.loads(body)))
                self._json({}, market.install_status)
                return
            self._answer(404)

    return Handler


@pytest.fixture
def market(monkeypatch: pytest.MonkeyPatch, dripping_response) -> Any:
    for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
        monkeypatch.delenv(name, raising=False)
    state = Market()
    state.drip_response = dripping_response
    server = ThreadingHTTPServer(("127.0.0.1", 0), _handler(state))
    server.daemon_threads = True
    state.base = f"http://127.0.0.1:{server.server_address[1]}"
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    monkeypatch.setattr(market_client, "MARKETPLACE_BASE_URL", state.base)
    monkeypatch.setattr(market_client, "REQUEST_TIMEOUT_SECONDS", 5.0)
    try:
        yield state
    finally:
        state.stop.set()
        server.shutdown()
        server.server_close()
        thread.join(timeout=5)


@pytest.fixture
def home(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    folder = tmp_path / "home"
    folder.mkdir()
    monkeypatch.setenv("HOME", str(folder))
    return folder


@pytest.fixture
def central(tmp_path: Path, home: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    folder = tmp_path / "central" / "skills"
    monkeypatch.setattr(packaging, "CENTRAL_SKILLS_DIR", folder)
    return folder


@pytest.fixture
def scratch(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """Where temporary folders go, to see that none is left behind."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr(skill_fetcher.tempfile, "tempdir", str(folder))
    return folder


def _make_zip(*members: tuple[str, bytes] | zipfile.ZipInfo | tuple[zipfile.ZipInfo, bytes]) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for member in members:
            if isinstance(member, tuple):
                archive.writestr(member[0], member[1])
            else:
                archive.writestr(member, b"")
    return buffer.getvalue()


def _symlink_member(name: str, target: str) -> tuple[zipfile.ZipInfo, bytes]:
    info = zipfile.ZipInfo(name)
    info.external_attr = (0o120777 << 16)
    return info, target.encode()


def _is_lock_file(path: Path) -> bool:
    """A lock file that the installer makes beside the skills and leaves for
    the next install of the skill."""
    return path.name.endswith(".lock") and path.is_file() and not path.is_symlink()


def _tree(folder: Path) -> dict[str, bytes | str]:
    """Every entry below a folder: file bytes, "<dir>" or the link's target
    (lock files left out)."""
    result: dict[str, bytes | str] = {}
    for path in sorted(folder.rglob("*")):
        if _is_lock_file(path):
            continue
        key = path.relative_to(folder).as_posix()
        if path.is_symlink():
            result[key] = "-> " + str(path.readlink())
        elif path.is_dir():
            result[key] = "<dir>"
        else:
            result[key] = path.read_bytes()
    return result


def _entries(folder: Path) -> list[str]:
    """The names in the central skill directory, lock files left out."""
    return sorted(path.name for path in folder.iterdir() if not _is_lock_file(path))


def _rss(pid: int) -> int:
    """A running process's resident memory in bytes (0 once it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


@dataclass
class ChildRun:
    returncode: int
    stdout: str
    stderr: str


@pytest.fixture
def child_env(home: Path) -> dict[str, str]:
    """The environment of a child interpreter that installs with these modules."""
    return {**os.environ, "HOME": str(home),
            "PYTHONPATH": str(Path(vexlor.__file__).resolve().parent.parent)}


@pytest.fixture
def run_child(child_env: dict[str, str]) -> Callable[..., ChildRun]:
    """Runs a script with its arguments in a child interpreter and fails the
    test when it runs past `timeout` seconds or past `max_rss` bytes of
    memory; the child is killed then, so no hang or flood outlives the test."""
    def run(script: str, *args: str, timeout: float = 60, max_rss: int = 1 << 30,
            env: dict[str, str] | None = None) -> ChildRun:
        child = subprocess.Popen([sys.executable, "-c", script, *args], env=env or child_env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + timeout
        try:
            while child.poll() is None:
                rss = _rss(child.pid)
                assert rss <= max_rss, f"the child grew to {rss} bytes"
                assert time.monotonic() < deadline, f"the child ran past {timeout} s"
                time.sleep(0.02)
            stdout, stderr = child.communicate()
        finally:
            if child.poll() is None:
                child.kill()
                child.communicate()
        return ChildRun(child.returncode, stdout, stderr)
    return run


# The helpers as fixtures, since test modules do not import each other.
@pytest.fixture
def make_zip() -> Any:
    return _make_zip


@pytest.fixture
def symlink_member() -> Any:
    return _symlink_member


@pytest.fixture
def tree() -> Any:
    return _tree


@pytest.fixture
def entries() -> Any:
    return _entries
