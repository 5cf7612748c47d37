"""Installs of one skill take turns, in threads and in processes: however they
interleave, each ends as it would alone, the skill folder holds one whole
version (the one the last of them installed) and nothing of the installer's
work stays beside it."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import vexlor
import vexlor.skills.services.manager as manager
from vexlor.skills.marketplace import skill_fetcher as sf

OTHER, FIRST, SECOND = "0.9.0", "1.0.0", "2.0.0"
# Installed before each round: another version, one of the two, or nothing.
STARTS = [OTHER, FIRST, None]
ROUNDS = 3


def _members(version):
    # Names every version has, with other contents, and names of this version
    # alone, so that a mix of two versions shows.
    return ([("SKILL.md", f"# weekly {version}".encode())]
            + [(f"ref/common-{i}.md", version.encode()) for i in range(10)]
            + [(f"ref/{version}-{i}.md", b"x") for i in range(11)])


def _whole(version):
    """The tree of the skill folder holding exactly this version."""
    expected = {"SKILL.md": f"# weekly {version}".encode(), "ref": "<dir>", "data": "<dir>",
                "data/VERSION.json": f'{{"version": "{version}", "name": "weekly"}}'.encode()}
    expected.update((name, body) for name, body in _members(version)[1:])
    return expected


def _version_of(folder):
    return json.loads((folder / "data" / "VERSION.json").read_text("utf-8"))["version"]


@pytest.fixture
def shop(market, central, home, make_zip):
    """alice@weekly in three versions, each download slowed a little at random."""
    market.skills[("alice", "weekly")] = {"id": 7, "latest_version": SECOND}
    for version in (OTHER, FIRST, SECOND):
        url = market.serve(f"/files/{version}.zip", make_zip(*_members(version)))
        market.download_urls[f"7@{version}"] = url
    market.before_file = lambda: time.sleep(random.uniform(0, 0.03))
    return market


def _start_from(central, make_zip, version):
    shutil.rmtree(central / "weekly", ignore_errors=True)
    if version:
        sf._build_skill_dir("weekly", make_zip(*_members(version)), version)


def _check_round(central, tree, entries, payloads, last):
    """Both installs succeeded; the folder holds the version of the last one."""
    assert [p["success"] for p in payloads] == [True, True], payloads
    assert last in {p["data"]["version"] for p in payloads}
    assert tree(central / "weekly") == _whole(last)
    assert entries(central) == ["weekly"]


@pytest.mark.parametrize("start", STARTS)
def test_two_threads(shop, central, tree, entries, scratch, make_zip, monkeypatch, start):
    handed = []     # (version, tree) of every copy the manager was given, in order

    class Slow(manager.SkillsManager):
        def _install_central(self, skill_name, **kwargs):
            time.sleep(random.uniform(0, 0.03))
            template = kwargs["template_dir"]
            handed.append((_version_of(template), tree(template)))
            return super()._install_central(skill_name, **kwargs)

    monkeypatch.setattr(manager, "SkillsManager", Slow)
    for _ in range(ROUNDS):
        _start_from(central, make_zip, start)
        handed.clear()
        gate = threading.Barrier(2)
        payloads, escaped = [None, None], []

        def install(slot, version):
            gate.wait()
            try:
                payloads[slot] = sf.install_remote_skill("alice@weekly", version)
            except BaseException as error:   # noqa: B036 - nothing may escape
                escaped.append(error)

        threads = [threading.Thread(target=install, args=(i, v))
                   for i, v in enumerate((FIRST, SECOND))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        assert escaped == []
        # Each install handed the manager one whole version, the one it built.
        assert sorted(version for version, _ in handed) == [FIRST, SECOND]
        assert all(copy == _whole(version) for version, copy in handed)
        _check_round(central, tree, entries, payloads, handed[-1][0])
        assert list(scratch.iterdir()) == []


# One install in a child process: it waits for a line on stdin so that the
# two children start together, and logs the version its manager step works on.
CHILD = """
import json, random, sys, time
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher
import vexlor.skills.services.manager as manager

central, base, version, log = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base

class Slow(manager.SkillsManager):
    def _install_central(self, skill_name, **kwargs):
        time.sleep(random.uniform(0, 0.03))
        with open(log, "a") as out:
            out.write(version + "\\n")
        return super()._install_central(skill_name, **kwargs)

