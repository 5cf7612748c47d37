"""A skill is built beside the installed one and swapped in: nothing is written
through a link, wherever it sits, and a killed installation leaves a whole
skill in place."""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import vexlor
from vexlor.skills.marketplace import skill_fetcher as sf

# The same version as the package below, written in another layout, so that a
# write through a link would show.
OUTSIDE_RECORD = b'{"version":"2.0.0","name":"weekly"}'


@pytest.fixture
def outside(tmp_path):
    folder = tmp_path / "outside"
    folder.mkdir()
    (folder / "notes.md").write_bytes(b"not the skill's")
    (folder / "VERSION.json").write_bytes(OUTSIDE_RECORD)
    return folder


def _skill_md(folder, outside):
    (folder / "SKILL.md").unlink()
    (folder / "SKILL.md").symlink_to(outside / "notes.md")


def _version_record(folder, outside):
    (folder / "data" / "VERSION.json").unlink()
    (folder / "data" / "VERSION.json").symlink_to(outside / "VERSION.json")


def _data_folder(folder, outside):
    shutil.rmtree(folder / "data")
    (folder / "data").symlink_to(outside, target_is_directory=True)


def _skill_folder(folder, outside):
    folder.rename(outside / "weekly")
    folder.symlink_to(outside / "weekly", target_is_directory=True)


@pytest.mark.parametrize("plant", [_skill_md, _version_record, _data_folder, _skill_folder])
@pytest.mark.parametrize("package", [b"# new", "zip"])
def test_reinstall_never_writes_through_a_link(market, central, home, outside, tree, make_zip,
                                               plant, package):
    folder = sf._build_skill_dir("weekly", b"# installed", "2.0.0")
    plant(folder, outside)
    before = tree(outside)
    if package == "zip":
        package = make_zip(("SKILL.md", b"# new"), ("data/VERSION.json", b"packaged"))
    market.publish("alice", "weekly", 7, package, latest="2.0.0")
    result = sf.install_remote_skill("alice@weekly")
    # A record reached through a link is no record: the folder is replaced.
    assert result["success"] is True and result["data"]["replaced"] is (plant is not _skill_md)
    assert tree(outside) == before
    # The new skill's own files stand in the links' places, and nothing of
    # what they led to came along.
    assert tree(folder) == {"SKILL.md": b"# new", "data": "<dir>",
                            "data/VERSION.json": b'{"version": "2.0.0", "name": "weekly"}'}


def _link_to_skill(version):
    def plant(place, outside):
        (outside / "data").mkdir()
        (outside / "data" / "VERSION.json").write_text(
            json.dumps({"version": version, "name": "weekly"}), "utf-8")
        (outside / "SKILL.md").write_bytes(b"# outside")
        (outside / "id_rsa").write_bytes(b"secret")
        place.symlink_to(outside, target_is_directory=True)
    return plant


def _dangling_link(place, outside):
    place.symlink_to(outside / "gone")


def _file(place, outside):
    place.write_bytes(b"not a folder")


@pytest.mark.parametrize("plant", [_link_to_skill("2.0.0"), _link_to_skill("1.0.0"),
                                   _dangling_link, _file],
                         ids=["link-same-version", "link-other-version", "dangling-link", "file"])
@pytest.mark.parametrize("how", ["install", "build"])
def test_a_skill_folder_that_is_no_real_folder_is_replaced_unread(
        market, central, home, outside, tree, entries, plant, how):
    """Whatever stands in the skill folder's place is replaced itself: a link
    is never followed, read or copied from, and what it leads to stays as it was."""
    place = central / "weekly"
    central.mkdir(parents=True)
    plant(place, outside)
    before = tree(outside)
    if how == "install":
        market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
        result = sf.install_remote_skill("alice@weekly")
        assert result["success"] is True and result["data"]["replaced"] is True
    else:
        assert sf._build_skill_dir("weekly", b"# new", "2.0.0") == place
    assert tree(outside) == before
    assert not place.is_symlink()
    assert tree(place) == {"SKILL.md": b"# new", "data": "<dir>",
                           "data/VERSION.json": b'{"version": "2.0.0", "name": "weekly"}'}
    assert entries(central) == ["weekly"]


# A child process that installs alice@weekly and is killed while the skills
# manager links the new version.
KILLED_INSTALL = """
import signal, sys, time
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher
import vexlor.skills.services.manager as manager

central, base, marker = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
# Ctrl-C interrupts, whatever SIGINT setting the child inherited.
signal.signal(signal.SIGINT, signal.default_int_handler)

class Stuck(manager.SkillsManager):
    def _install_central(self, skill_name, **kwargs):
        Path(marker).write_text("linking")
        time.sleep(60)

manager.SkillsManager = Stuck
skill_fetcher.install_remote_skill("alice@weekly")
"""


