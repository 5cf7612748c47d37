"""What happens to an already installed skill when it is installed again."""

import json
import os
import shutil

import pytest

from vexlor.skills.marketplace import skill_fetcher as sf
from vexlor.skills.services.manager import SkillsManager as HostManager


@pytest.fixture
def installed(central):
    """Version 1.0.0 of alice@weekly, with a file the new package lacks."""
    folder = sf._build_skill_dir("weekly", b"# old", "1.0.0")
    (folder / "old-only.md").write_text("from the old version")
    return folder


def _record(text: bytes):
    def setup(folder):
        (folder / "data" / "VERSION.json").write_bytes(text)
    return setup


def _no_record(folder):
    (folder / "data" / "VERSION.json").unlink()


def _padded(size):
    """A record of version 1.0.0 padded with blanks to `size` bytes."""
    record = b'{"version": "1.0.0"}'
    return record + b" " * (size - len(record))


def _linked_record(folder):
    """The record a link to a record of the same version beside the folder."""
    outside = folder.parent.parent / "VERSION.json"
    outside.write_bytes(b'{"version": "1.0.0", "name": "weekly"}')
    (folder / "data" / "VERSION.json").unlink()
    (folder / "data" / "VERSION.json").symlink_to(outside)


@pytest.mark.parametrize("setup, force, target, replaced", [
    (None, False, "1.0.0", False),
    (None, True, "1.0.0", True),
    (None, False, "1.1.0", True),
    (_no_record, False, "1.0.0", True),
    (_record(b"not json"), False, "1.0.0", True),
    (_record(b"\xff\xfe not utf-8"), False, "1.0.0", True),
    (_record(b'["1.0.0"]'), False, "1.0.0", True),
    (_record(b'"1.0.0"'), False, "1.0.0", True),
    (_record(b'{"name": "weekly"}'), False, "1.0.0", True),
    (_record(b'{"version": 1.0}'), False, "1.0", True),     # same text, other type
    (_record(b'{"version": "1.0.0", "extra": 1}'), False, "1.0.0", False),
    (_record(_padded(64 * 1024)), False, "1.0.0", False),
    (_record(_padded(64 * 1024 + 1)), False, "1.0.0", True),   # too large to be a record
    (_linked_record, False, "1.0.0", True),
], ids=["same-version", "same-version-forced", "other-version", "no-record", "not-json",
        "not-utf8", "json-list", "json-string", "no-version-key", "number-version",
        "extra-keys", "record-of-64-kib", "record-over-64-kib", "record-is-a-link"])
def test_replacement_rule(market, central, home, installed, make_zip, entries, setup, force,
                          target, replaced):
    if setup:
        setup(installed)
    market.publish("alice", "weekly", 7, make_zip(("SKILL.md", b"# new")), latest=target)
    result = sf.install_remote_skill("alice@weekly", force=force)
    assert result["success"] is True
    assert result["data"]["replaced"] is replaced
    assert (installed / "old-only.md").exists() is not replaced
    assert (installed / "SKILL.md").read_bytes() == b"# new"
    # A replaced folder leaves nothing behind in the central directory.
    assert entries(central) == ["weekly"]


def _runtime_unknown(kwargs):
    kwargs["runtime"] = "no-such-tool"


@pytest.mark.parametrize("package, tweak", [
    (b"PK\x03\x04 truncated", None),
    ("unsafe", None),
    ("data-file", None),
    ("symlink", None),
    (b"# fine", _runtime_unknown),
], ids=["truncated-archive", "member-outside", "data-file", "symlink-member", "manager-fails"])
@pytest.mark.parametrize("force", [False, True])
def test_failed_update_keeps_the_old_skill(market, central, home, tmp_path, installed, make_zip,
                                           symlink_member, tree, scratch, package, tweak, force):
    (installed / "link-to-old").symlink_to("old-only.md")
    packages = {
        "unsafe": make_zip(("SKILL.md", b"# new"), ("../escape.md", b"x")),
        "data-file": make_zip(("SKILL.md", b"# new"), ("data", b"x")),
        "symlink": make_zip(("SKILL.md", b"# new"), symlink_member("s", "/etc/passwd")),
    }
    market.publish("alice", "weekly", 7, packages.get(package, package), latest="2.0.0")
    before = tree(tmp_path / "central")
    kwargs = {"force": force}
    if tweak:
        tweak(kwargs)
    result = sf.install_remote_skill("alice@weekly", **kwargs)
    assert result["success"] is False
    assert tree(tmp_path / "central") == before
    assert list(scratch.iterdir()) == []


