import json
import logging
import os
import socket
import subprocess
import sys
import threading
import time
import types
import urllib.error
import urllib.request
from pathlib import Path

import pytest

import vexlor
import vexlor.auth.config as host_config
import vexlor.mcp.mcp_roster as mcp_roster

SYNCED = "MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个"
NOT_DEPLOYED = "后端暂未部署 /v1/mcp/sync-tools，跳过工具清单同步"
STATUS_FAILED = "MCP 工具清单同步失败：HTTP %s"
SYNC_ERROR = "MCP 工具清单同步异常: %s"
NO_ADDRESS = "无法推导工具清单同步地址: %s"
NOT_HTTP = "the sync address is not an http or https address"

JOIN_TIMEOUT = 15
ITEM = {"name": "blueprint", "module": "query", "description": "规划数据集查询"}


def sync(threads, *args, **kwargs):
    assert mcp_roster.sync_catalog_async(*args, **kwargs) is None
    threads.join_all()


def test_request_carries_roster_version_and_header(backend, threads, catalog, roster_log):
    catalog.extend([ITEM, {**ITEM, "name": "chart"}, ITEM])
    sync(threads)
    assert len(threads) == 1
    assert threads[0].name == "mcp-tool-sync" and threads[0].daemon
    (req,) = backend.requests
    assert req["method"] == "POST" and req["path"] == "/v1/mcp/sync-tools"
    assert req["headers"]["X-Vexlor-Version"] == "0.1.0"
    assert req["headers"]["Content-Type"] == "application/json"
    body = json.loads(req["body"])
    assert list(body) == ["tools", "vexlor_version"]
    assert body == {"tools": [ITEM, {**ITEM, "name": "chart"}, ITEM], "vexlor_version": "0.1.0"}
    assert roster_log() == [("INFO", SYNCED, (0, 0, 0))]


def test_given_catalog_is_reported_instead_of_the_process_roster(backend, threads, catalog):
    catalog.append({**ITEM, "name": "global"})
    roster = mcp_roster.McpRoster()
    roster.record(name="own", module="svc", description=" 自己的 ")
    sync(threads, catalog=roster.get_catalog())
    tools = json.loads(backend.requests[0]["body"])["tools"]
    assert tools == [{"name": "own", "module": "svc", "description": "自己的"}]


@pytest.mark.parametrize(
    "status, body, expected",
    [
        (200, {"created_modules": 1, "created_tools": 3, "updated_tools": 4, "extra": "x"}, ("INFO", SYNCED, (1, 3, 4))),
        (200, {"created_tools": 2}, ("INFO", SYNCED, (0, 2, 0))),
        (404, {"detail": "Not Found"}, ("INFO", NOT_DEPLOYED, ())),
        (500, {"detail": "boom"}, ("WARNING", STATUS_FAILED, (500,))),
        (201, {"created_tools": 1}, ("WARNING", STATUS_FAILED, (201,))),
        (204, None, ("WARNING", STATUS_FAILED, (204,))),
        (403, None, ("WARNING", STATUS_FAILED, (403,))),
    ],
)
def test_each_answered_status_is_logged_once(backend, threads, catalog, roster_log, status, body, expected):
    backend.status = status
    backend.body = b"" if body is None else json.dumps(body).encode()
    catalog.append(ITEM)
    sync(threads)
    assert roster_log() == [expected]


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_a_redirected_report_is_the_failure_status_it_is(backend, threads, catalog, roster_log, status):
    """The roster never reached the backend: whatever answers behind the
    redirect, the report is not taken for synced."""
    backend.routes["/v1/mcp/sync-tools"] = (status, b"", {"Location": "/behind"})
    backend.routes["/behind"] = (200, b'{"created_tools": 1}', {})
    catalog.append(ITEM)
    sync(threads)
    assert [(r["method"], r["path"]) for r in backend.requests] == [("POST", "/v1/mcp/sync-tools")]
    assert roster_log() == [("WARNING", STATUS_FAILED, (status,))]