def _kill_while_linking(market, central, home, tmp_path, sig=signal.SIGKILL, tmpdir=None,
                        sigint_ignored=False):
    """Returns the child's standard error. With `sigint_ignored` the child
    starts with SIGINT ignored, as under `trap '' INT` or nohup."""
    marker = tmp_path / "marker"
    env = {**os.environ, "HOME": str(home),
           "PYTHONPATH": str(Path(vexlor.__file__).resolve().parent.parent)}
    if tmpdir:
        env["TMPDIR"] = str(tmpdir)
    command = [sys.executable, "-c", KILLED_INSTALL, str(central), market.base, str(marker)]
    if sigint_ignored:
        command = ["sh", "-c", """trap '' INT; exec "$@" """, "sh", *command]
    child = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(400):
            if marker.exists() or child.poll() is not None:
                break
            time.sleep(0.05)
        assert marker.exists(), "the child never reached the skills manager"
        child.send_signal(sig)
        return child.communicate(timeout=30)[1]
    finally:
        child.kill()
        child.wait()


def test_killed_install_leaves_the_new_skill_and_the_next_install_tidies_up(
        market, central, home, tmp_path, entries):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    _kill_while_linking(market, central, home, tmp_path)
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"# new"
    assert len(entries(central)) == 2     # and a hidden folder with the old one

    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert entries(central) == ["weekly"]


def test_a_skill_left_aside_by_a_crash_goes_back_into_place(market, central, home, tmp_path,
                                                            entries):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    _kill_while_linking(market, central, home, tmp_path)
    # A crash between the two renames of a swap (where the file system cannot
    # exchange two entries in one step) leaves neither version in place.
    shutil.rmtree(central / "weekly")

    result = sf.install_remote_skill("alice@weekly", runtime="no-such-tool")
    assert result["success"] is False
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"# old"
    assert entries(central) == ["weekly"]


def test_leftovers_of_other_skills_are_left_alone(market, central, home, tmp_path, entries):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    _kill_while_linking(market, central, home, tmp_path)
    leftover = set(entries(central)) - {"weekly"}

    sf._build_skill_dir("monthly", b"# m", "1.0.0")
    assert set(entries(central)) == {"weekly", "monthly", *leftover}


@pytest.mark.parametrize("sig, sigint_ignored", [
    (signal.SIGKILL, False),
    (signal.SIGINT, False),
    (signal.SIGINT, True),
], ids=["killed", "interrupted", "interrupted-started-with-sigint-ignored"])
def test_a_stopped_manager_step_leaves_nothing_after_the_next_install(
        market, central, home, tmp_path, scratch, tree, entries, sig, sigint_ignored):
    """The copy handed to the skills manager lives in the install's own work
    folder: the system's temporary folder never holds any of it, and the next
    install clears whatever a stopped one left."""
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    stderr = _kill_while_linking(market, central, home, tmp_path, sig, tmpdir=scratch,
                                 sigint_ignored=sigint_ignored)
    if sig == signal.SIGINT:
        assert "KeyboardInterrupt" in stderr
    assert list(scratch.iterdir()) == []

    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert entries(central) == ["weekly"]
    assert tree(central / "weekly") == {
        "SKILL.md": b"# new", "data": "<dir>",
        "data/VERSION.json": b'{"version": "2.0.0", "name": "weekly"}'}
    assert list(scratch.iterdir()) == []


# An install of alice@weekly whose removal of its work folder is killed half-way through: every other
# file below the work folder is gone when the process dies.
KILLED_CLEAN_UP = """
import os, shutil, signal, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base, runtime = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base

class KilledHalfWay:
    def __getattr__(self, name):
        return getattr(shutil, name)

    def rmtree(self, path, **kwargs):
        path = Path(path)
        if path.name.startswith(".vexlor-install-"):
            for file in sorted(p for p in path.rglob("*") if p.is_file())[::2]:
                file.unlink()
            os.kill(os.getpid(), signal.SIGKILL)
        shutil.rmtree(path, **kwargs)

skill_fetcher.shutil = KilledHalfWay()
skill_fetcher.install_remote_skill("alice@weekly", runtime=runtime or None)
"""


