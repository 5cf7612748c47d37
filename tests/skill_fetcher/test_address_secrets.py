"""The secrets an address carries (its user-info, a signed query) reach no
failure payload, error message or log record, neither the installer's nor
the roster sync's: an address that does not parse is reported with our own
text, never the parser's, and an installer failure names its address without
its user-info."""

import base64
import json
import logging
import sys
from pathlib import Path

import pytest

import vexlor.mcp.mcp_roster as mcp_roster
from vexlor.skills.domain.exceptions import SkillRemoteError
from vexlor.skills.marketplace import skill_fetcher as sf

# The tests run with --import-mode=importlib: the server beside this file is imported from its folder.
sys.path.insert(0, str(Path(__file__).resolve().parent))
from raw_http_server import RawServer  # noqa: E402

UNPARSED = "下载地址无效"
USERINFO = "下载地址不能包含用户名或密码"
SYNC_UNPARSED = "MCP 工具清单同步异常: the sync address cannot be parsed"

# (address, the installer's message, the address it names, the secrets, the
# sync's log line or None where the sync would look the host name up).
# "{host}" is the marketplace's "127.0.0.1:<port>".
ADDRESSES = [
    # urllib takes the user-info for part of the host: "nonnumeric port: 'PASS@...'"
    ("http://user:PASS@127.0.0.1/files/7.bin", USERINFO, "http://127.0.0.1/files/7.bin",
     ("PASS", "user"), SYNC_UNPARSED),
    # With a port, the lookup of "user:PASS@127.0.0.1" would carry the password.
    ("http://user:PASS@{host}/files/7.bin", USERINFO, "http://{host}/files/7.bin",
     ("PASS", "user"), None),
    ("http://user:P%40SS@{host}/files/7.bin", USERINFO, "http://{host}/files/7.bin",
     ("P%40SS", "P@SS", "user"), None),
    # A raw "/", "?" or "#" in the password: "nonnumeric port: 'S3CRET'"
    ("http://bob:S3CRET/PW@127.0.0.1/x", UNPARSED, "http://127.0.0.1/x",
     ("S3CRET", "PW", "bob"), SYNC_UNPARSED),
    ("http://bob:S3CRET?PW@127.0.0.1/x", UNPARSED, "http://127.0.0.1/x",
     ("S3CRET", "PW", "bob"), SYNC_UNPARSED),
    ("http://bob:S3CRET#PW@127.0.0.1/x", UNPARSED, "http://127.0.0.1/x",
     ("S3CRET", "PW", "bob"), SYNC_UNPARSED),
    # No scheme: urllib takes the user name for one, "unknown url type: bob";
    # without a colon, "unknown url type: '127.0.0.1/x?X-Sig=...'"
    ("bob:S3CRET@127.0.0.1/x", USERINFO, "127.0.0.1/x", ("S3CRET", "bob"),
     "MCP 工具清单同步异常: the sync address is not an http or https address"),
    ("127.0.0.1/x?X-Sig=SIGNED", UNPARSED, "127.0.0.1/x?X-Sig=SIGNED", ("SIGNED",),
     "MCP 工具清单同步异常: the sync address is not an http or https address"),
    # A blank: "URL can't contain control characters. '/files/7 .bin?X-Sig=...'"
    ("http://{host}/files/7 .bin?X-Sig=SIGNED", UNPARSED, "http://{host}/files/7 .bin?X-Sig=SIGNED",
     ("SIGNED",), SYNC_UNPARSED),
]
IDS = ["user-info-no-port", "user-info-and-port", "encoded-user-info", "slash-in-password",
       "question-mark-in-password", "hash-in-password", "no-scheme", "no-scheme-nor-colon",
       "blank-before-signed-query"]


def _without(text, endpoint):
    """What a secret must not appear in: all but the address named as such."""
    return text.replace(endpoint, "<endpoint>")


@pytest.mark.parametrize("address, message, endpoint, secrets, logged", ADDRESSES, ids=IDS)
@pytest.mark.parametrize("surface", ["install", "download", "sync"])
def test_secrets_of_an_address_stay_out_of_failures(market, central, home, tmp_path, caplog,
                                                    surface, address, message, endpoint, secrets,
                                                    logged):
    host = market.base.removeprefix("http://")
    address, endpoint = (text.replace("{host}", host) for text in (address, endpoint))
    if surface == "install":
        market.publish("alice", "weekly", 7, b"# w")
        market.download_urls["7"] = address
        result = sf.install_remote_skill("alice@weekly")
        assert result["error"] == {"type": "SkillRemoteError", "message": message,
                                   "endpoint": endpoint}
        shown = _without(json.dumps(result, ensure_ascii=False), endpoint)
        # Nothing was downloaded.
        assert market.paths() == ["/v1/skills/alice/weekly", "/v1/skills/7/download-url"]
    elif surface == "download":
        with pytest.raises(SkillRemoteError) as caught:
            sf._download_skill_file(address, tmp_path / "SKILL.md")
        error = caught.value
        assert (str(error), error.endpoint, error.status_code) == (message, endpoint, None)
        # The parser's own error is not chained to ours.
        assert error.__cause__ is None and error.__context__ is None
        shown = str(error)
        assert market.paths() == []
    else:
        if logged is None:
            pytest.skip("the sync would look the host name up")
        caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
        mcp_roster._do_sync(address, [mcp_roster._build_catalog_item("t", "query", "规划")])
        (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
        shown = record.getMessage()
        assert shown == logged
    assert not any(secret in shown for secret in secrets)


PROXY_CREDENTIALS = "Basic " + base64.b64encode(b"user:secret").decode()


@pytest.mark.parametrize("operation", ["install", "download"])
def test_proxy_credentials_reach_only_the_proxy(market, central, home, tmp_path, monkeypatch, operation):
    """A download through a proxy that needs credentials, redirected once to a server reached
    directly (no_proxy) and once to one behind the proxy again."""
    proxy = RawServer()
    try:
        monkeypatch.setenv("http_proxy", f"http://user:secret@127.0.0.1:{proxy.port}")
        monkeypatch.setenv("no_proxy", "127.0.0.1")
        direct = market.publish("alice", "weekly", 7, b"# weekly\n")
        redirect = b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n"
        proxy.serve("http://skills.example/direct", redirect % direct.encode())
        proxy.serve("http://skills.example/proxied", redirect % b"http://mirror.example/7.bin")
        proxy.serve("http://mirror.example/7.bin", b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n# mirror\n")
        for start, body in (("http://skills.example/direct", b"# weekly\n"),
                            ("http://skills.example/proxied", b"# mirror\n")):
            if operation == "install":
                market.download_urls["7"] = start
                assert sf.install_remote_skill("alice@weekly", force=True)["success"] is True
                assert (central / "weekly" / "SKILL.md").read_bytes() == body
            else:
                sf._download_skill_file(start, tmp_path / "SKILL.md")
                assert (tmp_path / "SKILL.md").read_bytes() == body
        # The server reached directly saw no credentials; the proxy saw them on every request.
        assert "Proxy-Authorization" not in market.headers["/files/7.bin"]
        assert [path for path, _ in proxy.requests] == [
            "http://skills.example/direct", "http://skills.example/proxied", "http://mirror.example/7.bin"]
        assert all(
            {name.lower(): value for name, value in fields.items()}.get("proxy-authorization") == PROXY_CREDENTIALS
            for _, fields in proxy.requests)
    finally:
        proxy.close()