manager.SkillsManager = Slow
print("ready", flush=True)
sys.stdin.readline()
print(json.dumps(skill_fetcher.install_remote_skill("alice@weekly", version)))
"""


@pytest.mark.parametrize("start", STARTS)
def test_two_processes(shop, central, home, tmp_path, tree, entries, make_zip, start):
    env = {**os.environ, "HOME": str(home),
           "PYTHONPATH": str(Path(vexlor.__file__).resolve().parent.parent)}
    log = tmp_path / "manager.log"
    for _ in range(ROUNDS):
        _start_from(central, make_zip, start)
        log.write_text("")
        children = [subprocess.Popen([sys.executable, "-c", CHILD, str(central), shop.base,
                                      version, str(log)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     text=True)
                    for version in (FIRST, SECOND)]
        try:
            for child in children:
                assert child.stdout.readline() == "ready\n"
            for child in children:
                child.stdin.write("go\n")
                child.stdin.flush()
            outputs = [child.communicate(timeout=30)[0] for child in children]
        finally:
            for child in children:
                child.kill()
                child.wait()
        assert [child.returncode for child in children] == [0, 0]
        payloads = [json.loads(output) for output in outputs]
        steps = log.read_text().split()
        assert sorted(steps) == [FIRST, SECOND]
        _check_round(central, tree, entries, payloads, steps[-1])


def test_the_installers_own_names_are_no_skill_names(market, central, home, monkeypatch):
    seen = {}   # what stands beside the skill while it is installed: name -> is a folder

    class Looking(manager.SkillsManager):
        def _install_central(self, skill_name, **kwargs):
            seen.update((path.name, path.is_dir()) for path in central.iterdir()
                        if path.name != skill_name)
            return super()._install_central(skill_name, **kwargs)

    monkeypatch.setattr(manager, "SkillsManager", Looking)
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    # The work folder holding the old version aside, and the lock file.
    assert sorted(seen.values()) == [False, True]
    (work,) = (name for name, is_dir in seen.items() if is_dir)
    # Also any other name a work folder of the skill could be given.
    names = [*seen, work.rsplit("-", 1)[0] + "-victim"]
    for name in names:
        identifier = "mallory@" + name
        result = sf.install_remote_skill(identifier)
        assert result["error"] == {"type": "ValueError", "message": f"标识符格式错误: {identifier!r}"}
        with pytest.raises(ValueError):
            sf._build_skill_dir(name, b"# mallory", "1.0.0")
    assert not any("mallory" in path for path in market.paths())
    assert (central / "weekly" / "SKILL.md").read_bytes() == b"# new"


def _access_modes(path):
    """The access modes (os.O_RDONLY, ...) of this process's open descriptors of a file."""
    modes = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{fd}") != str(path):
                continue
            with open(f"/proc/self/fdinfo/{fd}") as info:
                flags = next(line for line in info if line.startswith("flags:")).split()[1]
        except OSError:
            continue
        modes.append(int(flags, 8) & os.O_ACCMODE)
    return modes


@pytest.mark.skipif(not os.path.isdir("/proc/self/fdinfo"), reason="needs /proc/self/fdinfo")
def test_a_read_only_lock_file_serves_through_a_read_only_descriptor(market, central, home,
                                                                      monkeypatch):
    """A lock file left read-only (by a run under another user) takes the lock
    as before: the installer holds it through a descriptor without write
    access, which is all flock needs. (Run as root, only the mode shows it.)"""
    sf._build_skill_dir("weekly", b"# old", "1.0.0")
    (lock_file,) = central.glob(".*.lock")
    lock_file = lock_file.resolve()
    lock_file.chmod(0o444)
    held = []

    class Looking(manager.SkillsManager):
        def _install_central(self, skill_name, **kwargs):
            held.extend(_access_modes(lock_file))
            return super()._install_central(skill_name, **kwargs)

    monkeypatch.setattr(manager, "SkillsManager", Looking)
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
    assert held == [os.O_RDONLY]
    assert _access_modes(lock_file) == []


# Two installs of alice@weekly in two greenlets of one thread, as a gevent host
# runs them: time.sleep hands over to the hub, and the first install is
# suspended inside the skills manager, holding the skill's lock, while the
# second one waits for it.
GREENLETS = """
import json, sys, time
from pathlib import Path
import greenlet
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher
import vexlor.skills.services.manager as manager

central, base = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
hub = greenlet.getcurrent()
steps = []

def cooperative_sleep(seconds):
    steps.append("wait")
    hub.switch()

time.sleep = cooperative_sleep

class Suspending(manager.SkillsManager):
    def _install_central(self, skill_name, **kwargs):
        record = Path(kwargs["template_dir"]) / "data" / "VERSION.json"
        steps.append("manager " + json.loads(record.read_text("utf-8"))["version"])
        hub.switch()  # as a network call under gevent would
        return super()._install_central(skill_name, **kwargs)

manager.SkillsManager = Suspending
results = {}
installs = [greenlet.greenlet(lambda v=v: results.__setitem__(
    v, skill_fetcher.install_remote_skill("alice@weekly", v))) for v in ("1.0.0", "2.0.0")]
for g in installs:
    g.switch()
while not all(g.dead for g in installs):
    for g in installs:
        if not g.dead:
            g.switch()
print(json.dumps({"steps": steps, "success": [results[v]["success"] for v in ("1.0.0", "2.0.0")]}))
"""