@pytest.mark.parametrize("body", [b"not json", b"[1, 2]", b'"text"', b""])
def test_unreadable_success_reply_is_a_sync_error(backend, threads, catalog, roster_log, body):
    backend.body = body
    catalog.append(ITEM)
    sync(threads)
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR)
    assert len(args) == 1 and isinstance(args[0], str) and args[0]


@pytest.mark.parametrize("extra, expected", [(0, ("INFO", SYNCED, (0, 2, 0))), (1, None)],
                         ids=["at-the-cap", "over-the-cap"])
def test_reply_is_read_up_to_the_cap(backend, threads, catalog, roster_log, monkeypatch, extra,
                                     expected):
    monkeypatch.setattr(mcp_roster, "_MAX_REPLY_BYTES", 100)
    backend.body = b'{"created_tools": 2}'.ljust(100 + extra)
    catalog.append(ITEM)
    sync(threads)
    ((level, msg, args),) = roster_log()
    if expected:
        assert (level, msg, args) == expected
    else:
        assert (level, msg) == ("WARNING", SYNC_ERROR) and "100 bytes" in args[0]


SUMMARY = b'{"created_tools": 2}'
CHUNKED_SUMMARY = b"14\r\n" + SUMMARY + b"\r\n0\r\n\r\n"


# (reply's coding fields, its body, the coding the sync names or None where it is synced)
@pytest.mark.parametrize("fields, body, named", [
    (b"Content-Encoding: deflate\r\nContent-Length: 20\r\n", SUMMARY, "deflate"),
    (b"Content-Encoding: identity, gzip\r\nContent-Length: 20\r\n", SUMMARY, "identity, gzip"),
    (b"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", CHUNKED_SUMMARY, "chunked, gzip"),
    (b"Content-Encoding: Identity\r\nContent-Length: 20\r\n", SUMMARY, None),
    (b"Transfer-Encoding: chunked\r\n", CHUNKED_SUMMARY, None),
], ids=["deflate", "identity-then-gzip", "chunked-then-gzip", "identity", "chunked"])
def test_a_reply_in_a_coding_the_sync_does_not_decode_is_no_sync(backend, catalog, roster_log, fields, body,
                                                                 named):
    backend.raw = b"HTTP/1.1 200 OK\r\n" + fields + b"\r\n" + body
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools", [ITEM])
    if named is None:
        assert roster_log() == [("INFO", SYNCED, (0, 2, 0))]
    else:
        assert roster_log() == [("WARNING", SYNC_ERROR, (f"reply in a coding the sync does not decode: {named!r}",))]


@pytest.mark.parametrize("declared, expected", [(62, ("INFO", SYNCED, (0, 2, 0))), (500, None)],
                         ids=["whole", "cut-short"])
def test_a_reply_shorter_than_its_declared_length_is_no_sync(backend, catalog, roster_log, declared,
                                                             expected):
    body = b'{"created_tools": 2}'.ljust(62)
    backend.raw = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % declared + body
    catalog.append(ITEM)
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    ((level, msg, args),) = roster_log()
    if expected:
        assert (level, msg, args) == expected
    else:
        assert (level, msg, args) == ("WARNING", SYNC_ERROR, ("reply cut short: 62 of 500 bytes",))


def test_an_endless_reply_is_read_no_further_than_the_cap(backend, threads, catalog, roster_log):
    backend.endless = 256 * 1024 * 1024
    catalog.append(ITEM)
    started = time.monotonic()
    sync(threads)
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR) and "1048576 bytes" in args[0]
    # Refused at once, not at the time-out, and only what the connection
    # buffers took beyond the cap was sent.
    assert time.monotonic() - started < 5
    assert backend.sent < 32 * 1024 * 1024


