import os
import pathlib
import threading

import pytest

from vexlor.amazon_rufus.services import answer_report_formatter, rufus_scribe


@pytest.mark.parametrize("given", [None, 0, "", False])
def test_scribe_without_formatter_makes_its_own(given):
    first = rufus_scribe.RufusScribe(given)
    second = rufus_scribe.RufusScribe(formatter=given)
    assert type(first.formatter) is answer_report_formatter.AnswerReportFormatter
    assert first.formatter is not second.formatter


def test_scribe_keeps_given_formatter_and_reads_the_class_at_call_time(monkeypatch, formatter):
    assert rufus_scribe.RufusScribe(formatter).formatter is formatter

    class Other:
        def format_data(self, data):
            return ""

    monkeypatch.setattr(rufus_scribe, "AnswerReportFormatter", Other)
    assert type(rufus_scribe.RufusScribe().formatter) is Other


@pytest.mark.parametrize("output_dir", [None, ""])
def test_default_folder_below_working_directory(monkeypatch, tmp_path, frozen_clock, scribe, formatter, output_dir):
    monkeypatch.chdir(tmp_path)
    data = {"asin": "b0abc", "question": "好用吗？"}
    path = scribe.write(data, output_dir)
    assert isinstance(path, pathlib.Path)
    assert path == pathlib.Path("output", "amazon-rufus", f"B0ABC-{frozen_clock}.md")
    assert (tmp_path / path).read_text(encoding="utf-8") == formatter.text
    (seen,) = formatter.seen
    assert seen == {**data, "report_path": f"output/amazon-rufus/B0ABC-{frozen_clock}.md"}
    assert list(seen)[-1] == "report_path"
    assert "report_path" not in data


@pytest.mark.parametrize("as_path", [False, True])
def test_given_folder_is_created_with_parents(tmp_path, frozen_clock, scribe, formatter, as_path):
    target = tmp_path / "a" / "b" / "reports"
    path = scribe.write({"asin": "B0X"}, target if as_path else str(target))
    assert path == target / f"B0X-{frozen_clock}.md"
    assert path.is_file()
    assert formatter.seen[0]["report_path"] == path.as_posix()
    # An existing folder is accepted.
    assert scribe.write({"asin": "B0Y"}, target).parent == target


@pytest.mark.parametrize("given", ["custom/place.md", None, ""])
def test_report_path_in_data_is_passed_unchanged(tmp_path, scribe, formatter, given):
    data = {"report_path": given, "asin": "B0X", "answer": {"nested": [1]}}
    scribe.write(data, tmp_path)
    (seen,) = formatter.seen
    assert seen is not data
    assert list(seen.items()) == list(data.items())
    # A shallow copy: the values themselves are handed on.
    assert seen["answer"] is data["answer"]


def test_text_is_written_as_utf8_exactly(tmp_path, make_formatter):
    text = "# 报告\r\n\nline with ✓ and \u00e9\n"
    path = rufus_scribe.RufusScribe(make_formatter(text)).write({"asin": "B0X"}, tmp_path)
    assert path.read_bytes() == text.encode("utf-8")


@pytest.mark.parametrize("asin", ["../../escape", "..", "/etc/passwd", "a\\..\\b", "sub/dir/x", ".hidden", "x.md/.."])
def test_asin_never_leaves_the_report_folder(tmp_path, frozen_clock, scribe, asin):
    target = tmp_path / "deep" / "reports"
    path = scribe.write({"asin": asin}, target)
    assert path.parent == target
    assert path.resolve().parent == target.resolve()
    assert [p for p in tmp_path.rglob("*") if p.is_file()] == [path]
    assert not path.name.startswith(".")


def test_same_second_never_overwrites(tmp_path, frozen_clock, make_formatter):
    written = []
    for n in range(3):
        formatter = make_formatter(f"report {n}\n")
        path = rufus_scribe.RufusScribe(formatter).write({"asin": "B0SAME"}, tmp_path)
        assert formatter.seen[0]["report_path"] == path.as_posix()
        written.append(path)
    assert [p.name for p in written] == [
        f"B0SAME-{frozen_clock}.md",
        f"B0SAME-{frozen_clock}-2.md",
        f"B0SAME-{frozen_clock}-3.md",
    ]
    assert [p.read_text(encoding="utf-8") for p in written] == ["report 0\n", "report 1\n", "report 2\n"]


