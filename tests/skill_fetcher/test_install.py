import logging
import platform

import pytest

from vexlor import config
from vexlor.skills.marketplace import client as market_client
from vexlor.skills.marketplace import skill_fetcher as sf
from vexlor.skills.marketplace.usage_reporter import _get_client_id


@pytest.fixture
def calls(monkeypatch):
    """The marketplace client's calls, as the installer made them."""
    log = []

    class Recording(market_client.MarketplaceClient):
        def get_by_identifier(self, username, skill_name, **kw):
            log.append(("get_by_identifier", (username, skill_name), kw))
            return super().get_by_identifier(username, skill_name, **kw)

        def get_download_url(self, skill_id, version=None, **kw):
            log.append(("get_download_url", (skill_id, version), kw))
            return super().get_download_url(skill_id, version, **kw)

        def record_install(self, skill_id, payload):
            log.append(("record_install", (skill_id, payload), {}))
            return super().record_install(skill_id, payload)

    monkeypatch.setattr(sf, "MarketplaceClient", Recording)
    return log


def test_isolated_install_end_to_end(market, central, home, scratch, make_zip, calls):
    market.publish("alice", "weekly", 7, make_zip(("SKILL.md", b"# weekly"), ("ref/a.md", b"a")))
    result = sf.install_remote_skill("alice@weekly", skills_dir="~/agents/skills",
                                     runtime="codex", share_code="S1")
    folder = central / "weekly"
    link = home / "agents" / "skills" / "weekly"
    assert result == {
        "success": True,
        "command": "skills install alice@weekly",
        "data": {
            "identifier": "alice@weekly",
            "skill_name": "weekly",
            "version": "2.0.0",
            "replaced": False,
            "central_dir": str(folder),
            "skills_dir": str(home / "agents" / "skills"),
            "installs": [{"runtime": "custom", "path": str(link), "target": str(folder),
                          "status": "linked"}],
        },
        "error": None,
    }
    assert list(result) == ["success", "command", "data", "error"]
    assert list(result["data"]) == ["identifier", "skill_name", "version", "replaced",
                                    "central_dir", "skills_dir", "installs"]
    assert (link / "ref" / "a.md").read_bytes() == b"a"
    assert (folder / "data" / "VERSION.json").read_text("utf-8") == \
        '{"version": "2.0.0", "name": "weekly"}'
    # The isolated install leaves the user's own tool folders alone.
    assert not (home / ".codex").exists()
    assert list(scratch.iterdir()) == []
    # share code with every marketplace request; no version was asked for.
    assert [(name, args[:2] if name != "record_install" else args[0], kw)
            for name, args, kw in calls] == [
        ("get_by_identifier", ("alice", "weekly"), {"share_code": "S1"}),
        ("get_download_url", (7, None), {"share_code": "S1"}),
        ("record_install", 7, {}),
    ]
    report = market.installs[0][1]
    assert market.installs[0][0] == "7"
    assert list(report.items()) == [
        ("version", "2.0.0"), ("runtime", "codex"), ("platform", platform.system().lower()),
        ("cli_version", config.__version__), ("client_id", _get_client_id()), ("share_code", "S1")]


@pytest.mark.parametrize("skills_dir", [None, ""])
def test_normal_install_links_detected_tools(market, central, home, make_zip, skills_dir):
    (home / ".claude").mkdir()
    market.publish("alice", "weekly", 7, b"# weekly")
    result = sf.install_remote_skill("alice@weekly", skills_dir=skills_dir)
    link = home / ".claude" / "skills" / "weekly"
    assert result["data"]["skills_dir"] is None
    assert result["data"]["installs"] == [{"runtime": "claude", "path": str(link),
                                           "target": str(central / "weekly"), "status": "linked"}]
    assert (link / "SKILL.md").read_bytes() == b"# weekly"
    assert market.installs[0][1]["runtime"] == "claude"
    assert "share_code" not in market.installs[0][1]


def test_no_tool_found_gives_empty_installs(market, central, home):
    market.publish("alice", "weekly", 7, b"# weekly")
    result = sf.install_remote_skill("alice@weekly", runtime="")
    assert result["success"] is True
    assert result["data"]["installs"] == []
    assert market.installs[0][1]["runtime"] == "claude"


@pytest.mark.parametrize("version, meta, target, asked", [
    ("", {"latest_version": "2.0.0"}, "2.0.0", None),
    (None, {"latest_version": "2.0.0"}, "2.0.0", None),
    ("1.5.0", {"latest_version": "2.0.0"}, "1.5.0", "1.5.0"),
    (None, {}, "1.0.0", None),
    ("1.5.0", {"latest_version": None}, "1.5.0", "1.5.0"),
])
def test_target_version(market, central, home, calls, version, meta, target, asked):
    market.skills[("alice", "weekly")] = {"id": "s-1", **meta}
    market.download_urls["s-1"] = market.serve("/files/w", b"# w")
    result = sf.install_remote_skill("alice@weekly", version, share_code="")
    assert result["data"]["version"] == target
    assert calls[1] == ("get_download_url", ("s-1", asked), {"share_code": ""})
    assert calls[0][2] == {"share_code": ""}
    assert (central / "weekly" / "data" / "VERSION.json").read_text("utf-8") == \
        f'{{"version": "{target}", "name": "weekly"}}'