def _version(version, files=10):
    return [("SKILL.md", f"# {version}".encode())] + [(f"ref/{i}.md", version.encode()) for i in range(files)]


@pytest.mark.parametrize("runtime", ["", "no-such-tool"], ids=["after-success", "after-failure"])
def test_a_half_deleted_version_never_goes_back_into_place(market, central, make_zip, run_child, entries,
                                                          runtime):
    """Killed while it deletes what it no longer needs (the version it replaced, or after a failure
    the new one, swapped out again), an install leaves that version to be deleted, never put back:
    not even once the skill is gone and the next install fails."""
    sf._build_skill_dir("weekly", make_zip(*_version("1.0.0")), "1.0.0")
    market.publish("alice", "weekly", 7, make_zip(*_version("2.0.0")), latest="2.0.0")
    child = run_child(KILLED_CLEAN_UP, str(central), market.base, runtime, timeout=60)
    assert child.returncode == -signal.SIGKILL, child.stderr
    assert len(entries(central)) == 2     # the skill, and the work folder half removed

    shutil.rmtree(central / "weekly")     # the user removes the skill
    market.publish("alice", "weekly", 7, b"PK\x03\x04 no archive", latest="2.0.0")
    assert sf.install_remote_skill("alice@weekly")["success"] is False
    assert entries(central) == []


# Renames that touch one path (the skill folder) fail with EBUSY, as on a mount
# point, after the first VEXLOR_TEST_RENAME_PASSES of them; with
# VEXLOR_TEST_NO_EXCHANGE set, no two entries are exchanged in one step, as on
# a file system without that; with VEXLOR_TEST_RENAME_HOLD_MS set, the first
# of them takes that long; with VEXLOR_TEST_RENAME_STALL_MARK set, a rename onto
# the path creates that file and stalls for good (to be killed there); with
# VEXLOR_TEST_RENAME_SIGNAL set, the process sends itself that signal right after
# the VEXLOR_TEST_RENAME_SIGNAL_AT-th rename touching the path has succeeded.
RENAME_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int passes = -1;
static int held = 0;
static int done = 0;

/* The result of a real rename, after which the signal may come. */
static int signalled(const char *from, const char *to, int result) {
    const char *path = getenv("VEXLOR_TEST_RENAME_PATH");
    const char *sig = getenv("VEXLOR_TEST_RENAME_SIGNAL");
    if (result != 0 || !path || !sig || (strcmp(from, path) != 0 && strcmp(to, path) != 0))
        return result;
    const char *at = getenv("VEXLOR_TEST_RENAME_SIGNAL_AT");
    if (++done == (at ? atoi(at) : 1)) {
        int saved = errno;
        raise(atoi(sig));
        errno = saved;
    }
    return result;
}

static int refused(const char *from, const char *to) {
    const char *path = getenv("VEXLOR_TEST_RENAME_PATH");
    if (!path || (strcmp(from, path) != 0 && strcmp(to, path) != 0))
        return 0;
    const char *stall = getenv("VEXLOR_TEST_RENAME_STALL_MARK");
    if (stall && strcmp(to, path) == 0) {
        close(open(stall, O_WRONLY | O_CREAT, 0600));
        for (;;)
            pause();
    }
    const char *hold = getenv("VEXLOR_TEST_RENAME_HOLD_MS");
    if (hold && !held) {
        held = 1;
        usleep(atoi(hold) * 1000);
    }
    if (passes < 0) {
        const char *given = getenv("VEXLOR_TEST_RENAME_PASSES");
        passes = given ? atoi(given) : 0;
    }
    if (passes > 0) {
        passes--;
        return 0;
    }
    errno = EBUSY;
    return 1;
}