def test_same_second_on_the_real_clock(tmp_path, scribe):
    # Two writes in a row almost always share the second; either way both survive.
    first = scribe.write({"asin": "B0REAL"}, tmp_path)
    second = scribe.write({"asin": "B0REAL"}, tmp_path)
    assert first != second
    assert first.is_file() and second.is_file()


def test_existing_entries_at_the_name_are_left_alone(tmp_path, frozen_clock, scribe):
    name = f"B0X-{frozen_clock}"
    (tmp_path / f"{name}.md").write_text("the user's own notes", encoding="utf-8")
    outside = tmp_path.parent / f"{tmp_path.name}-outside.txt"
    outside.write_text("outside", encoding="utf-8")
    (tmp_path / f"{name}-2.md").symlink_to(outside)
    (tmp_path / f"{name}-3.md").symlink_to(tmp_path / "dangling")
    (tmp_path / f"{name}-4.md").mkdir()

    path = scribe.write({"asin": "B0X"}, tmp_path)

    assert path.name == f"{name}-5.md"
    assert (tmp_path / f"{name}.md").read_text(encoding="utf-8") == "the user's own notes"
    assert outside.read_text(encoding="utf-8") == "outside"
    assert not (tmp_path / "dangling").exists()


def test_name_from_the_instance_is_used(tmp_path, scribe, formatter):
    scribe._build_filename = lambda data: "fixed.md"
    assert scribe.write({"asin": "B0X"}, tmp_path).name == "fixed.md"
    assert scribe.write({"asin": "B0X"}, tmp_path).name == "fixed-2.md"
    assert [seen["report_path"] for seen in formatter.seen] == [
        (tmp_path / "fixed.md").as_posix(),
        (tmp_path / "fixed-2.md").as_posix(),
    ]


def test_concurrent_writers_get_their_own_files(tmp_path, frozen_clock, make_formatter):
    errors = []

    def writer(n):
        try:
            scribe = rufus_scribe.RufusScribe(make_formatter(f"writer {n}\n"))
            for _ in range(5):
                scribe.write({"asin": "B0RACE"}, tmp_path)
        except Exception as exc:  # surfaced below
            errors.append(exc)

    threads = [threading.Thread(target=writer, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    files = sorted(tmp_path.iterdir())
    assert len(files) == 40
    texts = sorted(p.read_text(encoding="utf-8") for p in files)
    assert texts == sorted(f"writer {n}\n" for n in range(8) for _ in range(5))


class Boom(Exception):
    pass


class FailingFormatter:
    def format_data(self, data):
        raise Boom("formatter failed")


class NonTextFormatter:
    def format_data(self, data):
        return b"bytes"


class SurrogateFormatter:
    def format_data(self, data):
        return "half \ud800 pair"


@pytest.mark.parametrize(
    "formatter, error",
    [(FailingFormatter(), Boom), (NonTextFormatter(), TypeError), (SurrogateFormatter(), UnicodeEncodeError)],
)
def test_failed_rendering_leaves_no_file(tmp_path, formatter, error):
    target = tmp_path / "reports"
    with pytest.raises(error):
        rufus_scribe.RufusScribe(formatter).write({"asin": "B0X"}, target)
    assert target.is_dir()
    assert list(target.iterdir()) == []


def test_folder_that_cannot_be_created(tmp_path, scribe, formatter):
    blocker = tmp_path / "taken"
    blocker.write_text("a file, not a folder", encoding="utf-8")
    with pytest.raises(OSError):
        scribe.write({"asin": "B0X"}, blocker / "reports")
    with pytest.raises(OSError):
        scribe.write({"asin": "B0X"}, blocker)
    assert formatter.seen == []
    assert blocker.read_text(encoding="utf-8") == "a file, not a folder"


@pytest.mark.skipif(os.geteuid() == 0, reason="root ignores folder permissions")
def test_unwritable_folder(tmp_path, scribe):
    target = tmp_path / "locked"
    target.mkdir()
    target.chmod(0o500)
    try:
        with pytest.raises(PermissionError):
            scribe.write({"asin": "B0X"}, target)
    finally:
        target.chmod(0o700)


def test_with_the_host_formatter(tmp_path):
    data = {"asin": "B0HOST", "question": "适合跑步吗？", "answer": "适合。", "marketplace": "US"}
    path = rufus_scribe.RufusScribe().write(data, tmp_path)
    text = path.read_text(encoding="utf-8")
    assert text.startswith("# Amazon Rufus answer: B0HOST")
    for piece in ("适合跑步吗？", "适合。", "**marketplace**: US", path.as_posix()):
        assert piece in text
