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
