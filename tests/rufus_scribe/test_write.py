import os
import pathlib
import subprocess
import sys
import threading
import time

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


def test_a_written_report_is_all_the_folder_gains(tmp_path, frozen_clock, scribe):
    path = scribe.write({"asin": "B0X"}, tmp_path)
    assert list(tmp_path.iterdir()) == [path]


def test_a_name_taken_while_the_report_renders_is_left_alone(tmp_path, frozen_clock):
    class TakingFormatter:
        def __init__(self):
            self.seen = []

        def format_data(self, data):
            self.seen.append(data["report_path"])
            if len(self.seen) == 1:
                pathlib.Path(data["report_path"]).write_text("written meanwhile", encoding="utf-8")
            return f"report for {data['report_path']}"

    formatter = TakingFormatter()
    path = rufus_scribe.RufusScribe(formatter).write({"asin": "B0X"}, tmp_path)
    first, second = (tmp_path / f"B0X-{frozen_clock}.md"), (tmp_path / f"B0X-{frozen_clock}-2.md")
    assert formatter.seen == [first.as_posix(), second.as_posix()]
    assert path == second
    assert first.read_text(encoding="utf-8") == "written meanwhile"
    assert second.read_text(encoding="utf-8") == f"report for {second.as_posix()}"
    assert sorted(tmp_path.iterdir()) == sorted([first, second])


def test_a_report_gets_the_mode_of_a_new_file(tmp_path, scribe):
    umask = os.umask(0o027)
    try:
        path = scribe.write({"asin": "B0X"}, tmp_path)
    finally:
        os.umask(umask)
    assert path.stat().st_mode & 0o777 == 0o640


@pytest.fixture(scope="module")
def no_rename_without_replacing(tmp_path_factory, preload_library):
    """An LD_PRELOAD library whose renameat2 fails as on a file system without RENAME_NOREPLACE."""
    return preload_library(tmp_path_factory, "renameat2", """
        #include <errno.h>
        int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags) {
            (void)olddirfd; (void)oldpath; (void)newdirfd; (void)newpath; (void)flags;
            errno = EINVAL;
            return -1;
        }
    """)


