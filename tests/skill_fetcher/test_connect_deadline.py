"""Connecting keeps to the exchange's one deadline: a proxy's answer to CONNECT and the TLS handshake
get only what is left of it, in the installer and in the roster sync; and only an https address
makes a TLS context."""

import http.client
import logging
import sys
import time
from pathlib import Path

import pytest

import vexlor.mcp.mcp_roster as roster
from vexlor.skills.marketplace import skill_fetcher as sf

sys.path.insert(0, str(Path(__file__).resolve().parent))
from raw_http_server import RawServer, SlowPeer, drip, read_head  # noqa: E402

ITEM = {"name": "blueprint", "module": "query", "description": "规划数据集查询"}


def _dripped_connect_answer(conn, until):
    """A proxy whose answer to CONNECT never ends: one byte of a header line every 0.1 s."""
    read_head(conn)
    conn.sendall(b"HTTP/1.1 200 Connection established\r\nX-Slow: ")
    drip(conn, until)


def _late_tunnel_then_no_handshake(conn, until):
    """A proxy that opens the tunnel after 1.5 s; behind it, no TLS handshake ever comes."""
    read_head(conn)
    time.sleep(1.5)
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    time.sleep(max(0.0, until - time.monotonic()))


def _dripped_handshake(conn, until):
    """A TLS server that announces a 64-byte record and sends it a byte every 0.1 s."""
    conn.recv(65536)
    conn.sendall(b"\x16\x03\x03\x00\x40")
    drip(conn, until, b"\x00")


# (the peer's part, the deadline in seconds, whether the peer is a proxy)
SLOW_PARTS = {
    "proxy-drips-its-connect-answer": (_dripped_connect_answer, 1, True),
    "handshake-never-comes-after-a-late-tunnel": (_late_tunnel_then_no_handshake, 2, True),
    "server-drips-its-handshake": (_dripped_handshake, 1, False),
}


@pytest.mark.parametrize("answer, deadline, proxy", SLOW_PARTS.values(), ids=SLOW_PARTS.keys())
def test_connecting_keeps_to_the_one_deadline(market, central, home, monkeypatch, caplog, answer,
                                              deadline, proxy):
    monkeypatch.setattr(sf, "_DOWNLOAD_TIMEOUT_SECONDS", deadline)
    monkeypatch.setattr(roster, "_SYNC_TIMEOUT_SECONDS", deadline)
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    # The peer gives up well after the deadline, so that a client that outlasts it still ends.
    peer = SlowPeer(answer, lasting=deadline + 4)
    try:
        if proxy:
            for name in ("no_proxy", "NO_PROXY"):
                monkeypatch.delenv(name, raising=False)
            monkeypatch.setenv("https_proxy", f"http://127.0.0.1:{peer.port}")
            address = "https://127.0.0.1:9"  # reached only through the proxy
        else:
            address = f"https://127.0.0.1:{peer.port}"
        market.publish("alice", "weekly", 7, b"")
        market.download_urls["7"] = address + "/SKILL.md"

        began = time.monotonic()
        result = sf.install_remote_skill("alice@weekly")
        installing = time.monotonic() - began
        began = time.monotonic()
        roster._do_sync(address + "/v1/mcp/sync-tools", [ITEM])
        syncing = time.monotonic() - began
    finally:
        peer.close()

    assert installing < deadline + 1 and syncing < deadline + 1, (installing, syncing)
    assert result["success"] is False and "timed out" in result["error"]["message"]
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    assert record.levelname == "WARNING" and "timed out" in record.getMessage()
    assert not (central / "weekly").exists()


@pytest.mark.parametrize("scheme", ["http", "https"])
def test_only_an_https_address_makes_a_tls_context(tmp_path, monkeypatch, certificate, caplog, scheme):
    """Loading the system's certificates for an address that needs none costs time, and a thread
    still loading them when the process ends has been seen to crash it."""
    made = []
    make = http.client._create_https_context
    monkeypatch.setattr(http.client, "_create_https_context", lambda *a: made.append(a) or make(*a))
    cert, context = certificate
    monkeypatch.setenv("SSL_CERT_FILE", str(cert))
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    server = RawServer(context if scheme == "https" else None)
    try:
        answer = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"
        sf._download_skill_file(server.serve("/SKILL.md", answer), tmp_path / "SKILL.md")
        roster._do_sync(server.serve("/v1/mcp/sync-tools", answer), [ITEM])
    finally:
        server.close()
    assert (tmp_path / "SKILL.md").read_bytes() == b"{}"
    assert [r.levelname for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"] == ["INFO"]
    assert len(made) == (2 if scheme == "https" else 0)
