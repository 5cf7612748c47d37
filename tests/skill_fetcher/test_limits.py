"""What a slow, oversized, cut short, coded or empty answer does: it fails the
installation with a clear payload and leaves an installed skill as it was."""

import bz2
import gzip
import io
import logging
import lzma
import os
import shutil
import struct
import zipfile

import pytest

from vexlor.skills.marketplace import client as market_client
from vexlor.skills.marketplace import skill_fetcher as sf


@pytest.fixture
def installed(central, tmp_path, tree):
    """Version 1.0.0 of alice@weekly; returns a snapshot of the central folder."""
    sf._build_skill_dir("weekly", b"# installed", "1.0.0")
    return lambda: tree(tmp_path / "central")


def _install(market, package=b"# new"):
    market.publish("alice", "weekly", 7, package)
    return sf.install_remote_skill("alice@weekly", force=True)


def test_download_declared_over_64_mib_is_refused(market, tmp_path):
    url = market.serve("/files/skill.md", b"x", **{"Content-Length": str(64 * 1024 * 1024 + 1)})
    with pytest.raises(sf.SkillRemoteError) as caught:
        sf._download_skill_file(url, tmp_path / "SKILL.md")
    assert str(caught.value) == "技能文件过大，超过 67108864 字节"
    assert not (tmp_path / "SKILL.md").exists()


@pytest.mark.parametrize("phase", ["headers", "body", "after-redirect"])
def test_one_deadline_bounds_the_whole_download(market, central, home, installed, monkeypatch,
                                                phase):
    monkeypatch.setattr(sf, "_DOWNLOAD_TIMEOUT_SECONDS", 0.5)
    before = installed()
    market.publish("alice", "weekly", 7, b"")
    if phase == "after-redirect":
        market.serve("/files/7.bin", b"", 302, Location="/files/slow")
        market.drips["/files/slow"] = "body"
    else:
        market.drips["/files/7.bin"] = phase
    result = sf.install_remote_skill("alice@weekly", force=True)
    assert result["success"] is False
    assert "timed out" in result["error"]["message"]
    assert installed() == before


@pytest.mark.parametrize("body, headers", [
    (b"x" * 10, {"Content-Length": str(10**12)}),   # refused by its declared length
    (b"x" * 1001, {"Content-Length": ""}),           # no length: refused while reading
], ids=["declared-10^12", "undeclared"])
def test_oversized_download_is_refused(market, central, home, installed, monkeypatch, body,
                                       headers):
    monkeypatch.setattr(sf, "_MAX_DOWNLOAD_BYTES", 1000)
    before = installed()
    market.publish("alice", "weekly", 7, b"")
    url = market.serve("/files/7.bin", body, **headers)
    result = sf.install_remote_skill("alice@weekly", force=True)
    assert result["error"] == {"type": "SkillRemoteError", "message": "技能文件过大，超过 1000 字节",
                               "endpoint": url, "status_code": 200}
    assert installed() == before


def test_download_of_exactly_the_limit_installs(market, central, home, monkeypatch):
    monkeypatch.setattr(sf, "_MAX_DOWNLOAD_BYTES", 1000)
    market.publish("alice", "weekly", 7, b"")
    market.serve("/files/7.bin", b"x" * 1000, **{"Content-Length": ""})
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"x" * 1000


def test_single_file_download_keeps_to_the_size_limit(market, tmp_path, monkeypatch):
    monkeypatch.setattr(sf, "_MAX_DOWNLOAD_BYTES", 1000)
    url = market.serve("/files/skill.md", b"x" * 10, **{"Content-Length": str(10**12)})
    with pytest.raises(sf.SkillRemoteError, match="技能文件过大"):
        sf._download_skill_file(url, tmp_path / "SKILL.md")
    assert not (tmp_path / "SKILL.md").exists()