def test_missing_id_is_passed_on_as_none(market, central, home, calls):
    market.skills[("alice", "weekly")] = {"latest_version": "2.0.0"}
    market.download_urls["None"] = market.serve("/files/w", b"# w")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert calls[1][1] == (None, None)
    assert calls[2][1][0] is None


@pytest.mark.parametrize("latest", [None, 2, ["2.0.0"]])
def test_unusable_latest_version_fails_before_touching_anything(market, central, home, tree,
                                                                latest):
    sf._build_skill_dir("weekly", b"# installed", "1.0.0")
    before = tree(central)
    market.publish("alice", "weekly", 7, b"# new", latest=latest)
    result = sf.install_remote_skill("alice@weekly")
    assert result == {"success": False, "command": "skills install alice@weekly", "data": None,
                      "error": {"type": "SkillRemoteError", "message": "服务端返回的版本号无效"}}
    assert tree(central) == before
    assert not any(path.startswith("/files/") for path in market.paths())


def _no_download_url(market):
    market.publish("alice", "weekly", 7, b"# w")
    market.download_urls["7"] = ""


def _download_status(status, **headers):
    def setup(market):
        market.publish("alice", "weekly", 7, b"")
        market.serve("/files/7.bin", b"error page", status, **headers)
    return setup


def _redirect_loop(market):
    market.publish("alice", "weekly", 7, b"")
    market.serve("/files/7.bin", b"", 302, Location="/files/7.bin")


@pytest.mark.parametrize("setup, error", [
    (lambda market: None, {"type": "SkillRemoteError", "message": "技能市场请求失败，HTTP 404"}),
    (_no_download_url, {"type": "SkillRemoteError", "message": "服务端未返回下载地址"}),
    (_download_status(404), {"type": "HTTPError", "message": "HTTP Error 404: Not Found"}),
    (_download_status(500), {"type": "HTTPError",
                             "message": "HTTP Error 500: Internal Server Error"}),
    (_redirect_loop, {"type": "HTTPError"}),
], ids=["unknown-skill", "no-download-url", "download-404", "download-500", "redirect-loop"])
def test_remote_failures_end_with_a_failure_payload(market, central, home, tree, setup, error):
    sf._build_skill_dir("weekly", b"# installed", "0.9.0")
    before = tree(central)
    setup(market)
    result = sf.install_remote_skill("alice@weekly", force=True)
    assert (result["success"], result["command"], result["data"]) == \
        (False, "skills install alice@weekly", None)
    assert {key: result["error"][key] for key in error} == error
    assert list(result["error"])[:2] == ["type", "message"]
    assert tree(central) == before
    assert market.installs == []


def test_no_download_is_made_without_a_url(market, central, home):
    _no_download_url(market)
    sf.install_remote_skill("alice@weekly")
    assert market.paths() == ["/v1/skills/alice/weekly", "/v1/skills/7/download-url"]


# (status, body, whether it installs); a refused answer fails naming its status.
SUCCESS_ANSWERS = [
    (200, b"# whole", True),
    (201, b"# whole", True),
    (203, b"# whole", True),
    (299, b"# whole", True),
    (202, b"", False),
    (204, b"", False),
    (206, b"# the first 40 bytes of a markdown skill", False),
]


@pytest.mark.parametrize("status, body, installs", SUCCESS_ANSWERS)
@pytest.mark.parametrize("installed", [False, True], ids=["first-install", "reinstall"])
def test_2xx_answers(market, central, home, tree, status, body, installs, installed):
    """A 206 holds a part of the package and an empty answer none: both fail,
    leaving an installed skill as it was. Every other 2xx carries it whole."""
    if installed:
        sf._build_skill_dir("weekly", b"# installed", "1.0.0")
    before = tree(central) if central.exists() else None
    market.publish("alice", "weekly", 7, b"")
    url = market.serve("/files/7.bin", body, status)
    result = sf.install_remote_skill("alice@weekly", force=True)
    if installs:
        assert result["success"] is True, result["error"]
        assert (central / "weekly" / "SKILL.md").read_bytes() == body
        assert len(market.installs) == 1
        return
    assert result == {"success": False, "command": "skills install alice@weekly", "data": None,
                      "error": {"type": "SkillRemoteError", "message": f"下载技能文件失败，HTTP {status}",
                                "endpoint": url, "status_code": status}}
    assert (tree(central) if central.exists() else None) == before
    assert market.installs == []


@pytest.mark.parametrize("identifier, message", [
    ("alice", "无效的 Skill 标识符: 'alice'，应为 username@skill_name 格式"),
    ("alice@..", "标识符格式错误: 'alice@..'"),
    ("alice@a/b", "标识符格式错误: 'alice@a/b'"),
    # Names that no folder can take: refused before anything is downloaded.
    ("alice@" + "a" * 300, f"标识符格式错误: 'alice@{'a' * 300}'"),
    ("alice@" + "周" * 100, f"标识符格式错误: 'alice@{'周' * 100}'"),
], ids=["no-at-sign", "dot-dot", "slash", "300-ascii-bytes", "100-cjk-characters"])
def test_malformed_identifier_makes_no_request(market, central, home, calls, identifier, message):
    result = sf.install_remote_skill(identifier)
    assert result == {"success": False, "command": "skills install " + identifier, "data": None,
                      "error": {"type": "ValueError", "message": message}}
    assert calls == [] and market.requests == []
    assert not central.exists()