def test_a_file_system_without_renaming_in_one_step_links_the_report_in_place(tmp_path,
                                                                             no_rename_without_replacing):
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(no_rename_without_replacing)]))
    env.pop("VEXLOR_LEAK_CHECK", None)
    code = f"""
import datetime, pathlib
from vexlor.amazon_rufus.services import rufus_scribe

class Clock(datetime.datetime):
    @classmethod
    def now(cls, tz=None):
        return datetime.datetime(2024, 3, 5, 7, 8, 9)

class Formatter:
    def format_data(self, data):
        return "report " + data["report_path"]

rufus_scribe.datetime = Clock
folder = pathlib.Path({str(tmp_path)!r})
(folder / "B0X-20240305-070809.md").write_text("the user's own", encoding="utf-8")
print(rufus_scribe.RufusScribe(Formatter()).write({{"asin": "B0X"}}, folder).name)
print(sorted(p.name for p in folder.iterdir()))
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60,
                            cwd=pathlib.Path(__file__).resolve().parents[2])
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == ("B0X-20240305-070809-2.md\n"
                             "['B0X-20240305-070809-2.md', 'B0X-20240305-070809.md']\n")
    assert (tmp_path / "B0X-20240305-070809.md").read_text(encoding="utf-8") == "the user's own"
    assert (tmp_path / "B0X-20240305-070809-2.md").read_text(encoding="utf-8") == (
        "report " + (tmp_path / "B0X-20240305-070809-2.md").as_posix())


@pytest.fixture(scope="module")
def no_rename_nor_link(tmp_path_factory, preload_library):
    """An LD_PRELOAD library for a file system that can neither rename without replacing nor link, as some
    FUSE and 9p mounts: renameat2 fails with $RENAMEAT2_ERRNO ("ENOSYS", else EINVAL), link and linkat with
    EPERM. A plain rename onto a ".md" name waits $SLOW_RENAME_US microseconds first, or, with
    $STALL_MARK set, creates that file and stalls for good (to be killed there)."""
    return preload_library(tmp_path_factory, "no_rename_nor_link", """
        #define _GNU_SOURCE
        #include <dlfcn.h>
        #include <errno.h>
        #include <fcntl.h>
        #include <stdlib.h>
        #include <string.h>
        #include <unistd.h>

        int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags) {
            (void)olddirfd; (void)oldpath; (void)newdirfd; (void)newpath; (void)flags;
            const char *code = getenv("RENAMEAT2_ERRNO");
            errno = code && strcmp(code, "ENOSYS") == 0 ? ENOSYS : EINVAL;
            return -1;
        }
        int link(const char *oldpath, const char *newpath) {
            (void)oldpath; (void)newpath;
            errno = EPERM;
            return -1;
        }
        int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
            (void)olddirfd; (void)oldpath; (void)newdirfd; (void)newpath; (void)flags;
            errno = EPERM;
            return -1;
        }
        static void before_renaming_onto(const char *newpath) {
            size_t n = strlen(newpath);
            if (n < 3 || strcmp(newpath + n - 3, ".md") != 0)
                return;
            const char *mark = getenv("STALL_MARK");
            if (mark) {
                close(open(mark, O_WRONLY | O_CREAT, 0600));
                for (;;)
                    pause();
            }
            const char *slow = getenv("SLOW_RENAME_US");
            if (slow)
                usleep((useconds_t)atoi(slow));
        }
        int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
            static int (*real)(int, const char *, int, const char *);
            if (!real)
                real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
            before_renaming_onto(newpath);
            return real(olddirfd, oldpath, newdirfd, newpath);
        }
        int rename(const char *oldpath, const char *newpath) {
            static int (*real)(const char *, const char *);
            if (!real)
                real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
            before_renaming_onto(newpath);
            return real(oldpath, newpath);
        }
    """)


# A child's start: a clock stopped at one second, so that every report of one ASIN wants the same name.
FROZEN_CHILD = """
import datetime, pathlib, sys, threading
from vexlor.amazon_rufus.services import rufus_scribe

class Clock(datetime.datetime):
    @classmethod
    def now(cls, tz=None):
        return datetime.datetime(2024, 3, 5, 7, 8, 9)

rufus_scribe.datetime = Clock
folder = pathlib.Path(sys.argv[1])
"""
NAME = "B0X-20240305-070809"


def child(code, folder, library=None, **variables):
    """The arguments of subprocess.run or Popen for a Python child that runs FROZEN_CHILD, then `code`,
    with `folder` as sys.argv[1], under `library` (a preload library) and the environment `variables`."""
    env = dict(os.environ)
    if library:
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(library)]))
    env.pop("VEXLOR_LEAK_CHECK", None)
    env.update(variables)
    return dict(args=[sys.executable, "-c", FROZEN_CHILD + code, str(folder)], env=env, text=True,
                cwd=pathlib.Path(__file__).resolve().parents[2])


@pytest.mark.parametrize("renameat2_errno", ["EINVAL", "ENOSYS"])
def test_without_renaming_in_one_step_nor_linking_the_report_is_renamed_under_a_lock(
        tmp_path, no_rename_nor_link, renameat2_errno):
    # The user's file holds the first name; the second is taken while the report renders for it.
    code = """
class Formatter:
    def format_data(self, data):
        path = pathlib.Path(data["report_path"])
        if path.name.endswith("-2.md"):
            path.write_text("written meanwhile", encoding="utf-8")
        return "report " + data["report_path"]