def test_a_waiting_install_hands_over_to_the_others_of_its_thread(shop, central, tree, entries,
                                                                  child_env, run_child):
    pytest.importorskip("greenlet")
    env = dict(child_env)
    # Greenlets copy stacks aside and back, which the sanitizer's stack checks
    # cannot follow: its run names a build without them.
    if os.environ.get("VEXLOR_GREENLET_PYTHONPATH"):
        env["PYTHONPATH"] = os.environ["VEXLOR_GREENLET_PYTHONPATH"]
    child = run_child(GREENLETS, str(central), shop.base, timeout=30, env=env)
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    assert outcome["success"] == [True, True]
    # The second install waited, handing over, until the first left the manager.
    steps = outcome["steps"]
    assert steps[0] == "manager 1.0.0" and steps[-1] == "manager 2.0.0"
    assert set(steps[1:-1]) == {"wait"}
    assert tree(central / "weekly") == _whole(SECOND)
    assert entries(central) == ["weekly"]


# An install of alice@weekly while the skill's lock is held by another open
# file (as another install's would be); time.sleep, as Ctrl-C would, raises
# KeyboardInterrupt at its third pause. A second install follows.
HELD_LOCK = """
import fcntl, json, sys, time
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

central, base = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
pauses = []

def sleep(seconds):
    pauses.append(seconds)
    if len(pauses) == 3:
        raise KeyboardInterrupt

(lock_file,) = Path(central).glob(".*.lock")
with open(lock_file, "rb") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    time.sleep = sleep
    try:
        skill_fetcher.install_remote_skill("alice@weekly")
    except KeyboardInterrupt:
        interrupted = True
unchanged = (Path(central) / "weekly" / "SKILL.md").read_bytes() == b"# installed"
second = skill_fetcher.install_remote_skill("alice@weekly")["success"]
print(json.dumps([interrupted, pauses, unchanged, second]))
"""


def test_ctrl_c_ends_the_wait_for_a_held_lock(market, central, run_child):
    sf._build_skill_dir("weekly", b"# installed", "1.0.0")
    market.publish("alice", "weekly", 7, b"# new", latest="2.0.0")
    child = run_child(HELD_LOCK, str(central), market.base, timeout=30)
    assert child.returncode == 0, child.stderr
    interrupted, pauses, unchanged, second = json.loads(child.stdout)
    # Short pauses, time.sleep looked up at each; nothing changed, and the
    # lock is free again once the wait ended.
    assert interrupted and len(pauses) == 3 and all(0 < pause <= 0.1 for pause in pauses)
    assert unchanged and second


# An install of alice@weekly 1.0.0 on a thread, held in the skills manager (so holding the skill's
# lock) until the process is killed; meanwhile the program forks, and the child installs 2.0.0,
# writing whether it succeeded to argv[3]. The parent prints the child's pid.
FORKED = """
import json, os, sys, threading, time
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher
import vexlor.skills.services.manager as manager

central, base, outcome = sys.argv[1:]
packaging.CENTRAL_SKILLS_DIR = Path(central)
client.MARKETPLACE_BASE_URL = base
parent = os.getpid()
entered = threading.Event()

class Holding(manager.SkillsManager):
    def _install_central(self, skill_name, **kwargs):
        if os.getpid() == parent:
            entered.set()
            time.sleep(3600)
        return super()._install_central(skill_name, **kwargs)

manager.SkillsManager = Holding
threading.Thread(target=skill_fetcher.install_remote_skill, args=("alice@weekly", "1.0.0"),
                 daemon=True).start()
entered.wait(30)
pid = os.fork()
if pid == 0:
    try:
        success = skill_fetcher.install_remote_skill("alice@weekly", "2.0.0")["success"]
        Path(outcome).write_text(json.dumps(success))
    finally:
        os._exit(0)
print(pid, flush=True)
time.sleep(3600)
"""

INSTALL = """
import json, sys
from pathlib import Path
from vexlor.skills import packaging
from vexlor.skills.marketplace import client, skill_fetcher

packaging.CENTRAL_SKILLS_DIR = Path(sys.argv[1])
client.MARKETPLACE_BASE_URL = sys.argv[2]
print(json.dumps(skill_fetcher.install_remote_skill("alice@weekly", sys.argv[3])["success"]))
"""


def test_a_forked_child_holds_none_of_its_parents_install_locks(shop, central, tmp_path, child_env,
                                                                 run_child, tree, entries, make_zip):
    """The child's install waits while the parent's runs, and once the parent is killed, it and a
    third process's install finish within seconds."""
    _start_from(central, make_zip, OTHER)
    outcome = tmp_path / "child-outcome"
    parent = subprocess.Popen([sys.executable, "-c", FORKED, str(central), shop.base, str(outcome)],
                              env=child_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    child = None
    try:
        child = int(parent.stdout.readline())
        time.sleep(1)
        assert not outcome.exists()   # waiting for the parent's install
        parent.kill()
        parent.wait()
        third = run_child(INSTALL, str(central), shop.base, FIRST, timeout=10)
        assert (third.returncode, third.stdout.strip()) == (0, "true"), third.stderr
        deadline = time.monotonic() + 10
        while not outcome.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert outcome.read_text() == "true"
    finally:
        parent.kill()
        parent.wait()
        if child and not outcome.exists():
            try:
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
    # Whichever came last, the folder holds one whole version and the installer's work is gone.
    installed = _version_of(central / "weekly")
    assert installed in (FIRST, SECOND)
    assert tree(central / "weekly") == _whole(installed)
    assert entries(central) == ["weekly"]