def test_empty_download_never_replaces_an_installed_skill(market, central, home, installed):
    before = installed()
    market.publish("alice", "weekly", 7, b"")
    url = market.serve("/files/7.bin", b"")
    result = sf.install_remote_skill("alice@weekly", force=True)
    assert result["error"] == {"type": "SkillRemoteError",
                               "message": "下载的技能文件为空，未替换已安装的技能",
                               "endpoint": url, "status_code": 200}
    assert installed() == before


def _zip(*members, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


DEEP = "a/" * 2000 + "SKILL.md"


def _declaring(size):
    """An archive whose one member declares `size` bytes in the central directory."""
    package = bytearray(_zip(("SKILL.md", b"x")))
    central_header = package.find(b"PK\x01\x02")
    package[central_header + 24:central_header + 28] = size.to_bytes(4, "little")
    return bytes(package)


@pytest.mark.parametrize("package, message", [
    (lambda: _declaring(256 * 1024 * 1024 + 1), "技能包解压后过大，超过 268435456 字节"),
    (lambda: _zip(*[(f"f{i}", b"") for i in range(10_001)]), "技能包成员过多，超过 10000 个"),
    (lambda: _zip(("a/" * 100 + "x", b"x")), "ZIP 成员目录层级过深: " + repr("a/" * 100 + "x")),
], ids=["over-256-mib", "over-10000-members", "over-100-levels"])
def test_default_archive_limits(central, entries, package, message):
    with pytest.raises(ValueError) as caught:
        sf._build_skill_dir("weekly", package(), "1.0.0")
    assert str(caught.value) == message
    assert not central.exists() or entries(central) == []


def test_a_member_100_levels_deep_is_unpacked(central):
    name = "a/" * 99 + "x"
    folder = sf._build_skill_dir("weekly", _zip((name, b"deep")), "1.0.0")
    assert (folder / name).read_bytes() == b"deep"


@pytest.mark.parametrize("limits, package, message", [
    ({"_MAX_UNPACKED_BYTES": 10_000},
     _zip(*[(f"part{i}.bin", bytes(5_000)) for i in range(3)]),
     "技能包解压后过大，超过 10000 字节"),
    ({"_MAX_ARCHIVE_MEMBERS": 5},
     _zip(*[(f"f{i}.md", b"x") for i in range(6)]),
     "技能包成员过多，超过 5 个"),
    # One member, four folders.
    ({"_MAX_ARCHIVE_MEMBERS": 3},
     _zip(("a/b/c/d/e.md", b"x")),
     "技能包创建的目录过多，超过 3 个"),
    # Deeper than the host could recurse through when copying or removing it; the long name is
    # cut, as every error text is.
    ({}, _zip((DEEP, b"x")), f"ZIP 成员目录层级过深: {DEEP!r}"[:400] + "..."),
], ids=["bomb", "too-many-members", "too-many-folders", "too-deep"])
def test_archive_over_a_limit_is_refused(market, central, home, installed, monkeypatch, limits,
                                         package, message):
    for name, value in limits.items():
        monkeypatch.setattr(sf, name, value)
    before = installed()
    result = _install(market, package)
    assert result["error"] == {"type": "ValueError", "message": message}
    assert installed() == before


def test_archive_at_every_limit_installs(market, central, home, monkeypatch):
    for name, value in {"_MAX_UNPACKED_BYTES": 10_000, "_MAX_ARCHIVE_MEMBERS": 3,
                        "_MAX_MEMBER_DEPTH": 4}.items():
        monkeypatch.setattr(sf, name, value)
    package = _zip(("SKILL.md", bytes(4_000)), ("a/b/c/d.md", bytes(6_000)), ("a//b/", b""))
    assert _install(market, package)["success"] is True
    assert (central / "weekly" / "a" / "b" / "c" / "d.md").stat().st_size == 6_000


CODECS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
          "lzma": zipfile.ZIP_LZMA}