print(rufus_scribe.RufusScribe(Formatter()).write({"asin": "B0X"}, folder).name)
"""
    (tmp_path / f"{NAME}.md").write_text("the user's own", encoding="utf-8")
    result = subprocess.run(**child(code, tmp_path, no_rename_nor_link, RENAMEAT2_ERRNO=renameat2_errno),
                            capture_output=True, timeout=60)
    assert (result.returncode, result.stderr, result.stdout) == (0, "", f"{NAME}-3.md\n")
    # Nothing else stays behind: no hidden file, no lock.
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"{NAME}-2.md", f"{NAME}-3.md", f"{NAME}.md"]
    assert (tmp_path / f"{NAME}.md").read_text(encoding="utf-8") == "the user's own"
    assert (tmp_path / f"{NAME}-2.md").read_text(encoding="utf-8") == "written meanwhile"
    assert (tmp_path / f"{NAME}-3.md").read_text(encoding="utf-8") == "report " + (tmp_path / f"{NAME}-3.md").as_posix()


def test_writers_renaming_under_the_lock_never_replace_each_other(tmp_path, no_rename_nor_link):
    # Every rename waits a little after its name was found free, so that writers without the lock would
    # find one name free together and the later rename would replace the earlier report.
    code = """
errors = []

def writer(n):
    class Formatter:
        def format_data(self, data):
            return f"writer {n}\\n"
    try:
        for _ in range(4):
            rufus_scribe.RufusScribe(Formatter()).write({"asin": "B0X"}, folder)
    except Exception as exc:
        errors.append(repr(exc))

