"""A new skill folder is on disk before it takes the installed one's place, and its place is on disk
before the version it replaced is deleted: a power cut at any moment leaves one whole version. A
power cut cannot be staged here, so a library preloaded into a child records, in order, every call
that flushes, renames or removes, and the order is checked."""

import json
from pathlib import Path

import pytest

from vexlor.skills.marketplace import skill_fetcher as sf

CALL_LOG = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

/* One line per call, "<call>\t<path>\t<second path>", appended to $VEXLOR_TEST_CALL_LOG. */
static void note(const char *call, const char *a, const char *b) {
    const char *log = getenv("VEXLOR_TEST_CALL_LOG");
    if (!log)
        return;
    int saved = errno;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        dprintf(fd, "%s\t%s\t%s\n", call, a, b ? b : "");
        close(fd);
    }
    errno = saved;
}

static void fd_path(int fd, char *out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n < 0 ? 0 : n] = 0;
}

static void at_path(int dir, const char *name, char *out, size_t size) {
    char base[4096] = "";
    if (name[0] != '/') {
        if (dir == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                base[0] = 0;
        } else {
            fd_path(dir, base, sizeof base);
        }
    }
    snprintf(out, size, "%s%s%s", base, base[0] ? "/" : "", name);
}

int syncfs(int fd) {
    char path[4096];
    fd_path(fd, path, sizeof path);
    note("syncfs", path, 0);
    return REAL("syncfs", int (*)(int))(fd);
}

int fsync(int fd) {
    char path[4096];
    fd_path(fd, path, sizeof path);
    note("fsync", path, 0);
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
    char path[4096];
    fd_path(fd, path, sizeof path);
    note("fsync", path, 0);
    return REAL("fdatasync", int (*)(int))(fd);
}

void sync(void) {
    note("sync", "", 0);
    REAL("sync", void (*)(void))();
}