@pytest.mark.parametrize("compression", CODECS.values(), ids=CODECS.keys())
def test_members_that_lie_about_their_size_do_not_unpack(market, central, home, installed,
                                                         monkeypatch, compression):
    """The sizes an archive declares bound what it unpacks to, whatever the codec."""
    monkeypatch.setattr(sf, "_MAX_UNPACKED_BYTES", 1_000)
    package = bytearray(_zip(("SKILL.md", bytes(100_000)), compression=compression))
    # Declare 10 bytes in the central directory for a member of 100,000.
    central_header = package.find(b"PK\x01\x02")
    package[central_header + 24:central_header + 28] = (10).to_bytes(4, "little")
    before = installed()
    result = _install(market, bytes(package))
    assert result["error"] == {"type": "BadZipFile",
                               "message": "ZIP 成员解压后超过其声明的大小: 'SKILL.md'"}
    assert installed() == before


@pytest.mark.parametrize("compression", CODECS.values(), ids=CODECS.keys())
def test_a_package_in_any_codec_installs(market, central, home, tree, compression):
    members = [("SKILL.md", "# 周报\n".encode() * 5_000), ("ref/empty.md", b""), ("ref/notes/", b""),
               ("ref/data.bin", os.urandom(200_000))]
    assert _install(market, _zip(*members, compression=compression))["success"] is True
    folder = tree(central / "weekly")
    assert {name: folder[name.rstrip("/")] for name, _ in members} == \
        {name: body if not name.endswith("/") else "<dir>" for name, body in members}


def test_a_member_whose_bytes_fail_their_checksum_is_refused(market, central, home, installed):
    package = bytearray(_zip(("SKILL.md", b"# new" * 100), compression=zipfile.ZIP_BZIP2))
    central_header = package.find(b"PK\x01\x02")
    package[central_header + 16] ^= 0xFF
    before = installed()
    result = _install(market, bytes(package))
    assert result["error"] == {"type": "BadZipFile", "message": "Bad CRC-32 for file 'SKILL.md'"}
    assert installed() == before


def _cut_short(market, package):
    """alice@weekly answered with its first 200 bytes, the whole length declared."""
    market.publish("alice", "weekly", 7, b"")
    return market.serve("/files/7.bin", package[:200], **{"Content-Length": str(len(package))})


@pytest.mark.parametrize("package", [
    "# 新版技能\n".encode() * 100,
    _zip(("SKILL.md", b"# new\n" * 200), ("ref/notes.md", b"n" * 500)),
], ids=["markdown", "zip"])
def test_a_body_cut_short_fails_and_keeps_the_installed_version(market, central, home, installed,
                                                                package):
    before = installed()
    url = _cut_short(market, package)
    result = sf.install_remote_skill("alice@weekly")
    assert result["error"] == {
        "type": "SkillRemoteError",
        "message": f"技能文件下载不完整：应有 {len(package)} 字节，只收到 200 字节",
        "endpoint": url, "status_code": 200}
    assert installed() == before


def test_a_single_file_cut_short_is_not_written(market, tmp_path):
    url = _cut_short(market, b"# skill\n" * 100)
    with pytest.raises(sf.SkillRemoteError, match="技能文件下载不完整：应有 800 字节，只收到 200 字节"):
        sf._download_skill_file(url, tmp_path / "SKILL.md")
    assert not (tmp_path / "SKILL.md").exists()


@pytest.mark.parametrize("headers, named", [
    ({"Content-Encoding": "gzip"}, "'gzip'"),
    ({"Content-Encoding": "identity, br"}, "'identity, br'"),
    ({"Transfer-Encoding": "gzip"}, "'gzip'"),
], ids=["gzip", "identity-then-br", "transfer-gzip"])
def test_a_coded_package_is_refused_naming_its_coding(market, central, home, installed,
                                                      make_zip, headers, named):
    before = installed()
    market.publish("alice", "weekly", 7, b"")
    hop = market.serve("/go", b"", 302, Location="/files/7.bin")
    market.download_urls["7"] = hop
    market.serve("/files/7.bin", gzip.compress(make_zip(("SKILL.md", b"# new"))), **headers)
    result = sf.install_remote_skill("alice@weekly")
    assert result["error"] == {"type": "SkillRemoteError",
                               "message": f"技能文件使用了不支持的内容编码: {named}",
                               "endpoint": hop, "status_code": 200}
    assert installed() == before
    # Each request, the redirected one too, asked for the body as stored.
    assert [market.headers[path]["Accept-Encoding"] for path in ("/go", "/files/7.bin")] == \
        ["identity", "identity"]