def test_unreachable_backend_is_a_sync_error(monkeypatch, threads, catalog, roster_log):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    monkeypatch.setattr(host_config, "VEX_URL", f"http://127.0.0.1:{port}")
    catalog.append(ITEM)
    sync(threads)
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR)
    assert "refused" in args[0].lower()


@pytest.mark.parametrize(
    "verify_path, vex_suffix, expected_path",
    [
        ("/v1/mcp/verify-key", "/ignored", "/v1/mcp/sync-tools"),
        ("/api/auth/verify-key", "/ignored", "/api/auth/sync-tools"),
        ("/v1/mcp/verify-key/", "/base", "/base/v1/mcp/sync-tools"),
        ("/v1/mcp/VERIFY-KEY", "/base///", "/base/v1/mcp/sync-tools"),
        (None, "/", "/v1/mcp/sync-tools"),
        ("", "//", "/v1/mcp/sync-tools"),
        (None, "", "/v1/mcp/sync-tools"),
    ],
)
def test_sync_address(backend, monkeypatch, threads, catalog, verify_path, vex_suffix, expected_path):
    monkeypatch.setattr(host_config, "VEX_URL", backend.base + vex_suffix)
    verify_url = verify_path if verify_path is None or verify_path == "" else backend.base + verify_path
    catalog.append(ITEM)
    sync(threads, verify_url)
    assert [r["path"] for r in backend.requests] == [expected_path]


def test_bare_verify_key_path_fails_in_the_thread(threads, catalog, roster_log):
    catalog.append(ITEM)
    sync(threads, "/verify-key")
    assert len(threads) == 1
    ((level, msg, args),) = roster_log()
    assert (level, msg, args) == ("WARNING", SYNC_ERROR, (NOT_HTTP,))


def _raise():
    raise RuntimeError("配置缺失")


@pytest.mark.parametrize(
    "patch, text",
    [
        (lambda mp: mp.setattr(host_config, "get_vex_url", _raise), "配置缺失"),
        (lambda mp: mp.setattr(host_config, "get_vex_url", lambda: None), "NoneType"),
        (lambda mp: mp.setitem(sys.modules, "vexlor.auth.config", None), "vexlor.auth.config"),
    ],
    ids=["raises", "not-text", "module-missing"],
)
def test_underivable_address_logs_and_starts_nothing(monkeypatch, threads, catalog, roster_log, patch, text):
    patch(monkeypatch)
    catalog.append(ITEM)
    mcp_roster.sync_catalog_async(None)
    assert threads == []
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", NO_ADDRESS)
    assert text in args[0]


@pytest.mark.parametrize("given", [None, []], ids=["empty-process-roster", "empty-list"])
def test_empty_roster_does_nothing(backend, threads, catalog, roster_log, given):
    if given is not None:
        catalog.append(ITEM)  # a given empty list wins over a non-empty process roster
    mcp_roster.sync_catalog_async(backend.base + "/verify-key", catalog=given)
    assert threads == [] and backend.requests == [] and roster_log() == []


def test_caller_is_not_kept_waiting(backend, threads, catalog, roster_log):
    backend.release.clear()  # the backend holds its answer until told
    catalog.append(ITEM)
    began = time.monotonic()
    mcp_roster.sync_catalog_async()
    assert time.monotonic() - began < 1.0
    assert roster_log() == []
    backend.release.set()
    threads.join_all()
    assert roster_log() == [("INFO", SYNCED, (0, 0, 0))]


def test_the_exchange_is_given_ten_seconds(monkeypatch, catalog, roster_log):
    seen = []

    class Recording(urllib.request.OpenerDirector):
        def open(self, fullurl, data=None, timeout=None):
            seen.append((fullurl.full_url, timeout))
            raise urllib.error.URLError("stopped before connecting")

    # The HTTP client is bound when a report is sent, so the stand-in is used.
    monkeypatch.setattr(urllib.request, "OpenerDirector", Recording)
    mcp_roster._do_sync("http://127.0.0.1:1/v1/mcp/sync-tools", [ITEM])
    assert seen == [("http://127.0.0.1:1/v1/mcp/sync-tools", 10.0)]
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR) and "stopped before connecting" in args[0]