int rename(const char *from, const char *to) {
    if (refused(from, to))
        return -1;
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    return signalled(from, to, real(from, to));
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
    if (refused(from, to))
        return -1;
    int (*real)(int, const char *, int, const char *) =
        (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    return signalled(from, to, real(from_dir, from, to_dir, to));
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
    if ((flags & RENAME_EXCHANGE) && getenv("VEXLOR_TEST_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    if (refused(from, to))
        return -1;
    int (*real)(int, const char *, int, const char *, unsigned int) =
        (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return signalled(from, to, real(from_dir, from, to_dir, to, flags));
}
"""


@pytest.fixture(scope="session")
def rename_shim(tmp_path_factory):
    """The shim above, built with the system's C compiler (skipped without one)."""
    if not sys.platform.startswith("linux") or not shutil.which("cc"):
        pytest.skip("needs Linux and a C compiler for an LD_PRELOAD shim")
    folder = tmp_path_factory.mktemp("shim")
    (folder / "shim.c").write_text(RENAME_SHIM)
    built = subprocess.run(["cc", "-shared", "-fPIC", "-o", str(folder / "shim.so"),
                            str(folder / "shim.c"), "-ldl"], capture_output=True, text=True)
    if built.returncode != 0:
        pytest.skip("the rename shim does not build: " + built.stderr[-500:])
    return folder / "shim.so"


INSTALL_ONCE = """
import json, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base, runtime = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
print(json.dumps(skill_fetcher.install_remote_skill("alice@weekly", runtime=runtime or None)))
"""

OLD = {"SKILL.md": b"# old", "data": "<dir>",
       "data/VERSION.json": b'{"version": "1.0.0", "name": "weekly"}'}
NEW = {"SKILL.md": b"# new", "data": "<dir>",
       "data/VERSION.json": b'{"version": "2.0.0", "name": "weekly"}'}


@pytest.mark.parametrize("passes, exchange, runtime, in_place, left_aside", [
    # The old folder cannot be moved aside: the swap fails before anything moved.
    (0, True, "", OLD, None),
    # The new folder cannot take its place, nor can the old one go back:
    # the old one stays aside alone, with its skill's name, for the next
    # install to put back.
    (1, False, "", None, OLD),
    # The manager step fails and the new folder cannot leave its place.
    (2, False, "no-such-tool", NEW, None),
], ids=["aside-fails", "swap-and-undo-fail", "undo-fails"])
def test_a_failed_swap_leaves_no_work_behind(market, central, home, tree, entries, run_child,
                                             child_env, rename_shim, passes, exchange, runtime,
                                             in_place, left_aside):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    env = {**child_env, "VEXLOR_TEST_RENAME_PATH": str(central / "weekly"),
           "VEXLOR_TEST_RENAME_PASSES": str(passes),
           "LD_PRELOAD": f"{child_env.get('LD_PRELOAD', '')} {rename_shim}".strip()}
    if not exchange:
        env["VEXLOR_TEST_NO_EXCHANGE"] = "1"
    child = run_child(INSTALL_ONCE, str(central), market.base, runtime, env=env, timeout=60)
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout)["success"] is False

    if in_place is not None:
        assert tree(central / "weekly") == in_place
        assert entries(central) == ["weekly"]
    else:
        (work,) = entries(central)
        assert work.startswith(".vexlor-install-")
        assert tree(central / work) == {"old": "<dir>", **{f"old/{k}": v for k, v in left_aside.items()},
                                        "skill-name": b"weekly"}
        # The next install puts it back before anything else, here to stay,
        # as that install fails in its manager step.
        assert sf.install_remote_skill("alice@weekly", runtime="no-such-tool")["success"] is False
        assert tree(central / "weekly") == left_aside
        assert entries(central) == ["weekly"]


def _shimmed(child_env, rename_shim, folder, **settings):
    """A child's environment on a file system without the exchange of two entries, whose renames
    touching `folder` follow `settings` (see RENAME_SHIM)."""
    return {**child_env, "VEXLOR_TEST_RENAME_PATH": str(folder), "VEXLOR_TEST_RENAME_PASSES": "100",
            "VEXLOR_TEST_NO_EXCHANGE": "1", **settings,
            "LD_PRELOAD": f"{child_env.get('LD_PRELOAD', '')} {rename_shim}".strip()}


def _install_monthly():
    return sf.install_remote_skill("alice@monthly")["success"]


def _build_monthly():
    return sf._build_skill_dir("monthly", b"# monthly", "1.0.0").name == "monthly"


@pytest.mark.parametrize("next_install", [_install_monthly, _build_monthly], ids=["install", "build"])
def test_a_swap_killed_between_its_renames_is_undone_by_the_next_install_of_any_skill(
        market, central, home, tmp_path, tree, entries, child_env, rename_shim, next_install):
    """Without the exchange in one step, a kill after the installed folder moved aside and before
    the new one moved in leaves no skill folder: the next install of any skill puts the old one
    back, under that skill's lock, so never while an install of that skill runs."""
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    market.publish("alice", "monthly", 8, b"# monthly", latest="1.0.0")
    mark = tmp_path / "between-the-renames"
    env = _shimmed(child_env, rename_shim, central / "weekly", VEXLOR_TEST_RENAME_STALL_MARK=str(mark))
    child = subprocess.Popen([sys.executable, "-c", INSTALL_ONCE, str(central), market.base, ""], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 30
        while not mark.exists() and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        assert mark.exists(), child.stderr.read() if child.poll() is not None else "no swap began"
    finally:
        child.kill()
        child.communicate()
    assert not (central / "weekly").exists()

    # While an install of weekly holds its lock, the old folder stays aside, and another skill's
    # install does not wait for it.
    (lock_file,) = central.glob(".vexlor-install-*.lock")
    with open(lock_file, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        outcome = []
        meanwhile = threading.Thread(target=lambda: outcome.append(next_install()), daemon=True)
        meanwhile.start()
        meanwhile.join(30)
        assert outcome == [True]
        assert not (central / "weekly").exists()
    assert next_install() is True
    assert tree(central / "weekly") == OLD
    assert entries(central) == ["monthly", "weekly"]


def _name_file(text):
    def plant(work):
        (work / "skill-name").write_bytes(text)
    return plant


def _linked_name_file(work):
    (work.parent.parent / "name").write_bytes(b"weekly")
    (work / "skill-name").symlink_to(work.parent.parent / "name")


def _no_build_left(work):
    (work / "skill-name").write_bytes(b"weekly")
    (work / "new").rmdir()


@pytest.mark.parametrize("plant, restored", [
    (_name_file(b"weekly"), True),
    (_name_file(b"daily"), False),                 # another skill's name: not the lock taken
    (_name_file(b"../escaped"), False),
    (_name_file(b"weekly\xff"), False),            # no UTF-8
    (_name_file(b"weekly" * 50), False),           # longer than any skill name
    (_linked_name_file, False),
    (lambda work: None, False),                    # no record of the skill
    (_no_build_left, False),                       # the new folder came into place first
], ids=["own-name", "other-name", "climbing-name", "not-utf8", "too-long", "linked-record", "no-record",
        "no-build-waiting"])
def test_a_stopped_swap_goes_back_only_into_the_place_its_work_folder_names(central, tree, entries, plant,
                                                                           restored):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    (lock_file,) = central.glob(".vexlor-install-*.lock")
    shutil.rmtree(central / "weekly")
    work = central / (lock_file.name.removesuffix(".lock") + "-planted")
    (work / "old").mkdir(parents=True)
    (work / "old" / "SKILL.md").write_bytes(b"# old")
    (work / "new").mkdir()
    plant(work)
    sf._build_skill_dir("monthly", b"# monthly", "1.0.0")
    if restored:
        assert entries(central) == ["monthly", "weekly"]
        assert tree(central / "weekly") == {"SKILL.md": b"# old"}
    else:
        assert entries(central) == sorted(["monthly", work.name])
        assert (work / "old" / "SKILL.md").read_bytes() == b"# old"
    # Nothing went anywhere else.
    assert sorted(path.name for path in central.parent.iterdir()) == (
        ["name", "skills"] if plant is _linked_name_file else ["skills"])


class InterruptedCleanUp:
    """The host's shutil, save that the first removal of a work folder is
    stopped by Ctrl-C after it removed one of the folder's entries."""

    def __init__(self):
        self.interrupt = None

    def __getattr__(self, name):
        return getattr(shutil, name)

    def rmtree(self, path, **kwargs):
        path = Path(path)
        if self.interrupt is None and path.name.startswith(".vexlor-install-"):
            shutil.rmtree(min(path.iterdir()), **kwargs)
            self.interrupt = KeyboardInterrupt()
            raise self.interrupt
        shutil.rmtree(path, **kwargs)


def _install(runtime=None):
    return sf.install_remote_skill("alice@weekly", runtime=runtime)


@pytest.mark.parametrize("step, in_place", [
    (lambda: _install(), NEW),
    (lambda: _install("no-such-tool"), OLD),     # the old version goes back first
    (lambda: sf._build_skill_dir("weekly", b"# new", "2.0.0"), NEW),
], ids=["install", "failed-install", "build"])
def test_ctrl_c_during_the_last_clean_up_lets_it_finish_first(market, central, home, tree,
                                                             entries, monkeypatch, step, in_place):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    shutil_double = InterruptedCleanUp()
    monkeypatch.setattr(sf, "shutil", shutil_double)
    with pytest.raises(KeyboardInterrupt) as caught:
        step()
    assert caught.value is shutil_double.interrupt
    assert entries(central) == ["weekly"]
    assert tree(central / "weekly") == in_place


# A daemon thread installs while the process ends; the program's exit hook, registered before the
# modules load and so run after theirs, waits for it.
INSTALL_AT_EXIT = """
import atexit, sys, threading
done, results = threading.Event(), []
atexit.register(lambda: print(done.wait(30), results))

from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base

def install():
    results.append(skill_fetcher.install_remote_skill("alice@weekly")["success"])
    done.set()

threading.Thread(target=install, daemon=True).start()
"""


def test_a_swap_without_exchange_runs_to_its_end_while_the_process_ends(market, central, tree, entries,
                                                                      run_child, child_env, rename_shim):
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    env = {**child_env, "VEXLOR_TEST_RENAME_PATH": str(central / "weekly"), "VEXLOR_TEST_RENAME_PASSES": "100",
           "VEXLOR_TEST_RENAME_HOLD_MS": "500", "VEXLOR_TEST_NO_EXCHANGE": "1",
           "LD_PRELOAD": f"{child_env.get('LD_PRELOAD', '')} {rename_shim}".strip()}
    child = run_child(INSTALL_AT_EXIT, str(central), market.base, env=env, timeout=60)
    assert (child.returncode, child.stdout, child.stderr) == (0, "True [True]\n", "")
    assert tree(central / "weekly") == NEW
    assert entries(central) == ["weekly"]


# Installs (or builds) alice@weekly, stopped by a signal whose handler raises: Ctrl-C's
# KeyboardInterrupt, or SystemExit from a SIGTERM handler.
INTERRUPTED_SWAP = """
import signal, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base, how = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
signal.signal(signal.SIGINT, signal.default_int_handler)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
if how == "install":
    skill_fetcher.install_remote_skill("alice@weekly")
elif how == "failed-install":
    skill_fetcher.install_remote_skill("alice@weekly", runtime="no-such-tool")
else:
    skill_fetcher._build_skill_dir("weekly", b"# new", "2.0.0")
"""


@pytest.mark.parametrize("how", ["install", "build"])
@pytest.mark.parametrize("at", [1, 2], ids=["after-moving-aside", "after-moving-in"])
@pytest.mark.parametrize("sig, returncode, said", [
    (signal.SIGINT, -signal.SIGINT, "KeyboardInterrupt"),
    (signal.SIGTERM, 3, ""),
], ids=["ctrl-c", "sigterm-exit"])
def test_an_interrupt_raised_after_a_rename_of_the_swap_keeps_the_installed_skill(
        market, central, tree, entries, run_child, child_env, rename_shim, how, at, sig, returncode, said):
    """Without the exchange in one step, the swap renames twice; an exception raised by a signal
    handler right after either rename succeeded puts the installed version back whole, files the
    user added to it included, and leaves nothing else behind."""
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    (central / "weekly" / "notes.md").write_bytes(b"the user's own")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    env = _shimmed(child_env, rename_shim, central / "weekly", VEXLOR_TEST_RENAME_SIGNAL=str(int(sig)),
                   VEXLOR_TEST_RENAME_SIGNAL_AT=str(at))
    child = run_child(INTERRUPTED_SWAP, str(central), market.base, how, env=env, timeout=60)
    assert child.returncode == returncode and said in child.stderr, child.stderr
    assert tree(central / "weekly") == {**OLD, "notes.md": b"the user's own"}
    assert entries(central) == ["weekly"]


@pytest.mark.parametrize("at", [3, 4], ids=["after-taking-the-new-one-out", "after-putting-the-old-one-back"])
def test_an_interrupt_raised_after_a_rename_of_an_undo_loses_no_version(
        market, central, tree, entries, run_child, child_env, rename_shim, at):
    """Ctrl-C right after a rename that undoes a swap (the manager step failed): the installed
    version is back in place, or waits aside for the next install to put it back, never deleted."""
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    (central / "weekly" / "notes.md").write_bytes(b"the user's own")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    env = _shimmed(child_env, rename_shim, central / "weekly", VEXLOR_TEST_RENAME_SIGNAL=str(int(signal.SIGINT)),
                   VEXLOR_TEST_RENAME_SIGNAL_AT=str(at))
    child = run_child(INTERRUPTED_SWAP, str(central), market.base, "failed-install", env=env, timeout=60)
    assert child.returncode == -signal.SIGINT and "KeyboardInterrupt" in child.stderr, child.stderr
    if at == 4:
        assert entries(central) == ["weekly"]
    assert sf.install_remote_skill("alice@weekly", runtime="no-such-tool")["success"] is False
    assert tree(central / "weekly") == {**OLD, "notes.md": b"the user's own"}
    assert entries(central) == ["weekly"]