@pytest.mark.parametrize("coding", ["identity", " Identity ", ""])
def test_a_package_said_to_be_uncoded_installs(market, central, home, make_zip, coding):
    market.publish("alice", "weekly", 7, b"")
    market.serve("/files/7.bin", make_zip(("SKILL.md", b"# new")), **{"Content-Encoding": coding})
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"# new"


def _listing(count, declared_by):
    """A ZIP archive of one local header and `count` central directory entries
    (48 bytes each), all naming one empty member. Its end record declares the
    count in a ZIP64 record, or declares only 5 members in the classic one."""
    local = struct.pack("<4s5H3L2H", b"PK\x03\x04", 20, 0, 0, 0, 0, 0, 0, 0, 2, 0) + b"ab"
    entry = struct.pack("<4s4B4HL2L5H2L", b"PK\x01\x02", 20, 3, 20, 0, 0, 0, 0, 0, 0, 0, 0, 2,
                        0, 0, 0, 0, 0, 0) + b"ab"
    size = len(entry) * count
    if declared_by == "zip64":
        end = (struct.pack("<4sQ2H2L4Q", b"PK\x06\x06", 44, 45, 45, 0, 0, count, count, size,
                           len(local))
               + struct.pack("<4sLQL", b"PK\x06\x07", 0, len(local) + size, 1)
               + struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                             0xFFFFFFFF, 0))
    else:
        end = struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, 5, 5, size, len(local), 0)
    return local, entry * count, end


@pytest.mark.parametrize("declared_by", ["zip64", "a-lying-classic-record"])
def test_a_small_archive_listing_many_entries_is_refused_by_its_count(declared_by):
    """The host's zip reader, given the archive, would list every entry."""
    package = b"".join(_listing(20_000, declared_by))
    assert len(zipfile.ZipFile(io.BytesIO(package)).infolist()) == 20_000
    with pytest.raises(ValueError, match="^技能包成员过多，超过 10000 个$"):
        sf._build_skill_dir("weekly", package, "1.0.0")


# Builds from the archive at argv[1] in a child; prints the error and the
# peak resident size (MiB) before and after.
BUILD_MEASURED = """
import sys, zipfile
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import skill_fetcher

def peak():
    # VmHWM starts afresh with the program, unlike ru_maxrss, which keeps
    # the parent's size at the fork.
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) // 1024

package = Path(sys.argv[1]).read_bytes()
packaging.CENTRAL_SKILLS_DIR = Path(sys.argv[2])
before = peak()
try:
    skill_fetcher._build_skill_dir("weekly", package, "1.0.0")
except (ValueError, zipfile.BadZipFile) as error:
    print(error)
print(before, peak())
"""


@pytest.mark.parametrize("declared_by", ["zip64", "a-lying-classic-record"])
def test_a_64_mib_archive_of_1_4_million_entries_is_refused_in_little_memory(
        tmp_path, run_child, declared_by):
    archive = tmp_path / "listing.zip"
    with archive.open("wb") as out:
        for part in _listing(1_398_000, declared_by):
            out.write(part)
    assert archive.stat().st_size <= 64 * 1024 * 1024
    child = run_child(BUILD_MEASURED, str(archive), str(tmp_path / "central"), timeout=60)
    assert child.returncode == 0, child.stderr
    message, sizes = child.stdout.splitlines()
    before, after = map(int, sizes.split())
    assert message == "技能包成员过多，超过 10000 个"
    assert after - before < 16, child.stdout
    # The sanitizer's own allocator and shadow memory come on top.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert after < 100
    assert not (tmp_path / "central" / "weekly").exists()


