"""A signal handler's exception while sync_catalog_async imports what its reports need, on the caller's
thread: it reaches the caller as in plain Python, no report is started after it, and nothing the import
took is left held, so no report waits past its deadline. Each program runs in a child interpreter."""

import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import vexlor

SRC = str(Path(vexlor.__file__).resolve().parent.parent)
SYNCED = "MCP 工具清单已同步：新增模块 0 个，新增工具 1 个，更新描述 0 个\n"
PARALLEL = 4


def run(code, *args, timeout=60):
    env = {**os.environ, "PYTHONPATH": SRC, "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"}
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "VEXLOR_LEAK_CHECK"):
        env.pop(name, None)
    try:
        child = subprocess.run([sys.executable, "-c", code, *map(str, args)], env=env, capture_output=True,
                               text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ("hung", "", "")
    return (child.returncode, child.stdout, child.stderr)


BACKEND = """
import http.server, logging, signal, sys, threading
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")

class Backend(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        body = b'{"created_tools": 1}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

backend = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Backend)
threading.Thread(target=backend.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{backend.server_address[1]}/v1/mcp/verify-key"

def reports():
    return [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]

def import_elsewhere():
    # Another thread imports a module nobody imported yet: it waits for no lock left held.
    importing = threading.Thread(target=__import__, args=("colorsys",), daemon=True)
    importing.start()
    importing.join(5)
    return "imports" if not importing.is_alive() else "import blocked"
"""

# The first import of urllib.request meets the watchdog's exception, raised by its SIGUSR1 handler, or
# an error of the import itself. HOLD: what the import holds at that
# moment; CPython's importlib takes its global lock and only then enters the block that gives it back,
# and a handler that runs in between leaves it held.
INTERRUPTED_IMPORT = BACKEND + """
import _imp, importlib.abc

def watchdog(signum, frame):
    raise TimeoutError("watchdog")

signal.signal(signal.SIGUSR1, watchdog)
met = []

class Interrupting(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path=None, target=None):
        if name == "urllib.request" and not met:
            met.append(name)
            HOLD
            RAISE
        return None

sys.meta_path.insert(0, Interrupting())
import vexlor.mcp.mcp_roster as roster
catalog = [roster._build_catalog_item("t", "query", "规划")]
try:
    roster.sync_catalog_async(url, catalog=catalog)
    print("returned", len(reports()))
except TimeoutError as e:
    print("raised", repr(e), len(reports()))
for report in reports():
    report.join(15)
print(_imp.lock_held(), import_elsewhere())
roster.sync_catalog_async(url, catalog=catalog)
for report in reports():
    report.join(15)
print(len(reports()))
"""
BY_THE_HANDLER = "signal.raise_signal(signal.SIGUSR1)"
BY_THE_IMPORT = 'raise RuntimeError("cannot load")'


@pytest.mark.parametrize(
    "hold, cause, expected",
    [
        ("", BY_THE_HANDLER, "raised TimeoutError('watchdog') 0\nFalse imports\n" + SYNCED + "0\n"),
        ("_imp.acquire_lock()", BY_THE_HANDLER, "raised TimeoutError('watchdog') 0\nFalse imports\n" + SYNCED + "0\n"),
        # A module that cannot be imported is left to the report, which imports it again.
        ("", BY_THE_IMPORT, "returned 1\n" + SYNCED + "False imports\n" + SYNCED + "0\n"),
    ],
    ids=["a handler's exception", "a handler's exception with the import lock just taken", "an import error"],
)
def test_an_interrupted_import_reaches_the_caller_and_leaves_nothing_held(hold, cause, expected):
    code = INTERRUPTED_IMPORT.replace("HOLD", hold).replace("RAISE", cause)
    assert run(code) == (0, expected, "")


# A watchdog whose SIGALRM handler raises an ordinary exception interrupts the program's first three
# reports at a random moment each (seeded by the run). (Not an OSError such as TimeoutError: importlib
# takes one raised in its own file-system probes for a missing file and goes on, in any import on the
# main thread.) One raised while a finalizer or a weakref callback runs is CPython's to report as
# unraisable, wherever the main thread is; it is counted apart. Every time the handler raised, the caller met its exception;
# an exit hook then waits for each report for longer than its three-second deadline, and another thread
# still imports. ROSTER is the roster, or the same sync in plain Python, whose thread does the imports.
WATCHDOG = """
import atexit, random, time
atexit.register(lambda: print("swallowed", swallowed, "stuck", sum(not wait(r) for r in reports()),
                              import_elsewhere()))

def wait(report):
    # Polled: a report whose start the watchdog interrupted may never have started.
    until = time.monotonic() + 6
    while report.is_alive() and time.monotonic() < until:
        time.sleep(0.05)
    return not report.is_alive()

""" + BACKEND + """
ROSTER
roster._SYNC_TIMEOUT_SECONDS = 3
catalog = [roster._build_catalog_item("t", "query", "规划")]
state = {"armed": False, "fired": False}

class Expired(Exception):
    pass

unraisable = []
sys.unraisablehook = lambda report: (unraisable.append(report) if isinstance(report.exc_value, Expired)
                                     else sys.__unraisablehook__(report))

def watchdog(signum, frame):
    if state["armed"]:
        state["fired"] = True
        raise Expired("watchdog")

signal.signal(signal.SIGALRM, watchdog)
random.seed(int(sys.argv[1]))
swallowed = 0
for limit in (0.06, 0.01, 0.01):
    state.update(armed=True, fired=False)
    reported = len(unraisable)
    try:
        signal.setitimer(signal.ITIMER_REAL, random.uniform(0, limit))
        roster.sync_catalog_async(url, catalog=catalog)
        state["armed"] = False
        swallowed += state["fired"] and len(unraisable) == reported
    except Expired:
        pass
    state["armed"] = False
    signal.setitimer(signal.ITIMER_REAL, 0)
"""
PLAIN_ROSTER = """
import types

def post(sync_url, tools):
    import json, urllib.request
    log = logging.getLogger("vexlor.mcp.mcp_roster")
    try:
        request = urllib.request.Request(sync_url, data=json.dumps({"tools": tools}).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=roster._SYNC_TIMEOUT_SECONDS) as reply:
            counts = json.loads(reply.read())
        log.info("MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个",
                 *(counts.get(key, 0) for key in ("created_modules", "created_tools", "updated_tools")))
    except Exception as exc:
        log.warning("MCP 工具清单同步异常: %s", exc)

def sync_catalog_async(auth_verify_url, *, catalog):
    sync_url = auth_verify_url.removesuffix("/verify-key") + "/sync-tools"
    threading.Thread(target=post, args=(sync_url, list(catalog)), name="mcp-tool-sync", daemon=True).start()

roster = types.SimpleNamespace(sync_catalog_async=sync_catalog_async,
                               _build_catalog_item=lambda *item: dict(zip(("name", "module", "description"), item)))
"""
ROSTERS = {"modules": "import vexlor.mcp.mcp_roster as roster", "plain": PLAIN_ROSTER}
# CPython's own report of a thread whose start the watchdog interrupted (threading.Thread.start then
# forgets it before the thread does, and the process may end while it prints): plain Python prints it
# alike.
INTERRUPTED_START = re.compile(
    r"Exception ignored in thread started by <bound method Thread\._bootstrap of <Thread\(mcp-tool-sync[^\n]*\n"
    r"(?:(?:Traceback|  )[^\n]*(?:\n|$))*(?:KeyError: <Thread\(mcp-tool-sync[^\n]*\n)?")


@pytest.mark.parametrize("roster, runs", [("modules", 60), ("plain", 20)], ids=ROSTERS)
def test_a_watchdog_interrupting_the_first_reports(roster, runs):
    code = WATCHDOG.replace("ROSTER", ROSTERS[roster])
    with ThreadPoolExecutor(PARALLEL) as pool:
        ended = list(pool.map(lambda seed: run(code, seed), range(runs)))
    # Only the end of each run is compared: the reports' own lines come in any number.
    assert [(status, out.splitlines()[-1:], INTERRUPTED_START.sub("", err)) for status, out, err in ended] == [
        (0, ["swallowed 0 stuck 0 imports"], "")] * runs
