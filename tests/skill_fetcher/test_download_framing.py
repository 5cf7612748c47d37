"""What the installer and the roster sync take for a whole answer: a redirect is followed without
reading its body, a body that ends with the connection is whole over TLS only after TLS's own close,
and framing that can be read two ways (lengths, chunk ends, status codes) fails the exchange, while
interim answers before the final one are skipped."""

import http.client
import json
import logging
import sys
from pathlib import Path

import pytest

import vexlor.mcp.mcp_roster as roster
from vexlor.skills.domain.exceptions import SkillRemoteError
from vexlor.skills.marketplace import skill_fetcher as sf

# The tests run with --import-mode=importlib: the server beside this file is imported from its folder.
sys.path.insert(0, str(Path(__file__).resolve().parent))
from raw_http_server import MIB, RawServer  # noqa: E402

SYNCED = "MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个"


@pytest.fixture
def raw_server():
    made = []

    def make(tls=None):
        made.append(RawServer(tls))
        return made[-1]
    yield make
    for server in made:
        server.close()


@pytest.fixture
def roster_log(caplog):
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    return lambda: [(r.levelname, r.msg, r.args) for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]


ITEM = {"name": "blueprint", "module": "query", "description": "规划数据集查询"}

# An install in a child interpreter, which prints its outcome and how far its peak resident size grew.
MEASURED_INSTALL = """
import json, resource, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

client.MARKETPLACE_BASE_URL = sys.argv[1]
packaging.CENTRAL_SKILLS_DIR = Path(sys.argv[2])
peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = peak()
result = skill_fetcher.install_remote_skill("alice@weekly")
print(json.dumps([result["success"], result["error"], peak() - before]))
"""

REDIRECT = b"HTTP/1.1 302 Found\r\nLocation: %s\r\n"


# Each redirect answer sends up to 256 MiB of body after its head: read, it would show in the peak.
@pytest.mark.parametrize("head, chunked", [
    (b"Connection: close\r\n\r\n", False),
    (b"Transfer-Encoding: chunked\r\n\r\n", True),
    (b"Content-Length: 3221225472\r\n\r\n", False),
], ids=["to-the-close", "chunked", "declared-3-GiB"])
def test_a_redirect_is_followed_without_reading_its_body(market, central, run_child, raw_server,
                                                         head, chunked):
    good = market.publish("alice", "weekly", 7, b"# weekly\n")
    server = raw_server()
    hop = server.serve("/hop", REDIRECT % good.encode() + head, stream=256 * MIB, chunked=chunked)
    market.download_urls["7"] = hop
    out = run_child(MEASURED_INSTALL, market.base, str(central))
    assert out.returncode == 0, out.stderr
    success, error, grown = json.loads(out.stdout)
    assert (success, error) == (True, None)
    assert grown < 64 * MIB + 64 * 1024
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"# weekly\n"


SKILL_MD = (b"# weekly\n" + b"Write the weekly sales report from the orders table.\n" * 50)[:2308]
# A reply that the JSON reader takes whole even when only its first 100 bytes arrive.
SUMMARY = b'{"created_tools": 2}'.ljust(2308)


@pytest.mark.parametrize("close_notify", [True, False], ids=["tls-close", "bare-tcp-close"])
def test_a_body_to_the_close_is_whole_over_tls_only_after_tls_closes(
        market, central, home, raw_server, certificate, monkeypatch, roster_log, close_notify):
    cert, context = certificate
    monkeypatch.setenv("SSL_CERT_FILE", str(cert))
    monkeypatch.setattr(roster, "_SYNC_TIMEOUT_SECONDS", 5)
    server = raw_server(context)
    sent = 2308 if close_notify else 100
    head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
    market.publish("alice", "weekly", 7, b"")
    market.download_urls["7"] = server.serve("/SKILL.md", head + SKILL_MD[:sent], close_notify=close_notify)
    sync_url = server.serve("/v1/mcp/sync-tools", head + SUMMARY[:sent], close_notify=close_notify)

    result = sf.install_remote_skill("alice@weekly")
    roster._do_sync(sync_url, [ITEM])
    if close_notify:
        assert result["success"] is True
        assert (central / "weekly" / "SKILL.md").read_bytes() == SKILL_MD
        assert roster_log() == [("INFO", SYNCED, (0, 2, 0))]
    else:
        assert result["success"] is False and result["error"]["type"] == "SSLEOFError"
        assert not (central / "weekly").exists()
        ((level, message, _),) = roster_log()
        assert (level, message) == ("WARNING", "MCP 工具清单同步异常: %s")