def test_a_package_of_folder_chains_is_refused_before_anything_is_written(tmp_path, run_child, entries):
    """10,000 empty members, each at depth 100 under a chain of folders of its own: within every
    other limit, it would make about a million folders."""
    archive = tmp_path / "chains.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
        for i in range(10_000):
            out.writestr(f"{i}/" + "d/" * 98 + "x", b"")
    central = tmp_path / "central"
    child = run_child(BUILD_MEASURED, str(archive), str(central), timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines()[0] == "技能包创建的目录过多，超过 10000 个"
    assert entries(central) == []


def test_a_package_of_hundreds_of_files_in_nested_folders_installs(market, central, home):
    names = [f"refs/{i // 100}/{i // 10 % 10}/page{i}.md" for i in range(400)]
    package = _zip(("SKILL.md", b"# weekly"), *[(name, name.encode()) for name in names])
    assert _install(market, package)["success"] is True
    assert all((central / "weekly" / name).read_bytes() == name.encode() for name in names)


def _one_member(method, data, declared):
    """A package of one member, SKILL.md, whose compressed bytes are `data` and whose headers
    declare `declared` bytes unpacked (and a checksum of zero)."""
    name = b"SKILL.md"
    flags = 2 if method == zipfile.ZIP_LZMA else 0   # an LZMA stream ends with its end mark
    local = struct.pack("<4s5H3L2H", b"PK\x03\x04", 63, flags, method, 0, 0x21, 0, len(data),
                        declared, len(name), 0) + name
    entry = struct.pack("<4s4B4HL2L5H2L", b"PK\x01\x02", 63, 3, 63, 0, flags, method, 0, 0x21, 0,
                        len(data), declared, len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
    end = struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, 1, 1, len(entry), len(local) + len(data), 0)
    return local + data + entry + end


def _gigabyte_of_zeros(compressor):
    block = bytes(1 << 24)
    return b"".join(compressor.compress(block) for _ in range(64)) + compressor.flush()


def _bzip2_bomb():
    return _gigabyte_of_zeros(bz2.BZ2Compressor(9))


def _lzma_bomb():
    dict_size = 1 << 20
    stream = _gigabyte_of_zeros(lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "preset": 0, "dict_size": dict_size}]))
    # The ZIP form: the LZMA version and the size of the properties (lc 3, lp 0, pb 2, the dictionary).
    return struct.pack("<BBH", 9, 4, 5) + bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<L", dict_size) + stream


@pytest.mark.parametrize("method, stream", [(zipfile.ZIP_BZIP2, _bzip2_bomb), (zipfile.ZIP_LZMA, _lzma_bomb)],
                         ids=["bzip2", "lzma"])
def test_a_member_inflating_to_a_gigabyte_is_refused_in_little_memory(tmp_path, run_child, entries,
                                                                      method, stream):
    archive = tmp_path / "bomb.zip"
    archive.write_bytes(_one_member(method, stream(), 10))
    assert archive.stat().st_size < 200_000
    central = tmp_path / "central"
    child = run_child(BUILD_MEASURED, str(archive), str(central), timeout=60)
    assert child.returncode == 0, child.stderr
    message, sizes = child.stdout.splitlines()
    assert message == "ZIP 成员解压后超过其声明的大小: 'SKILL.md'"
    before, after = map(int, sizes.split())
    assert after - before < 16, child.stdout
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert after < 300
    assert entries(central) == []


# A build in an address space of 3 GiB: what a 4 GiB reservation would fail in.
BUILD_IN_3_GIB = """
import resource, sys, zipfile
from pathlib import Path
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
from vexlor.skills import packaging
from vexlor.skills.marketplace import skill_fetcher

packaging.CENTRAL_SKILLS_DIR = Path(sys.argv[2])
try:
    skill_fetcher._build_skill_dir("weekly", Path(sys.argv[1]).read_bytes(), "1.0.0")
except zipfile.BadZipFile as error:
    print(error)
"""


