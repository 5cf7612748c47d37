import errno
import os
import stat
import socket
import urllib.error

import pytest

from vexlor.skills.domain.exceptions import SkillRemoteError
from vexlor.skills.marketplace import skill_fetcher as sf


def test_writes_the_body_creating_parent_folders(market, tmp_path):
    url = market.serve("/files/skill.md", "# 技能\n".encode())
    dest = tmp_path / "a" / "b" / "SKILL.md"
    assert sf._download_skill_file(url, dest) is None
    assert dest.read_bytes() == "# 技能\n".encode()


def test_replaces_an_existing_file_and_follows_redirects(market, tmp_path):
    market.serve("/files/skill.md", b"fresh")
    hop = market.serve("/go", b"", 302, Location="/files/skill.md")
    dest = tmp_path / "SKILL.md"
    dest.write_bytes(b"stale content that is longer")
    sf._download_skill_file(hop, str(dest))
    assert dest.read_bytes() == b"fresh"
    assert market.paths() == ["/go", "/files/skill.md"]


@pytest.mark.parametrize("status, headers", [
    (204, {}),
    (206, {}),
    (404, {}),
    (500, {}),
    (302, {"Location": "/loop"}),   # redirects back to itself
])
def test_any_status_but_200_raises_and_writes_nothing(market, tmp_path, status, headers):
    url = market.serve("/loop" if status == 302 else "/files/x", b"body", status, **headers)
    dest = tmp_path / "out" / "SKILL.md"
    with pytest.raises(SkillRemoteError) as caught:
        sf._download_skill_file(url, dest)
    error = caught.value
    assert str(error) == f"下载技能文件失败，HTTP {status}"
    assert (error.endpoint, error.status_code) == (url, status)
    assert not (tmp_path / "out").exists()


def test_transport_errors_propagate_unchanged(tmp_path):
    with socket.socket() as probe:      # a port nobody listens on
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    with pytest.raises(urllib.error.URLError):
        sf._download_skill_file(f"http://127.0.0.1:{port}/x", tmp_path / "x")


def test_only_http_addresses_are_fetched(tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_text("local file")
    with pytest.raises(urllib.error.URLError, match="unknown url type"):
        sf._download_skill_file(secret.as_uri(), tmp_path / "copy")
    assert not (tmp_path / "copy").exists()


# One download in a child, which could otherwise hang on a pipe; prints the
# outcome. With "full" as its third argument, files may grow to 1,000 bytes
# at most, as on a nearly full disk.
DOWNLOAD_TO = """
import resource, signal, sys
from vexlor.skills.marketplace import skill_fetcher

url, dest, disk = sys.argv[1:]
if disk == "full":
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
try:
    skill_fetcher._download_skill_file(url, dest)
    print("written")
except Exception as error:
    print(type(error).__name__, error)
"""


def _fifo(dest, elsewhere):
    os.mkfifo(dest)


def _link(dest, elsewhere):
    elsewhere.write_bytes(b"# elsewhere")
    dest.symlink_to(elsewhere)


def _dangling_link(dest, elsewhere):
    dest.symlink_to(elsewhere)


def _folder(dest, elsewhere):
    dest.mkdir()


@pytest.mark.parametrize("plant", [_fifo, _link, _dangling_link, _folder])
def test_a_destination_that_is_no_regular_file_is_refused_untouched(market, tmp_path, run_child,
                                                                   plant):
    url = market.serve("/files/skill.md", b"# skill\n" * 100)
    folder = tmp_path / "skills"
    folder.mkdir()
    dest, elsewhere = folder / "SKILL.md", tmp_path / "elsewhere.md"
    plant(dest, elsewhere)
    before = os.lstat(dest)
    target = elsewhere.read_bytes() if elsewhere.exists() else None

    child = run_child(DOWNLOAD_TO, url, str(dest), "", timeout=20)
    assert child.returncode == 0, child.stderr
    assert child.stdout == f"OSError 下载目标不是普通文件，未写入: {dest!r}\n"
    after = os.lstat(dest)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert (elsewhere.read_bytes() if elsewhere.exists() else None) == target
    assert os.listdir(folder) == ["SKILL.md"]


def test_a_full_disk_keeps_the_existing_file_whole(market, tmp_path, run_child):
    url = market.serve("/files/skill.md", b"# new skill\n" * 500)
    folder = tmp_path / "skills"
    folder.mkdir()
    dest = folder / "SKILL.md"
    dest.write_bytes(b"# installed")
    child = run_child(DOWNLOAD_TO, url, str(dest), "full", timeout=20)
    assert child.returncode == 0, child.stderr
    assert child.stdout.startswith(f"OSError [Errno {errno.EFBIG}]")
    assert dest.read_bytes() == b"# installed"
    assert os.listdir(folder) == ["SKILL.md"]


def test_a_replaced_file_keeps_its_permissions(market, tmp_path):
    url = market.serve("/files/skill.md", b"# new")
    dest = tmp_path / "SKILL.md"
    dest.write_bytes(b"# old")
    dest.chmod(0o640)
    sf._download_skill_file(url, dest)
    assert dest.read_bytes() == b"# new"
    assert stat.S_IMODE(dest.stat().st_mode) == 0o640
    assert os.listdir(tmp_path) == ["SKILL.md"]