@pytest.mark.parametrize("name", ["a" * 255, "周" * 85], ids=["255-ascii-bytes", "85-cjk-characters"])
def test_a_skill_name_of_255_bytes_installs(market, central, home, entries, name):
    market.publish("alice", name, 7, b"# long")
    result = sf.install_remote_skill(f"alice@{name}")
    assert result["success"] is True, result["error"]
    assert (central / name / "SKILL.md").read_bytes() == b"# long"
    assert entries(central) == [name]


def test_failed_install_report_is_only_logged(market, central, home, caplog):
    market.publish("alice", "weekly", 7, b"# w")
    market.install_status = 500
    with caplog.at_level(logging.DEBUG, logger="vexlor.skills.marketplace.skill_fetcher"):
        result = sf.install_remote_skill("alice@weekly")
    assert result["success"] is True
    records = [r for r in caplog.records if r.name == "vexlor.skills.marketplace.skill_fetcher"]
    assert [(r.levelno, r.getMessage()) for r in records] == [
        (logging.DEBUG, "安装回调失败（忽略）: 技能市场请求失败，HTTP 500")]


def test_an_install_report_failing_with_an_error_without_text_is_logged_by_its_type(market, central, home,
                                                                                   caplog, monkeypatch):
    class Unprintable(Exception):
        def __str__(self):
            raise RuntimeError("no text")

    def record_install(self, skill_id, payload):
        raise Unprintable

    monkeypatch.setattr(sf.MarketplaceClient, "record_install", record_install)
    market.publish("alice", "weekly", 7, b"# w")
    with caplog.at_level(logging.DEBUG, logger="vexlor.skills.marketplace.skill_fetcher"):
        assert sf.install_remote_skill("alice@weekly")["success"] is True
    records = [r for r in caplog.records if r.name == "vexlor.skills.marketplace.skill_fetcher"]
    assert [r.getMessage() for r in records] == ["安装回调失败（忽略）: Unprintable"]


def test_manager_failure_ends_with_a_payload_and_removes_the_copy(market, central, home, scratch):
    market.publish("alice", "weekly", 7, b"# w")
    result = sf.install_remote_skill("alice@weekly", runtime="no-such-tool")
    assert result["success"] is False
    assert result["error"] == {"type": "ValueError", "message": "不支持的运行时: no-such-tool"}
    assert list(scratch.iterdir()) == []
    assert market.installs == []


def test_interrupts_pass_through(market, central, home, monkeypatch):
    def interrupted(self, *args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(market_client.MarketplaceClient, "get_by_identifier", interrupted)
    with pytest.raises(KeyboardInterrupt):
        sf.install_remote_skill("alice@weekly")


def test_manager_gets_a_copy_with_links_kept_as_links(market, central, home, tmp_path,
                                                      scratch, monkeypatch):
    import vexlor.skills.services.manager as manager

    seen = {}

    class Spy(manager.SkillsManager):
        def _install_central(self, skill_name, **kw):
            template = kw["template_dir"]
            seen.update(kw, skill_name=skill_name, link=(template / "shared").is_symlink(),
                        work=template.parent.parent)
            return super()._install_central(skill_name, **kw)

    monkeypatch.setattr(manager, "SkillsManager", Spy)
    shared = tmp_path / "shared"
    shared.mkdir()
    folder = sf._build_skill_dir("weekly", b"# w", "2.0.0")
    (folder / "shared").symlink_to(shared, target_is_directory=True)
    market.publish("alice", "weekly", 7, b"# w")
    assert sf.install_remote_skill("alice@weekly")["data"]["replaced"] is False
    assert seen["skill_name"] == "weekly" and seen["template_dir"].name == "weekly"
    # The copy is made in a hidden work folder of the central skill directory,
    # gone once the install is over.
    assert seen["link"] and seen["work"].parent == central and seen["work"].name.startswith(".")
    assert not seen["work"].exists()
    assert (seen["link_targets"], seen["cwd"], seen["runtime"], seen["force"]) == \
        (None, home, None, False)
    assert list(scratch.iterdir()) == []


def test_a_central_directory_that_cannot_be_made_ends_with_a_payload(market, home, tmp_path,
                                                                    monkeypatch):
    from vexlor.skills import packaging

    (tmp_path / "file").write_text("not a folder")
    monkeypatch.setattr(packaging, "CENTRAL_SKILLS_DIR", tmp_path / "file" / "skills")
    market.publish("alice", "weekly", 7, b"# w")
    result = sf.install_remote_skill("alice@weekly")
    assert (result["success"], result["data"]) == (False, None)
    assert result["error"]["type"] in {"NotADirectoryError", "FileExistsError"}
    assert market.installs == []