@pytest.mark.parametrize("drip", ["headers", "body"])
def test_one_deadline_bounds_the_whole_exchange(backend, monkeypatch, threads, catalog, roster_log, drip):
    monkeypatch.setattr(mcp_roster, "_SYNC_TIMEOUT_SECONDS", 0.5)
    backend.drip = drip  # one byte every 20 ms, for as long as the client listens
    catalog.append(ITEM)
    sync(threads)
    ((level, msg, args),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR)
    assert "timed out" in args[0]


@pytest.mark.parametrize("url", [
    "file:///etc/hostname",
    "data:application/json,%7B%7D",
    "ftp://127.0.0.1/v1/mcp/sync-tools",
    "http:127.0.0.1/v1/mcp/sync-tools",
    # Without a scheme, urllib would take the user name for one and quote it.
    "ghp_T0KEN:x-oauth-basic@github.example/v1/mcp/sync-tools",
    "Alice:S3cret@127.0.0.1:9/v1/mcp/sync-tools",
    "//alice:s3cret@127.0.0.1:9/v1/mcp/sync-tools",
])
def test_only_http_addresses_are_opened_and_none_is_echoed(catalog, roster_log, url):
    catalog.append(ITEM)
    mcp_roster._do_sync(url)
    # "http:" without a host is urllib's own error, which quotes nothing.
    expected = "<urlopen error no host given>" if url.startswith("http:") else NOT_HTTP
    assert roster_log() == [("WARNING", SYNC_ERROR, (expected,))]


def test_a_scheme_less_verification_address_is_refused_in_the_thread(threads, catalog, roster_log):
    catalog.append(ITEM)
    sync(threads, "ghp_T0KEN:x-oauth-basic@github.example/v1/mcp/verify-key")
    assert len(threads) == 1
    assert roster_log() == [("WARNING", SYNC_ERROR, (NOT_HTTP,))]


SECRETS = ("s3cret", "token=t0p")
UNPARSED = "MCP 工具清单同步异常: the sync address cannot be parsed"


@pytest.mark.parametrize(
    "url, reply",
    [
        # urllib takes the user-info for part of the host: "nonnumeric port: 's3cret@...'"
        ("http://alice:s3cret@127.0.0.1/v1/mcp/sync-tools?token=t0ps3cret", None),
        # a control character: the error quotes path and query, escaped
        ("{base}/v1/mcp/sync-tools?token=t0ps3cret\nX", None),
        ("{base}/v1/mcp/sync-tools?token=t0ps3cret", b'{"created_tools": "1\\nWARNING forged line"}'),
        ("{base}/v1/mcp/sync-tools?token=t0ps3cret", b"HTTP/1.1 2OO OK\rWARNING forged line\r\n\r\n"),
    ],
    ids=["password-in-port-error", "control-character", "reply-value", "status-line"],
)
def test_log_lines_hold_no_secret_and_no_line_end(backend, catalog, caplog, url, reply):
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    if reply is not None and reply.startswith(b"HTTP"):
        backend.raw = reply
    elif reply is not None:
        backend.body = reply
    catalog.append(ITEM)
    mcp_roster._do_sync(url.replace("{base}", backend.base))
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    text = record.getMessage()
    assert not any(secret in text for secret in SECRETS)
    assert text.splitlines() == [text]
    if reply is not None:
        assert "WARNING forged line" in text and ("\\n" in text or "\\r" in text)
    else:
        assert text == UNPARSED


