"""The secrets an address carries (its user-info, a signed query) reach no
failure payload, error message or log record, neither the installer's nor
the roster sync's: an address that does not parse is reported with our own
text, never the parser's, and an installer failure names its address without
its user-info. No proxy setting reaches them either: one the host cannot use
is refused with our own text. A server's bad status line is quoted cut."""

import base64
import http.client
import json
import logging
import sys
import urllib.request
from pathlib import Path

import pytest

import vexlor.mcp.mcp_roster as mcp_roster
from vexlor.skills.domain.exceptions import SkillRemoteError
from vexlor.skills.marketplace import client as market_client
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


PROXY_SECRET = "Zq9SECRET"
BAD_PROXY = "代理设置无效"

# Proxy settings the host cannot use, with the class of the refusal the installer raises for each:
# the host's own for a setting it cannot read, and a download's for an address it cannot parse.
BAD_PROXIES = {
    # urllib: "proxy URL with no authority: 'http:/user:Zq9SECRET@127.0.0.1:3128'"
    "one-slash": ("http:/user:Zq9SECRET@127.0.0.1:3128", "ValueError"),
    # An environment's undecodable byte: a UnicodeEncodeError that holds "user:Zq9SECRET\udcff"
    "undecodable-credentials": ("http://user:Zq9SECRET\udcff@127.0.0.1:3128", "ValueError"),
    # http.client: "nonnumeric port: '1 x'"
    "port-with-a-blank": ("http://user:Zq9SECRET@127.0.0.1:1 x", "SkillRemoteError"),
    # No host: the password is read as the port, "nonnumeric port: 'Zq9SECRET'"
    "no-host": ("http://user:Zq9SECRET", "SkillRemoteError"),
}