int rename(const char *from, const char *to) {
    char a[4096], b[4096];
    at_path(AT_FDCWD, from, a, sizeof a);
    at_path(AT_FDCWD, to, b, sizeof b);
    note("rename", a, b);
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
    char a[4096], b[4096];
    at_path(from_dir, from, a, sizeof a);
    at_path(to_dir, to, b, sizeof b);
    note("rename", a, b);
    return REAL("renameat", int (*)(int, const char *, int, const char *))(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
    char a[4096], b[4096];
    if ((flags & RENAME_EXCHANGE) && getenv("VEXLOR_TEST_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    at_path(from_dir, from, a, sizeof a);
    at_path(to_dir, to, b, sizeof b);
    note(flags & RENAME_EXCHANGE ? "exchange" : "rename", a, b);
    return REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned int))(
        from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char *name, int flags) {
    char path[4096];
    at_path(dir, name, path, sizeof path);
    note("remove", path, 0);
    return REAL("unlinkat", int (*)(int, const char *, int))(dir, name, flags);
}

int unlink(const char *name) {
    char path[4096];
    at_path(AT_FDCWD, name, path, sizeof path);
    note("remove", path, 0);
    return REAL("unlink", int (*)(const char *))(name);
}

int rmdir(const char *name) {
    char path[4096];
    at_path(AT_FDCWD, name, path, sizeof path);
    note("remove", path, 0);
    return REAL("rmdir", int (*)(const char *))(name);
}
"""


@pytest.fixture(scope="module")
def call_log_library(tmp_path_factory, preload_library):
    return preload_library(tmp_path_factory, "call_log", CALL_LOG)


STEP = """
import json, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base, how = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
if how == "install":
    print(json.dumps(skill_fetcher.install_remote_skill("alice@weekly")["success"]))
elif how == "failed-install":
    print(json.dumps(skill_fetcher.install_remote_skill("alice@weekly", runtime="no-such-tool")["success"]))
elif how == "download":
    skill_fetcher._download_skill_file(base + "/files/7.bin", central + "/SKILL.md")
    print(json.dumps(True))
else:
    package = Path(central).parent.joinpath("package.zip").read_bytes()
    print(json.dumps(skill_fetcher._build_skill_dir("weekly", package, "2.0.0") is not None))
"""


def _calls(log: Path) -> list[tuple[str, Path, Path | None]]:
    calls = []
    for line in log.read_text().splitlines():
        call, a, b = line.split("\t")
        calls.append((call, Path(a), Path(b) if b else None))
    return calls


def _inside(path: Path | None, folder: Path) -> bool:
    return path is not None and path.is_relative_to(folder)


def _swap(calls, folder: Path) -> int:
    """Where the new folder takes the skill folder's place: the exchange of the two, or the rename
    of the new one onto it."""
    for at, (call, a, b) in enumerate(calls):
        if call == "exchange" and folder in (a, b):
            return at
        if call == "rename" and b == folder and a.name == "new":
            return at
    raise AssertionError(f"no swap into {folder} in {calls}")


def _flushed(calls, central: Path, built: list[Path]) -> bool:
    """Whether these calls flush every file and folder of the new build: the whole file system
    holding the central directory, or each of them."""
    if any(call == "sync" or (call == "syncfs" and _inside(a, central)) for call, a, _ in calls):
        return True
    synced = {a for call, a, _ in calls if call == "fsync"}
    return all(path in synced for path in built)


@pytest.mark.parametrize("how, installed, exchange", [
    ("install", True, True),
    ("install", True, False),
    ("install", False, True),
    ("build", True, True),
], ids=["replacing", "replacing-without-exchange", "first-install", "build"])
def test_the_new_folder_is_flushed_before_the_swap_and_its_place_before_the_old_one_goes(
        market, central, tmp_path, make_zip, run_child, child_env, call_log_library, how, installed,
        exchange):
    if installed:
        sf._build_skill_dir("weekly", make_zip(("SKILL.md", b"# old"), ("ref/a.md", b"old a")), "1.0.0")
    members = [("SKILL.md", b"# new"), ("ref/a.md", b"new a"), ("ref/deep/b.md", b"new b")]
    package = make_zip(*members)
    central.parent.mkdir(parents=True, exist_ok=True)
    (central.parent / "package.zip").write_bytes(package)
    market.publish("alice", "weekly", 7, package, latest="2.0.0")
    log = tmp_path / "calls.log"
    env = {**child_env, "VEXLOR_TEST_CALL_LOG": str(log),
           "LD_PRELOAD": f"{child_env.get('LD_PRELOAD', '')} {call_log_library}".strip()}
    if not exchange:
        env["VEXLOR_TEST_NO_EXCHANGE"] = "1"
    child = run_child(STEP, str(central), market.base, how, env=env, timeout=60)
    assert (child.returncode, child.stdout) == (0, "true\n"), child.stderr

    calls = _calls(log)
    folder = central / "weekly"
    swap = _swap(calls, folder)
    build = calls[swap][1] if calls[swap][1] != folder else calls[swap][2]
    built = [build, build / "SKILL.md", build / "ref", build / "ref" / "a.md", build / "ref" / "deep",
             build / "ref" / "deep" / "b.md", build / "data", build / "data" / "VERSION.json"]
    assert _flushed(calls[:swap], central, built), calls[:swap]
    # The central directory, where the swap happened, is flushed after it and before anything of
    # the install's work folder is removed (the replaced version above all).
    work = build.parent
    flushed_place = next(at for at, (call, a, _) in enumerate(calls)
                         if at > swap and call == "fsync" and a == central)
    removals = [at for at, (call, a, _) in enumerate(calls) if call == "remove" and _inside(a, work)]
    assert removals and min(removals) > flushed_place
    # The replaced version is marked as garbage, on disk, before any of it is deleted.
    marks = [at for at, (call, a, b) in enumerate(calls) if call == "rename" and a == work / "old"]
    if installed:
        (mark,) = marks
        assert calls[mark][2] == work / "garbage"
        assert any(call == "fsync" and a == work for call, a, _ in calls[mark:min(removals)])
    assert json.loads((folder / "data" / "VERSION.json").read_text())["version"] == "2.0.0"


def _run_logged(run_child, child_env, call_log_library, tmp_path, central, market, how, exchange=True):
    log = tmp_path / "calls.log"
    env = {**child_env, "VEXLOR_TEST_CALL_LOG": str(log),
           "LD_PRELOAD": f"{child_env.get('LD_PRELOAD', '')} {call_log_library}".strip()}
    if not exchange:
        env["VEXLOR_TEST_NO_EXCHANGE"] = "1"
    child = run_child(STEP, str(central), market.base, how, env=env, timeout=60)
    return child, _calls(log)


@pytest.mark.parametrize("exchange", [True, False], ids=["exchange", "without-exchange"])
def test_an_undone_install_has_its_swap_back_on_disk_before_the_new_version_goes(
        market, central, tmp_path, make_zip, run_child, child_env, call_log_library, tree, exchange):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, make_zip(("SKILL.md", b"# new"), ("ref/a.md", b"new a")))
    child, calls = _run_logged(run_child, child_env, call_log_library, tmp_path, central, market,
                               "failed-install", exchange)
    assert (child.returncode, child.stdout) == (0, "false\n"), child.stderr

    folder = central / "weekly"
    swap = _swap(calls, folder)
    work = (calls[swap][1] if calls[swap][1] != folder else calls[swap][2]).parent
    # The old version comes back: exchanged with the new one, or renamed back from aside.
    back = next(at for at, (call, a, b) in enumerate(calls) if at > swap and (
        (call == "exchange" and folder in (a, b)) or (call == "rename" and b == folder and a == work / "old")))
    removals = [at for at, (call, a, _) in enumerate(calls) if call == "remove" and _inside(a, work)]
    assert removals and min(removals) > back
    assert any(call == "fsync" and a == central for call, a, _ in calls[back:min(removals)]), calls[back:]
    assert (folder / "SKILL.md").read_bytes() == b"# old"


def test_a_downloaded_file_is_on_disk_in_its_folder_before_the_call_returns(
        market, central, tmp_path, run_child, child_env, call_log_library):
    central.mkdir(parents=True)
    market.serve("/files/7.bin", b"# downloaded")
    child, calls = _run_logged(run_child, child_env, call_log_library, tmp_path, central, market, "download")
    assert (child.returncode, child.stdout) == (0, "true\n"), child.stderr
    dest = central / "SKILL.md"
    (put,) = [at for at, (call, _, b) in enumerate(calls) if call == "rename" and b == dest]
    assert calls[put][1].parent == central
    # The file's bytes before its rename, its folder's new entry after it.
    assert any(call == "fsync" and a == calls[put][1] for call, a, _ in calls[:put])
    assert ("fsync", central, None) in calls[put + 1:]
    assert dest.read_bytes() == b"# downloaded"