@pytest.mark.parametrize("query, value", [
    ("token=RosterTok", "RosterTok"),
    ("page=2&token=Roster%2FTok", "Roster/Tok"),
    ("token=Roster+Tok;x", "Roster Tok"),
], ids=["plain", "percent-encoded", "plus-for-blank"])
@pytest.mark.parametrize("answer", ["count", "status-line"])
def test_a_query_value_quoted_back_by_the_server_is_masked(backend, catalog, caplog, query, value, answer):
    """The backend may echo a value of the address's query string alone, as it decoded it."""
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    if answer == "count":
        backend.body = json.dumps({"created_tools": f"新增工具 {value} 个"}).encode()
    else:
        backend.raw = f"HTTP/1.0 2x0 {value}\r\n\r\n".encode()
    catalog.append(ITEM)
    mcp_roster._do_sync(f"{backend.base}/v1/mcp/sync-tools?{query}")
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    text = record.getMessage()
    assert "Tok" not in text and "***" in text, text


# (the reply's counts, the arguments logged)
REPLY_COUNTS = [
    ({"created_modules": 1, "created_tools": 2, "updated_tools": True}, (1, 2, True)),
    ({"created_modules": " \x1b[2J\x1b[H ", "created_tools": "\x07\x00\x7f\x85\u2028\u2029",
      "updated_tools": "新增"}, (" \\x1b[2J\\x1b[H ", "\\x07\\x00\\x7f\\x85\\u2028\\u2029",
                                 "\\u65b0\\u589e")),
    ({"created_modules": 1.5, "created_tools": None, "updated_tools": "a\\b"}, ("1.5", "None", "a\\\\b")),
]


@pytest.mark.parametrize("counts, logged", REPLY_COUNTS, ids=["integers", "controls and wide text", "other kinds"])
def test_reply_counts_reach_the_log_as_integers_or_printable_ascii(backend, catalog, roster_log, counts, logged):
    backend.body = json.dumps(counts).encode()
    catalog.append(ITEM)
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    assert roster_log() == [("INFO", SYNCED, logged)]


def test_a_long_count_is_cut_so_the_record_stays_short(backend, catalog, caplog):
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    backend.body = json.dumps({"created_modules": list(range(100_000)), "created_tools": "\u2028" * 10_000,
                               "updated_tools": "x" * 10_000}).encode()
    catalog.append(ITEM)
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    text = record.getMessage()
    assert len(text) < 2000 and text.isprintable()
    assert all(arg.endswith("...") for arg in record.args)


@pytest.mark.parametrize("count, logged", [
    (10**20 - 1, 10**20 - 1),
    (-(10**20 - 1), -(10**20 - 1)),
    (2**64, 2**64),
    (10**20, "100000000000000000000"),
], ids=["20-digits", "20-digits-negative", "2**64", "21-digits"])
def test_integer_counts_of_up_to_20_digits_are_logged_as_they_are(backend, catalog, roster_log, count, logged):
    backend.body = json.dumps({"created_tools": count}).encode()
    catalog.append(ITEM)
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    assert roster_log() == [("INFO", SYNCED, (0, logged, 0))]


@pytest.fixture
def unlimited_int_digits():
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(limit)


@pytest.mark.parametrize("digits, host", [(4_000, "default"), (4_000, "unlimited"), (300_000, "unlimited")])
def test_long_integer_counts_keep_the_record_short(request, backend, catalog, caplog, digits, host):
    """Three long counts (300,000 digits each: most of the reply's cap), also
    where the host lifted the digit limit of int to str."""
    if host == "unlimited":
        request.getfixturevalue("unlimited_int_digits")
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    counts = ("7" * digits, "8" * digits, "-" + "9" * digits)
    backend.body = ('{"created_modules": %s, "created_tools": %s, "updated_tools": %s}' % counts).encode()
    catalog.append(ITEM)
    mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools")
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    text = record.getMessage()
    assert record.msg == SYNCED and len(text) < 2000
    assert [arg[:3] for arg in record.args] == ["777", "888", "-99"]
    assert all(isinstance(arg, str) and arg.endswith("...") for arg in record.args)