def _proxied(monkeypatch, scheme, setting):
    """Requests for `scheme` addresses go to the proxy `setting`; the marketplace's own (plain
    http on 127.0.0.1) are left alone."""
    for name in ("no_proxy", "NO_PROXY"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("no_proxy", "127.0.0.1")
    monkeypatch.setenv(f"{scheme}_proxy", setting)


def _shown(surface, market, tmp_path, caplog, address, expected):
    """What a failing exchange through the proxy shows on one surface, checked against `expected`
    (the installer's error record, or the sync's log line)."""
    if surface == "install":
        market.publish("alice", "weekly", 7, b"# w")
        market.download_urls["7"] = address
        result = sf.install_remote_skill("alice@weekly")
        assert result["error"] == expected
        return json.dumps(result, ensure_ascii=False)
    if surface == "download":
        with pytest.raises(Exception) as caught:
            sf._download_skill_file(address, tmp_path / "SKILL.md")
        error = caught.value
        record = {"type": type(error).__name__, "message": str(error)}
        if isinstance(error, SkillRemoteError):
            record.update({k: v for k, v in (("endpoint", error.endpoint), ("status_code", error.status_code))
                           if v is not None})
        assert record == expected
        assert not (tmp_path / "SKILL.md").exists()
        if str(error) == BAD_PROXY:
            # Nothing of the host's error is kept with ours.
            assert error.__cause__ is None and error.__context__ is None
        return repr((error.args, vars(error)))
    caplog.set_level(logging.INFO, logger="vexlor.mcp.mcp_roster")
    mcp_roster._do_sync(address, [mcp_roster._build_catalog_item("t", "query", "规划")])
    (record,) = [r for r in caplog.records if r.name == "vexlor.mcp.mcp_roster"]
    assert record.getMessage() == expected
    return record.getMessage()


@pytest.mark.parametrize("setting, kind", BAD_PROXIES.values(), ids=BAD_PROXIES.keys())
@pytest.mark.parametrize("scheme", ["http", "https"])
@pytest.mark.parametrize("surface", ["install", "download", "sync"])
def test_a_proxy_setting_the_host_cannot_use_is_refused_unquoted(market, central, home, tmp_path, caplog,
                                                                 monkeypatch, surface, scheme, setting, kind):
    _proxied(monkeypatch, scheme, setting)
    address = f"{scheme}://skills.example/7.bin"
    if surface == "sync":
        expected = "MCP 工具清单同步异常: the proxy setting is invalid"
    else:
        expected = {"type": kind, "message": BAD_PROXY}
        if kind == "SkillRemoteError":
            expected["endpoint"] = address
    shown = _shown(surface, market, tmp_path, caplog, address, expected)
    assert PROXY_SECRET not in shown and "user:" not in shown and "3128" not in shown


@pytest.mark.parametrize("scheme", ["http", "https"])
@pytest.mark.parametrize("surface", ["install", "download", "sync"])
def test_a_proxy_asking_for_credentials_is_reported_as_its_refusal(market, central, home, tmp_path, caplog,
                                                                   monkeypatch, surface, scheme):
    """An http request goes to the proxy whole, and its 407 is the answer; an https one asks the
    proxy for a tunnel, which it refuses."""
    proxy = RawServer()
    try:
        _proxied(monkeypatch, scheme, f"http://user:{PROXY_SECRET}@127.0.0.1:{proxy.port}")
        refusal = b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"
        for path in ("http://skills.example/7.bin", "http://skills.example/sync", "skills.example:443"):
            proxy.serve(path, refusal)
        address = f"{scheme}://skills.example/" + ("sync" if surface == "sync" else "7.bin")
        tunnel = "<urlopen error Tunnel connection failed: 407 Proxy Authentication Required>"
        if surface == "sync":
            expected = ("MCP 工具清单同步失败：HTTP 407" if scheme == "http"
                        else f"MCP 工具清单同步异常: {tunnel}")
        elif scheme == "http" and surface == "install":
            expected = {"type": "HTTPError", "message": "HTTP Error 407: Proxy Authentication Required"}
        elif scheme == "http":
            expected = {"type": "SkillRemoteError", "message": "下载技能文件失败，HTTP 407",
                        "endpoint": address, "status_code": 407}
        else:
            expected = {"type": "URLError", "message": tunnel}
        shown = _shown(surface, market, tmp_path, caplog, address, expected)
    finally:
        proxy.close()
    # The proxy saw the credentials; nothing shown names the proxy.
    assert proxy.requests and all(
        {name.lower(): value for name, value in fields.items()}.get("proxy-authorization")
        == "Basic " + base64.b64encode(f"user:{PROXY_SECRET}".encode()).decode()
        for _, fields in proxy.requests)
    assert PROXY_SECRET not in shown and f"127.0.0.1:{proxy.port}" not in shown


@pytest.mark.parametrize("setting", [setting for setting, _ in BAD_PROXIES.values()], ids=BAD_PROXIES.keys())
def test_a_proxy_setting_covering_the_marketplace_is_refused_unquoted(market, central, home, monkeypatch, setting):
    """The marketplace's own requests go to the proxy too: its refusal names no proxy either."""
    for name in ("no_proxy", "NO_PROXY"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("http_proxy", setting)
    market.publish("alice", "weekly", 7, b"# w")
    result = sf.install_remote_skill("alice@weekly")
    shown = json.dumps(result, ensure_ascii=False)
    assert result["error"]["message"] == BAD_PROXY
    assert PROXY_SECRET not in shown and "user:" not in shown and "3128" not in shown


def test_the_marketplace_reads_the_proxy_settings_of_each_request(market, central, home, monkeypatch):
    """A proxy set for one request is not kept for the next, as urllib's shared opener would keep
    the settings of the process's first request."""
    monkeypatch.setattr(urllib.request, "_opener", None)  # as in a process that made no request yet
    for name in ("no_proxy", "NO_PROXY"):
        monkeypatch.delenv(name, raising=False)
    market.publish("alice", "weekly", 7, b"# w")
    monkeypatch.setenv("http_proxy", "http://127.0.0.1:9")  # nothing listens there
    through_the_proxy = sf.install_remote_skill("alice@weekly")
    monkeypatch.delenv("http_proxy")
    direct = sf.install_remote_skill("alice@weekly")
    assert through_the_proxy["success"] is False and direct["success"] is True, (through_the_proxy, direct)


MARKET_SECRET = "Hunter2Secret"
MARKET_USERINFO = "技能市场地址不能包含用户名或密码"

# Marketplace addresses that hold user information, with the refusal's message and the address it
# names ("{host}" is the marketplace's "127.0.0.1:<port>"); an address that cannot be parsed is
# named by none.
MARKET_ADDRESSES = {
    # urllib: "nonnumeric port: 'Hunter2Secret@127.0.0.1'"
    "no-port": ("http://alice:Hunter2Secret@127.0.0.1", MARKET_USERINFO, "http://127.0.0.1"),
    # The name service would be asked for "alice:Hunter2Secret@127.0.0.1".
    "port": ("http://alice:Hunter2Secret@{host}", MARKET_USERINFO, "http://{host}"),
    "encoded": ("http://alice:Hunter2%40Secret@{host}/api", MARKET_USERINFO, "http://{host}/api"),
    "token-as-user": ("http://Hunter2Secret@{host}", MARKET_USERINFO, "http://{host}"),
    # A raw "/" in the password ends the host: "nonnumeric port: 'Hunter2'"
    "slash-in-password": ("http://alice:Hunter2/Secret@{host}", "技能市场地址无效", None),
}


@pytest.mark.parametrize("address, message, named", MARKET_ADDRESSES.values(), ids=MARKET_ADDRESSES.keys())
def test_the_marketplace_client_refuses_an_address_with_user_info_unquoted(market, central, home, monkeypatch,
                                                                          address, message, named):
    host = market.base.removeprefix("http://")
    address = address.replace("{host}", host)
    monkeypatch.setattr(market_client, "MARKETPLACE_BASE_URL", address)
    market.publish("alice", "weekly", 7, b"# w")
    with pytest.raises(SkillRemoteError) as caught:
        market_client.MarketplaceClient().get_by_identifier("alice", "weekly")
    error = caught.value
    expected = {"type": "SkillRemoteError", "message": message}
    if named:
        expected["endpoint"] = named.replace("{host}", host) + "/v1/skills/alice/weekly"
    assert error.__cause__ is None and error.__context__ is None
    assert sf.install_remote_skill("alice@weekly")["error"] == expected
    assert not any(secret in repr((error.args, vars(error))) for secret in ("Hunter2", "alice:"))
    assert market.requests == []


def _relaying_client(step, error, download_url):
    """A marketplace client that relays an error of its own address as it came, at `step`."""

    class Relaying:
        def get_by_identifier(self, username, skill_name, *, share_code=None):
            if step == "metadata":
                raise error
            return {"id": 7, "latest_version": "2.0.0"}

        def get_download_url(self, skill_id, version=None, *, share_code=None):
            if step == "download-url":
                raise error
            return download_url

        def record_install(self, skill_id, payload):
            if step == "report":
                raise error

    return Relaying


RELAYED = {
    "invalid-address": (http.client.InvalidURL("nonnumeric port: 'Hunter2Secret@127.0.0.1'"),
                        {"type": "InvalidURL", "message": "技能市场地址无效"}),
    "address-named": (
        SkillRemoteError("无法连接技能市场: [Errno -2] Name or service not known",
                         endpoint="http://alice:Hunter2Secret@127.0.0.1:9/v1/skills/alice/weekly"),
        {"type": "SkillRemoteError", "message": "无法连接技能市场: [Errno -2] Name or service not known",
         "endpoint": "http://127.0.0.1:9/v1/skills/alice/weekly"}),
    "address-quoted": (
        SkillRemoteError("请求失败: http://alice:Hunter2%40Secret@127.0.0.1:9/v1/skills/7/download-url",
                         endpoint="http://alice:Hunter2%40Secret@127.0.0.1:9/v1/skills/7/download-url",
                         status_code=502),
        {"type": "SkillRemoteError", "message": "请求失败: http://***@127.0.0.1:9/v1/skills/7/download-url",
         "endpoint": "http://127.0.0.1:9/v1/skills/7/download-url", "status_code": 502}),
}


@pytest.mark.parametrize("error, expected", RELAYED.values(), ids=RELAYED.keys())
@pytest.mark.parametrize("step", ["metadata", "download-url", "report"])
def test_no_failure_of_the_installer_shows_the_user_info_of_an_address(market, central, home, caplog,
                                                                       monkeypatch, step, error, expected):
    """Whatever a host's marketplace client relays, the payload and the log show no user
    information of the address it was given: its own words for an address that cannot be parsed,
    the address named without it, and the address in a text masked."""
    url = market.publish("alice", "weekly", 7, b"# w")
    monkeypatch.setattr(sf, "MarketplaceClient", _relaying_client(step, error, url))
    with caplog.at_level(logging.DEBUG, logger="vexlor.skills.marketplace.skill_fetcher"):
        result = sf.install_remote_skill("alice@weekly")
    logged = [r.getMessage() for r in caplog.records if r.name == "vexlor.skills.marketplace.skill_fetcher"]
    if step == "report":
        assert result["success"] is True
        assert logged == ["安装回调失败（忽略）: " + expected["message"]]
    else:
        assert result["error"] == expected
        assert logged == []
    assert not any(secret in json.dumps(result) + "".join(logged) for secret in ("Hunter2", "alice:"))


# A status line of 60,000 characters that is none, a terminal's escape in it.
BAD_STATUS_LINE = b"HTTP/1.1 2OO \x1b[2J" + b"A" * 60000 + b"\r\nContent-Length: 0\r\n\r\n"


@pytest.mark.parametrize("answering", ["marketplace", "download"])
def test_a_bad_status_line_is_quoted_cut_and_escaped(market, central, home, monkeypatch, answering):
    server = RawServer()
    try:
        if answering == "marketplace":
            server.serve("/v1/skills/alice/weekly", BAD_STATUS_LINE)
            monkeypatch.setattr(market_client, "MARKETPLACE_BASE_URL", server.base)
        else:
            market.publish("alice", "weekly", 7, b"# w")
            market.download_urls["7"] = server.serve("/7.bin", BAD_STATUS_LINE)
        result = sf.install_remote_skill("alice@weekly")
    finally:
        server.close()
    # At most 400 characters of it, as the roster logs a value, then "...".
    shown = "HTTP/1.1 2OO \\x1b[2J"
    assert result["error"] == {"type": "BadStatusLine", "message": shown + "A" * (400 - len(shown)) + "..."}