BODY = b'{"created_tools": 2}'
OK = b"HTTP/1.1 200 OK\r\n"


def _length(*values):
    return OK + b"".join(b"Content-Length: %s\r\n" % v for v in values) + b"\r\n" + BODY


def _chunks(first_end, last_end=b"\r\n"):
    return (OK + b"Transfer-Encoding: chunked\r\n\r\n" + b"a\r\n" + BODY[:10] + first_end
            + b"a\r\n" + BODY[10:] + last_end + b"0\r\n\r\n")


def _status(code):
    return b"HTTP/1.1 " + code + b" OK\r\nContent-Length: 20\r\n\r\n" + BODY


EARLY_HINTS = b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"

# (reply, whether both readers take it)
FRAMING = {
    "one-length": (_length(b"20"), True),
    "same-length-twice": (_length(b"20", b"20"), True),
    "length-with-blanks": (_length(b" 20\t"), True),
    # More digits than int() reads; what follows the body is no part of it.
    "zero-padded-length": (_length(b"0" * 5000 + b"20") + b" and more", True),
    "two-lengths": (_length(b"4", b"20"), False),
    "length-list": (_length(b"4, 20"), False),
    "same-length-list": (_length(b"20, 20"), True),
    "list-with-a-gap": (_length(b"20,"), False),
    "negative-length": (_length(b"-1"), False),
    "underscored-length": (_length(b"2_0"), False),
    "signed-length": (_length(b"+20"), False),
    "hex-length": (_length(b"0x14"), False),
    "superscript-length": (_length(b"2\xb2"), False),
    "empty-length": (_length(b""), False),
    "chunks": (_chunks(b"\r\n"), True),
    "chunk-ends-with-xy": (_chunks(b"XY"), False),
    "last-chunk-ends-with-xy": (_chunks(b"\r\n", b"XY"), False),
    "status-0200": (_status(b"0200"), False),
    "status-+200": (_status(b"+200"), False),
    "status-2_00": (_status(b"2_00"), False),
    "status-20": (_status(b"20"), False),
    "early-hints": (EARLY_HINTS + _length(b"20"), True),
    "continue-then-early-hints": (b"HTTP/1.1 100 Continue\r\n\r\n" + EARLY_HINTS + _length(b"20"), True),
    "switching-protocols": (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + _length(b"20"), False),
    "hints-then-bad-status": (EARLY_HINTS + _status(b"+200"), False),
}


@pytest.mark.parametrize("reply, taken", FRAMING.values(), ids=FRAMING.keys())
def test_framing_read_one_way_only(raw_server, tmp_path, monkeypatch, roster_log, reply, taken):
    monkeypatch.setattr(sf, "_DOWNLOAD_TIMEOUT_SECONDS", 5)
    monkeypatch.setattr(roster, "_SYNC_TIMEOUT_SECONDS", 5)
    server = raw_server()
    url = server.serve("/reply", reply)
    dest = tmp_path / "SKILL.md"
    roster._do_sync(url, [ITEM])
    if taken:
        sf._download_skill_file(url, dest)
        assert dest.read_bytes() == BODY
        assert roster_log() == [("INFO", SYNCED, (0, 2, 0))]
        return
    with pytest.raises((http.client.HTTPException, SkillRemoteError)):
        sf._download_skill_file(url, dest)
    assert not dest.exists()
    ((level, message, _),) = roster_log()
    assert level == "WARNING" and message.startswith("MCP 工具清单同步")


def _chunked_body(head):
    return OK + head + b"\r\n" + b"14\r\n" + BODY + b"\r\n0\r\n\r\n"