@pytest.mark.parametrize("userinfo", ["alice:pa'ss", "al\"ice:pa'ss", "alice:pa%27ss", "alice:p\\a'ss",
                                      "alice:pa:ss", "alice:pa%3Ass"])
def test_the_user_info_of_the_sync_address_reaches_the_log_in_no_form(catalog, caplog, userinfo):
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    catalog.append(ITEM)
    # urllib hands the user-info on with the host, percent-decoded, where
    # http.client finds a port that is no number.
    mcp_roster._do_sync(f"http://{userinfo}@127.0.0.1/v1/mcp/sync-tools")
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    assert record.getMessage() == UNPARSED


USERINFO = "the sync address cannot hold a user name or password"


@pytest.fixture
def proxy(monkeypatch):
    """A proxy for every http and https request, which records what reaches it and answers 502."""
    server = socket.create_server(("127.0.0.1", 0))
    server.settimeout(0.2)
    received, stop = [], threading.Event()

    def serving():
        while not stop.is_set():
            try:
                conn, _ = server.accept()
            except OSError:
                continue
            with conn:
                conn.settimeout(5)
                try:
                    received.append(conn.recv(65536))
                    conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass

    serving_thread = threading.Thread(target=serving, daemon=True)
    serving_thread.start()
    for name in ("no_proxy", "NO_PROXY"):
        monkeypatch.delenv(name, raising=False)
    for scheme in ("http", "https"):
        monkeypatch.setenv(f"{scheme}_proxy", f"http://127.0.0.1:{server.getsockname()[1]}")
    yield received
    stop.set()
    serving_thread.join(JOIN_TIMEOUT)
    server.close()


# Addresses whose host and port parse, each holding a user-info; "{host}" is the backend's
# "127.0.0.1:<port>". The last one has no port: its user name holds no colon to be read as one.
USERINFO_ADDRESSES = [
    "http://alice:Hunter2Secret@{host}/v1/mcp/sync-tools",
    "https://alice:Hunter2Secret@{host}/v1/mcp/sync-tools",
    "http://alice:Hunter2%40Secret@{host}/v1/mcp/sync-tools",
    "http://ghp_Hunter2Secret@{host}/v1/mcp/sync-tools?token=t0p",
    "http://ghp_Hunter2Secret@127.0.0.1/v1/mcp/sync-tools",
]


@pytest.mark.parametrize("route", ["direct", "proxy"])
@pytest.mark.parametrize("address", USERINFO_ADDRESSES,
                         ids=["user-and-password", "https", "encoded-password", "token-as-user", "no-port"])
def test_an_address_with_a_user_info_is_refused_and_nothing_is_sent(request, backend, catalog, caplog, route,
                                                                    address):
    """urllib would take the user-info for part of the host: the password would go to the name
    service, or to a proxy in the request line (or CONNECT) and the Host field."""
    received = request.getfixturevalue("proxy") if route == "proxy" else []
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    catalog.append(ITEM)
    mcp_roster._do_sync(address.replace("{host}", backend.base.removeprefix("http://")))
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    assert (record.levelname, record.getMessage()) == ("WARNING", f"MCP 工具清单同步异常: {USERINFO}")
    assert received == [] and backend.requests == []


def test_a_verification_address_with_a_user_info_is_refused_in_the_thread(backend, proxy, threads, catalog,
                                                                         roster_log):
    catalog.append(ITEM)
    sync(threads, backend.base.replace("//", "//alice:Hunter2Secret@") + "/v1/mcp/verify-key")
    assert len(threads) == 1
    assert roster_log() == [("WARNING", SYNC_ERROR, (USERINFO,))]
    assert proxy == [] and backend.requests == []