def _lzma_member_declaring_4_gib(body, broken):
    """A package of one LZMA member, SKILL.md, whose properties declare a dictionary of 4 GiB; a
    broken one's stream is all 0xFF bytes (no range coder starts so)."""
    package = bytearray(_zip(("SKILL.md", body), compression=zipfile.ZIP_LZMA))
    # The member's data: after the local header and its name; the version, the properties' size,
    # the byte of lc, lp and pb, then the dictionary's size.
    start = 30 + len("SKILL.md")
    assert package[start + 2:start + 4] == b"\x05\x00"
    package[start + 5:start + 9] = b"\xff\xff\xff\xff"
    if broken:
        end = start + struct.unpack_from("<L", package, 18)[0]
        package[start + 9:end] = b"\xff" * (end - start - 9)
    return bytes(package)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory needs more than 3 GiB of address space")
@pytest.mark.parametrize("broken, message", [(False, None),
                                             (True, "ZIP 成员无法在其声明的大小内解压: 'SKILL.md'")],
                         ids=["whole", "broken"])
def test_an_lzma_member_gets_no_larger_dictionary_than_it_may_hold(tmp_path, run_child, entries,
                                                                   broken, message):
    body = ("# 周报\n" * 20).encode()[:100]
    archive = tmp_path / "dictionary.zip"
    archive.write_bytes(_lzma_member_declaring_4_gib(body, broken))
    assert archive.stat().st_size < 250
    central = tmp_path / "central"
    child = run_child(BUILD_IN_3_GIB, str(archive), str(central), timeout=60)
    assert child.returncode == 0, child.stderr
    if broken:
        assert child.stdout.splitlines() == [message]
        assert entries(central) == []
    else:
        assert child.stdout == ""
        assert (central / "weekly" / "SKILL.md").read_bytes() == body


# Error texts of every kind are cut to 400 characters, with "..." saying so.
CUT = 400


def _cut(text):
    return len(text) == CUT + 3 and text.endswith("...")


class CopyFailsOnEveryFile:
    """The host's shutil, save that a copy fails on each of thousands of files at once."""

    def __getattr__(self, name):
        return getattr(shutil, name)

    def copytree(self, src, dst, **kwargs):
        raise shutil.Error([(f"{src}/ref/{i}.md", f"{dst}/ref/{i}.md", "[Errno 5] Input/output error")
                            for i in range(5000)])


def _manager_copy_fails(market, monkeypatch):
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    monkeypatch.setattr(sf, "shutil", CopyFailsOnEveryFile())
    return sf.install_remote_skill("alice@weekly")["error"]["message"]


def _long_identifier(market, monkeypatch):
    return sf.install_remote_skill("alice@" + "x" * 100_000)["error"]["message"]


def _parse_long_identifier(market, monkeypatch):
    with pytest.raises(ValueError) as caught:
        sf._parse_identifier("alice@@" + "x" * 100_000)
    return str(caught.value)


def _build_long_name(market, monkeypatch):
    with pytest.raises(ValueError) as caught:
        sf._build_skill_dir("." + "x" * 100_000, b"# new", "1.0.0")
    return str(caught.value)


def _long_member_name(market, monkeypatch):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("../" + "x" * 60_000, b"out")
    with pytest.raises(ValueError) as caught:
        sf._build_skill_dir("weekly", buffer.getvalue(), "1.0.0")
    return str(caught.value)


@pytest.mark.parametrize("failure", [_manager_copy_fails, _long_identifier, _parse_long_identifier,
                                     _build_long_name, _long_member_name],
                         ids=["manager-copy-of-many-files", "install-identifier", "parsed-identifier",
                              "built-name", "member-name"])
def test_an_error_text_is_cut(market, central, home, monkeypatch, failure):
    assert _cut(failure(market, monkeypatch))


def test_a_logged_error_text_is_cut(market, central, home, monkeypatch, caplog):
    def refused(self, *args, **kwargs):
        raise RuntimeError("x" * 100_000)

    caplog.set_level(logging.DEBUG, logger="vexlor.skills.marketplace.skill_fetcher")
    monkeypatch.setattr(market_client.MarketplaceClient, "record_install", refused)
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    (record,) = [r for r in caplog.records if r.name == "vexlor.skills.marketplace.skill_fetcher"]
    assert _cut(record.args[0])
