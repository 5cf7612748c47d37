import io
import json
import zipfile

import pytest

from vexlor.skills.marketplace import skill_fetcher as sf


def empty_archive():
    buffer = io.BytesIO()
    zipfile.ZipFile(buffer, "w").close()
    return buffer.getvalue()


@pytest.mark.parametrize("content", [
    b"",
    b"PK\x03",                 # three bytes of the signature are no archive
    b"PK\x01\x02 central",     # another ZIP record's signature
    b"# Weekly report\n",
    "技能说明".encode(),
    empty_archive(),           # starts with the end record, not a local header
], ids=["empty", "three-magic-bytes", "other-signature", "markdown", "chinese", "empty-archive"])
def test_other_content_is_a_single_skill_file(central, content):
    folder = sf._build_skill_dir("weekly", content, "1.0.0")
    assert folder == central / "weekly"
    assert (folder / "SKILL.md").read_bytes() == content
    assert sorted(p.name for p in folder.iterdir()) == ["SKILL.md", "data"]


@pytest.mark.parametrize("name, version, text", [
    ("weekly", "1.2.0", '{"version": "1.2.0", "name": "weekly"}'),
    ("周报助手", "版本一", '{"version": "版本一", "name": "周报助手"}'),
    ('say "hi"', "", '{"version": "", "name": "say \\"hi\\""}'),
])
def test_version_record_layout(central, name, version, text):
    folder = sf._build_skill_dir(name, b"x", version)
    assert (folder / "data" / "VERSION.json").read_bytes() == text.encode("utf-8")


def test_archive_is_unpacked_over_existing_folder(central, make_zip):
    folder = central / "weekly"
    (folder / "docs").mkdir(parents=True)
    (folder / "old.md").write_text("kept")
    (folder / "docs" / "a.md").write_text("old a")
    package = make_zip(
        ("SKILL.md", b"# new"),
        ("docs/a.md", b"new a"),
        ("scripts/", b""),
        ("scripts/run.py", b"print(1)"),
        ("data/VERSION.json", b'{"version": "packaged"}'),
        ("data/extra.txt", b"extra"),
    )
    assert sf._build_skill_dir("weekly", package, "3.0.0") == folder
    assert (folder / "old.md").read_text() == "kept"
    assert (folder / "SKILL.md").read_bytes() == b"# new"
    assert (folder / "docs" / "a.md").read_bytes() == b"new a"
    assert (folder / "scripts" / "run.py").read_bytes() == b"print(1)"
    assert (folder / "data" / "extra.txt").read_bytes() == b"extra"
    record = json.loads((folder / "data" / "VERSION.json").read_text("utf-8"))
    assert record == {"version": "3.0.0", "name": "weekly"}


@pytest.mark.parametrize("package", [
    b"PK\x03\x04",
    b"PK\x03\x04" + b"\x00" * 40,
], ids=["magic-only", "magic-and-zeros"])
def test_content_that_only_looks_like_an_archive_fails(central, package):
    with pytest.raises(zipfile.BadZipFile):
        sf._build_skill_dir("weekly", package, "1.0.0")


def test_truncated_archive_fails_before_writing_a_record(central, make_zip):
    package = make_zip(("SKILL.md", b"# skill" * 50), ("notes.md", b"n" * 500))
    with pytest.raises(zipfile.BadZipFile):
        sf._build_skill_dir("weekly", package[: len(package) - 30], "1.0.0")
    assert not (central / "weekly" / "data").exists()


@pytest.mark.parametrize("bad", [
    "../evil.txt",
    "docs/../../evil.txt",
    "docs/../inside.txt",       # ".." is refused even where it would stay inside
    "/tmp/evil.txt",
    "\\evil.txt",
    "C:evil.txt",
    "c:/evil.txt",
    "docs\\..\\..\\evil.txt",
])
def test_member_paths_that_leave_the_folder_are_refused(central, tmp_path, make_zip, tree, bad):
    folder = central / "weekly"
    folder.mkdir(parents=True)
    (folder / "old.md").write_text("kept")
    before = tree(tmp_path)
    package = make_zip(("SKILL.md", b"# first member is fine"), (bad, b"payload"))
    with pytest.raises(ValueError) as caught:
        sf._build_skill_dir("weekly", package, "1.0.0")
    assert repr(bad) in str(caught.value)
    # Nothing of the archive was written, in the folder or anywhere else.
    assert tree(tmp_path) == before


@pytest.mark.parametrize("target", ["/etc/passwd", "SKILL.md"])
def test_symlink_members_are_refused(central, tmp_path, make_zip, symlink_member, tree, target):
    central.mkdir(parents=True)
    before = tree(tmp_path)
    package = make_zip(("SKILL.md", b"# skill"), symlink_member("link", target))
    with pytest.raises(ValueError, match="'link'"):
        sf._build_skill_dir("weekly", package, "1.0.0")
    # A refused build leaves nothing behind, not even an empty skill folder.
    assert tree(tmp_path) == before


def test_members_never_write_through_a_link_in_the_folder(central, tmp_path, make_zip):
    outside = tmp_path / "outside"
    outside.mkdir()
    folder = central / "weekly"
    folder.mkdir(parents=True)
    (folder / "docs").symlink_to(outside, target_is_directory=True)
    sf._build_skill_dir("weekly", make_zip(("docs/x.md", b"payload")), "1.0.0")
    assert list(outside.iterdir()) == []
    # The package's folder takes the link's place.
    assert not (folder / "docs").is_symlink()
    assert (folder / "docs" / "x.md").read_bytes() == b"payload"


def test_a_data_file_in_the_package_fails_the_build(central, make_zip):
    with pytest.raises(OSError):
        sf._build_skill_dir("weekly", make_zip(("SKILL.md", b"# s"), ("data", b"not a folder")),
                            "1.0.0")


@pytest.mark.parametrize("name", ["", ".", "..", "a/b", "a\\b", "../x", "x\x00y", "a" * 256, "周" * 86,
                                  "x\udc80y"])
def test_skill_name_is_checked_again(central, name):
    with pytest.raises(ValueError):
        sf._build_skill_dir(name, b"x", "1.0.0")
    assert not central.exists()