def test_later_registrations_stay_out_of_a_started_report(backend, monkeypatch, catalog):
    held = []

    class HeldThread(threading.Thread):
        def start(self):
            held.append(self)

    monkeypatch.setattr(mcp_roster, "threading", types.SimpleNamespace(Thread=HeldThread))
    mcp_roster.record_tool(name="early", module="m", description=None)
    mcp_roster.sync_catalog_async()
    mcp_roster.record_tool(name="late", module="m", description=None)
    (t,) = held
    threading.Thread.start(t)
    t.join(JOIN_TIMEOUT)
    assert not t.is_alive()
    assert [i["name"] for i in json.loads(backend.requests[0]["body"])["tools"]] == ["early"]


def test_two_calls_send_two_reports(backend, threads, catalog, roster_log):
    catalog.append(ITEM)
    mcp_roster.sync_catalog_async()
    mcp_roster.sync_catalog_async()
    threads.join_all()
    assert len(threads) == 2 and threads[0] is not threads[1]
    assert len(backend.requests) == 2
    assert roster_log() == [("INFO", SYNCED, (0, 0, 0))] * 2


def test_do_sync_reports_on_the_calling_thread(backend, catalog, roster_log):
    backend.status = 404
    catalog.append(ITEM)
    assert mcp_roster._do_sync(backend.base + "/v1/mcp/sync-tools") is None
    assert json.loads(backend.requests[0]["body"])["tools"] == [ITEM]
    assert roster_log() == [("INFO", NOT_DEPLOYED, ())]


def test_unserialisable_roster_is_a_sync_error(backend, catalog, roster_log):
    mcp_roster._do_sync(backend.base + "/x", [{"name": object()}])
    assert backend.requests == []
    ((level, msg, _),) = roster_log()
    assert (level, msg) == ("WARNING", SYNC_ERROR)


def test_catalog_is_keyword_only():
    with pytest.raises(TypeError):
        mcp_roster.sync_catalog_async(None, [ITEM])


def test_thread_start_failure_reaches_the_caller(monkeypatch, catalog):
    class Broken(threading.Thread):
        def start(self):
            raise RuntimeError("can't start new thread")

    monkeypatch.setattr(mcp_roster, "threading", types.SimpleNamespace(Thread=Broken))
    catalog.append(ITEM)
    with pytest.raises(RuntimeError, match="can't start new thread"):
        mcp_roster.sync_catalog_async("http://127.0.0.1:1/verify-key")


# A report in a fresh interpreter, whose sync thread records every module it
# imports; the interpreter then ends while nothing else runs.
IMPORTS_ON_THE_SYNC_THREAD = """
import json, sys, threading
imported = []

def audit(event, args):
    if event == "import" and threading.current_thread().name == "mcp-tool-sync":
        imported.append(args[0])

sys.addaudithook(audit)
import vexlor.mcp.mcp_roster as mcp_roster
mcp_roster.record_tool(name="blueprint", module="query", description=None)
mcp_roster.sync_catalog_async(sys.argv[1])
for thread in threading.enumerate():
    if thread.name == "mcp-tool-sync":
        thread.join(30)
print(json.dumps(imported))
"""


@pytest.mark.parametrize("answer", ["200", "302", "500", "unreachable"])
def test_the_sync_thread_imports_nothing(backend, tmp_path, answer):
    """Everything the report needs is imported on the caller's thread: a
    thread importing at the end of the process is caught there by the
    interpreter's finalisation."""
    verify_url = backend.base + "/v1/mcp/verify-key"
    if answer == "302":
        backend.routes["/v1/mcp/sync-tools"] = (302, b"", {"Location": "/behind"})
    elif answer == "500":
        backend.status = 500
    elif answer == "unreachable":
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            verify_url = f"http://127.0.0.1:{s.getsockname()[1]}/v1/mcp/verify-key"
    env = {**os.environ, "PYTHONPATH": str(Path(vexlor.__file__).resolve().parent.parent),
           "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"}
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    child = subprocess.run([sys.executable, "-c", IMPORTS_ON_THE_SYNC_THREAD, verify_url], env=env,
                           cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout) == []
    assert answer == "unreachable" or len(backend.requests) == 1