# (reply, whether it is taken): http.client stops reading a header block at a line that is no field,
# splits a line at a bare carriage return, and takes a block cut by the close for a whole one.
HEADER_BLOCKS = {
    "line-without-colon": (_chunked_body(b"X-Cache-Note\r\nTransfer-Encoding: chunked\r\n"), False),
    "line-without-colon-before-length": (OK + b"X-Cache-Note\r\nContent-Length: 5\r\n\r\n" + BODY, False),
    "blank-before-colon": (_chunked_body(b"Transfer-Encoding : chunked\r\n"), False),
    "bare-carriage-return": (_chunked_body(b"X-Note: a\rTransfer-Encoding: chunked\r\n"), False),
    "first-line-folded": (_chunked_body(b" X-Note: a\r\nTransfer-Encoding: chunked\r\n"), False),
    "cut-by-the-close": (OK + b"Content-Type: application/json\r\nX-Note: cut", False),
    "folded-line": (OK + b"X-Note: first\r\n \tsecond\r\nContent-Length: 20\r\n\r\n" + BODY, True),
    "bare-line-feeds": (b"HTTP/1.1 200 OK\nX-Note: a\nContent-Length: 20\n\n" + BODY, True),
}


@pytest.mark.parametrize("reply, taken", HEADER_BLOCKS.values(), ids=HEADER_BLOCKS.keys())
def test_a_header_block_is_taken_only_whole(market, central, home, raw_server, tmp_path, monkeypatch,
                                            roster_log, tree, reply, taken):
    _check_head_taken(market, central, raw_server(), tmp_path, monkeypatch, roster_log, tree, reply,
                      taken)


# A bare carriage return in the status line, where http.client would split it and read what
# follows as a header field: the framing, or the extra bytes after the body, would be taken.
STATUS_LINES = {
    "bare-carriage-return-then-chunked": (b"HTTP/1.1 200 OK\rTransfer-Encoding: chunked\r\n\r\n"
                                          + b"14\r\n" + BODY + b"\r\n0\r\n\r\n", False),
    "bare-carriage-return-then-length": (b"HTTP/1.1 200 OK\rContent-Length: 20\r\n\r\n" + BODY
                                         + b"TRAILING", False),
    "carriage-return-in-the-line-end": (b"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + BODY, True),
}


@pytest.mark.parametrize("transport", ["tcp", "tls"])
@pytest.mark.parametrize("reply, taken", STATUS_LINES.values(), ids=STATUS_LINES.keys())
def test_a_status_line_with_a_bare_carriage_return_fails(market, central, home, raw_server, tmp_path,
                                                         monkeypatch, roster_log, tree, request,
                                                         transport, reply, taken):
    context = None
    if transport == "tls":
        cert, context = request.getfixturevalue("certificate")
        monkeypatch.setenv("SSL_CERT_FILE", str(cert))
    _check_head_taken(market, central, raw_server(context), tmp_path, monkeypatch, roster_log, tree,
                      reply, taken)


def _check_head_taken(market, central, server, tmp_path, monkeypatch, roster_log, tree, reply, taken):
    """The install, the single-file download and the sync all take the reply, or all fail and
    change nothing."""
    monkeypatch.setattr(sf, "_DOWNLOAD_TIMEOUT_SECONDS", 5)
    monkeypatch.setattr(roster, "_SYNC_TIMEOUT_SECONDS", 5)
    market.publish("alice", "weekly", 7, b"# weekly\n")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    working = tree(central)
    url = server.serve("/reply", reply)
    market.download_urls["7"] = url
    dest = tmp_path / "SKILL.md"
    dest.write_bytes(b"# kept\n")

    result = sf.install_remote_skill("alice@weekly", force=True)
    roster._do_sync(url, [ITEM])
    if taken:
        sf._download_skill_file(url, dest)
        assert result["success"] is True
        assert (central / "weekly" / "SKILL.md").read_bytes() == dest.read_bytes() == BODY
        assert roster_log() == [("INFO", SYNCED, (0, 2, 0))]
        return
    with pytest.raises((http.client.HTTPException, SkillRemoteError)):
        sf._download_skill_file(url, dest)
    assert result["success"] is False
    assert tree(central) == working
    assert dest.read_bytes() == b"# kept\n"
    ((level, message, _),) = roster_log()
    assert level == "WARNING" and message.startswith("MCP 工具清单同步")