threads = [threading.Thread(target=writer, args=(n,)) for n in range(6)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(errors)
"""
    processes = [subprocess.Popen(**child(code, tmp_path, no_rename_nor_link, SLOW_RENAME_US="3000"),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(2)]
    for process in processes:
        out, err = process.communicate(timeout=120)
        assert (process.returncode, err, out) == (0, "", "[]\n")
    names = sorted(p.name for p in tmp_path.iterdir())
    assert names == sorted([f"{NAME}.md"] + [f"{NAME}-{n}.md" for n in range(2, 49)])
    texts = sorted(p.read_text(encoding="utf-8") for p in tmp_path.iterdir())
    assert texts == sorted(f"writer {n}\n" for n in range(6) for _ in range(8))


def test_a_writer_killed_under_the_lock_leaves_no_report_and_blocks_no_other(tmp_path, no_rename_nor_link):
    code = """
class Formatter:
    def format_data(self, data):
        return "report " + data["report_path"]

print(rufus_scribe.RufusScribe(Formatter()).write({"asin": "B0X"}, folder).name)
"""
    mark = tmp_path.parent / f"{tmp_path.name}-stalled"
    killed = subprocess.Popen(**child(code, tmp_path, no_rename_nor_link, STALL_MARK=str(mark)),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for _ in range(600):
            if mark.exists() or killed.poll() is not None:
                break
            time.sleep(0.05)
    finally:
        killed.kill()
        _, err = killed.communicate()
    assert mark.exists(), err
    # Killed holding the lock of the first name, its hidden file written: that name stays empty.
    assert not (tmp_path / f"{NAME}.md").exists()

    result = subprocess.run(**child(code, tmp_path, no_rename_nor_link), capture_output=True, timeout=60)
    assert (result.returncode, result.stderr, result.stdout) == (0, "", f"{NAME}-2.md\n")
    assert [p.name for p in tmp_path.iterdir() if not p.name.startswith(".")] == [f"{NAME}-2.md"]
    assert (tmp_path / f"{NAME}-2.md").read_text(encoding="utf-8") == "report " + (tmp_path / f"{NAME}-2.md").as_posix()


def test_the_hidden_file_and_the_report_are_found_in_one_folder(tmp_path):
    # The default folder is relative: a working directory that changes while reports are written
    # (another thread's chdir) never splits a report from its hidden file.
    code = """
import os
first, second = folder / "first", folder / "second"
for place in (first, second):
    (place / "output" / "amazon-rufus").mkdir(parents=True)
os.chdir(first)
stop = threading.Event()

def wander():
    while not stop.is_set():
        os.chdir(second)
        os.chdir(first)

class Formatter:
    def format_data(self, data):
        return "report " + data["report_path"]

wanderer = threading.Thread(target=wander)
wanderer.start()
errors = []
try:
    for _ in range(300):
        try:
            rufus_scribe.RufusScribe(Formatter()).write({"asin": "B0X"})
        except OSError as exc:
            errors.append(repr(exc))
finally:
    stop.set()
    wanderer.join()
print(errors[:3])
for place in (first, second):
    for path in (place / "output" / "amazon-rufus").iterdir():
        print(path.name, path.read_text(encoding="utf-8"))
"""
    result = subprocess.run(**child(code, tmp_path), capture_output=True, timeout=120)
    assert (result.returncode, result.stderr) == (0, "")
    errors, *files = result.stdout.splitlines()
    assert errors == "[]"
    assert len(files) == 300
    for line in files:
        name, text = line.split(" ", 1)
        # Whole, and rendered for the name it has.
        assert text == f"report output/amazon-rufus/{name}"


# The child's handlers raise as a program's would: Ctrl-C's KeyboardInterrupt (set here, since the test
# run may ignore SIGINT) and a SIGALRM handler's TimeoutError.
HANDLERS = """
import os, signal

def alarm(signum, frame):
    raise TimeoutError("the report took too long")

signal.signal(signal.SIGALRM, alarm)
signal.signal(signal.SIGINT, signal.default_int_handler)

def hidden():
    return [name for name in os.listdir(folder) if name.startswith(".")]
"""


@pytest.mark.parametrize("signal_name, raised", [("SIGINT", "KeyboardInterrupt"), ("SIGALRM", "TimeoutError")])
def test_a_signal_handlers_exception_after_the_hidden_file_is_written_takes_the_file_with_it(
        tmp_path, signal_name, raised):
    # The signal comes as the first Python code runs once the hidden file is on disk.
    code = HANDLERS + f"""
import sys
sent = []

def interrupting(frame, event, arg):
    if not sent and event == "call" and hidden():
        sent.append(frame.f_code.co_name)
        os.kill(os.getpid(), signal.{signal_name})

class Formatter:
    def format_data(self, data):
        return "# report\\n"

sys.setprofile(interrupting)
try:
    rufus_scribe.RufusScribe(Formatter()).write({{"asin": "B0X"}}, folder)
    outcome = "written"
except BaseException as exc:
    outcome = type(exc).__name__
finally:
    sys.setprofile(None)
print(outcome, bool(sent))
"""
    result = subprocess.run(**child(code, tmp_path), capture_output=True, timeout=60)
    assert (result.returncode, result.stderr) == (0, "")
    if result.stdout == "written False\n":
        # No host code runs while the hidden file is there: nothing could interrupt.
        assert [p.name for p in tmp_path.iterdir()] == [f"{NAME}.md"]
    else:
        assert result.stdout == f"{raised} True\n"
        assert list(tmp_path.iterdir()) == []


def test_writes_interrupted_by_a_timer_leave_no_hidden_file(tmp_path):
    # Sixty writes of 8 MiB, each cut by a SIGALRM handler's TimeoutError 0.5 to 30 ms in, wherever the
    # writer then is. Each report that made it to its name is whole.
    code = HANDLERS + """
TEXT = "x" * (8 << 20)

class Formatter:
    def format_data(self, data):
        return TEXT

scribe = rufus_scribe.RufusScribe(Formatter())
for n in range(60):
    signal.setitimer(signal.ITIMER_REAL, (n + 1) / 2000)
    try:
        scribe.write({"asin": f"B0{n}"}, folder)
    except TimeoutError:
        pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
print(hidden())
print([name for name in os.listdir(folder) if os.path.getsize(folder / name) != len(TEXT)])
"""
    result = subprocess.run(**child(code, tmp_path), capture_output=True, timeout=120)
    assert (result.returncode, result.stderr, result.stdout) == (0, "", "[]\n[]\n")