def test_unexpected_failure_after_parking_restores_and_propagates(
        market, central, home, tree, installed, monkeypatch):
    import vexlor.skills.services.manager as manager

    class Broken:
        def __init__(self):
            raise RuntimeError("manager unavailable")

    monkeypatch.setattr(manager, "SkillsManager", Broken)
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    before = tree(central)
    with pytest.raises(RuntimeError, match="manager unavailable"):
        sf.install_remote_skill("alice@weekly")
    assert tree(central) == before


def _manager(monkeypatch, step):
    """The host's skills manager, running `step(skill_name)` after linking."""
    import vexlor.skills.services.manager as manager

    class Failing(HostManager):
        def _install_central(self, skill_name, **kwargs):
            result = super()._install_central(skill_name, **kwargs)
            step(skill_name)
            return result

    monkeypatch.setattr(manager, "SkillsManager", Failing)


def _fail(skill_name):
    raise RuntimeError("登记失败")


def test_failed_first_install_keeps_the_new_skill_its_links_point_to(
        market, central, home, entries, scratch, monkeypatch):
    (home / ".claude").mkdir()
    _manager(monkeypatch, _fail)
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    result = sf.install_remote_skill("alice@weekly")
    assert result["error"] == {"type": "RuntimeError", "message": "登记失败"}
    assert (home / ".claude" / "skills" / "weekly" / "SKILL.md").read_bytes() == b"# new"
    assert entries(central) == ["weekly"]
    assert list(scratch.iterdir()) == []


def test_a_restore_that_fails_still_ends_with_a_payload_and_a_whole_skill(
        market, central, home, tree, entries, installed, make_zip, monkeypatch):
    def lose_the_old_version(skill_name):
        # What the installer keeps aside vanishes (as a careless hand or a
        # cleaning tool might do), then the manager step fails.
        for path in central.iterdir():
            if path.name.startswith(".") and path.is_dir():
                for inner in path.iterdir():
                    if inner.is_dir():
                        shutil.rmtree(inner)
        raise RuntimeError("登记失败")

    _manager(monkeypatch, lose_the_old_version)
    market.publish("alice", "weekly", 7, make_zip(("SKILL.md", b"# new")), latest="2.0.0")
    result = sf.install_remote_skill("alice@weekly")
    assert result == {"success": False, "command": "skills install alice@weekly", "data": None,
                      "error": {"type": "RuntimeError", "message": "登记失败"}}
    # The old version being gone, the new one stays in place, whole.
    assert tree(installed) == {"SKILL.md": b"# new", "data": "<dir>",
                               "data/VERSION.json": b'{"version": "2.0.0", "name": "weekly"}'}

    _manager(monkeypatch, lambda skill_name: None)
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert entries(central) == ["weekly"]


# One install of alice@weekly in a child process, over a skill whose version
# record is no regular file; it prints the payload and how much its memory grew.
SPECIAL_RECORD = """
import json, resource, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = skill_fetcher.install_remote_skill("alice@weekly")
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(json.dumps({"result": result, "grown_kib": grown}))
"""


def _fifo(record):
    os.mkfifo(record)


def _dev_zero(record):
    record.symlink_to("/dev/zero")


def _folder(record):
    record.mkdir()


@pytest.mark.parametrize("plant", [_fifo, _dev_zero, _folder])
def test_a_record_that_is_no_regular_file_is_never_read(market, central, installed, tree,
                                                        run_child, plant):
    """No wait on a pipe, no endless read: the folder counts as unreadable and
    is replaced, as if it had no record."""
    record = installed / "data" / "VERSION.json"
    record.unlink()
    plant(record)
    market.publish("alice", "weekly", 7, b"# new", latest="1.0.0")
    child = run_child(SPECIAL_RECORD, str(central), market.base, timeout=30, max_rss=1 << 30)
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    assert outcome["result"]["success"] is True
    assert outcome["result"]["data"]["replaced"] is True
    assert outcome["grown_kib"] < 32 * 1024
    assert tree(installed) == {"SKILL.md": b"# new", "data": "<dir>",
                               "data/VERSION.json": b'{"version": "1.0.0", "name": "weekly"}'}
