"""How a process ends while threads are inside the modules' calls: whatever those threads wait on or
compute, the process exits 0 with nothing on stderr, and the program's own work (its exit hooks, the
workers they start, the threads it joins) is done. Each case runs several times side by side in child
interpreters (VEXLOR_EXIT_RUNS sets how many)."""

import os
import shutil
import signal
import subprocess
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_interpreter import PLANNING_THREADS, SLOW_TO_GO, run_child

RUNS = int(os.environ.get("VEXLOR_EXIT_RUNS", "4"))
PARALLEL = 4

# A daemon thread inside RufusScribe.write, whose formatter (a host callback) runs CALLBACK; the main
# thread ends once the callback began, while a slow __del__ keeps the interpreter finalizing.
IN_A_CALLBACK = SLOW_TO_GO + """
import threading, time
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

inside = threading.Event()

class Formatter:
    def format_data(self, data):
        inside.set()
{callback}
        return ""

threading.Thread(target=RufusScribe(formatter=Formatter()).write, args=({{"asin": "B0TEST"}}, "/tmp"),
                 daemon=True).start()
inside.wait(10)
print("done")
"""


def in_a_callback(body):
    return IN_A_CALLBACK.format(callback=textwrap.indent(textwrap.dedent(body), " " * 8))


SLEEPING = in_a_callback("time.sleep(1.3)")

COMPUTING = in_a_callback("""
until = time.monotonic() + 2.5
while time.monotonic() < until:
    sum(range(1000))
""")

BLOCKED_IN_C = in_a_callback("""
import os
read, write = os.pipe()
threading.Timer(1.3, os.write, (write, b"x")).start()
os.read(read, 1)
""")

SWALLOWING = in_a_callback("""
for _ in range(60):
    try:
        time.sleep(0.05)
    except:
        pass
""")

# Registered before the modules load, the hook runs after theirs: its worker is the program's own work.
WORKER_IN_AN_EXIT_HOOK = """
import atexit, json, threading
from pathlib import Path

def services():
    from vexlor.api import cors
    from vexlor.mcp import mcp_roster
    from vexlor.skills.marketplace import skill_fetcher
    from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe
    from vexlor.query.services.planner import blueprint
    from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
    from vexlor.query.services.planner.component_values import ComponentEnumerator
    payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
    plan = blueprint.build_model_blueprint(MetadataAdapter(payload), "上月各店铺的销售额",
                                           enum_fn=ComponentEnumerator(payload))
    return [cors.is_allowed_prototype_origin("http://localhost:4173"),
            mcp_roster._build_catalog_item("t", "query", "规划")["name"],
            skill_fetcher._parse_identifier("alice@report")[1],
            RufusScribe()._build_filename({"asin": "B0TEST"}).startswith("B0TEST-"),
            isinstance(plan, dict)]

def flush():
    results = []
    worker = threading.Thread(target=lambda: results.append(services()))
    worker.start()
    worker.join()
    print(results)

atexit.register(flush)
""" + PLANNING_THREADS

RE_RAISED = """
import atexit, threading

def flush():
    errors = []
    def work():
        try:
            from vexlor.api import cors
            cors.is_allowed_prototype_origin("http://localhost:4173")
            1 / 0
        except BaseException as e:
            errors.append(e)
    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    raise errors[0]

atexit.register(flush)
import vexlor.api.cors
"""

# A CLI that imports the roster lazily to report its tools at exit.
IMPORTED_BY_AN_EXIT_HOOK = """
import atexit, socket, threading

server = socket.create_server(("127.0.0.1", 0))
threading.Thread(target=lambda: [server.accept() for _ in range(3)], daemon=True).start()

def report():
    import vexlor.mcp.mcp_roster as roster
    roster.sync_catalog_async(f"http://127.0.0.1:{server.getsockname()[1]}/v1/mcp/verify-key",
                              catalog=[roster._build_catalog_item("t", "query", "规划")])
    # Asked for once the program has ended: not started.
    print("reported", [t.name for t in threading.enumerate() if t.name == "mcp-tool-sync"])

atexit.register(report)
""" + SLOW_TO_GO

# The roster's outcomes as logged: each report logs one.
OUTCOMES = """
import logging

class Outcomes(logging.Handler):
    def __init__(self):
        super().__init__()
        self.seen = []

    def emit(self, record):
        self.seen.append(record.getMessage())

outcomes = Outcomes()
logging.getLogger("vexlor.mcp.mcp_roster").addHandler(outcomes)
"""

# The backend never accepts and its backlog is full: reports wait in connect() when the process ends.
# The hook, registered before the roster loads, runs after the modules' own and waits for them: they
# are not cut short, each runs on until its deadline (a second here) ends it, and the hook's wait
# with it.
UNACCEPTED = OUTCOMES + """
import atexit, socket, threading, time

def gone():
    reports = [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]
    print(len(reports), [t.name for t in reports if not t.join(15) and t.is_alive()], sorted(set(outcomes.seen)),
          len(outcomes.seen))

atexit.register(gone)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(0)
waiting = socket.create_connection(server.getsockname())  # the backlog is full from now on
import vexlor.mcp.mcp_roster as roster
roster._SYNC_TIMEOUT_SECONDS = 1
for _ in range(20):
    roster.sync_catalog_async(f"http://127.0.0.1:{server.getsockname()[1]}/v1/mcp/verify-key",
                              catalog=[roster._build_catalog_item("t", "query", "规划")])
time.sleep(0.2)
"""

# enum_fn guards a cache with a lock; a later exit hook takes the same lock.
HOST_LOCK = """
import atexit, threading
lock = threading.Lock()

def last_hook():
    if lock.acquire(timeout=10):
        print("lock free")

atexit.register(last_hook)
ENUM_SECONDS = 0
""" + PLANNING_THREADS.replace("def slow_enum(*args, **kwargs):\n    time.sleep(ENUM_SECONDS)\n", """
def slow_enum(*args, **kwargs):
    lock.acquire()
    try:
        time.sleep(0.01)
    finally:
        lock.release()
""")

# CPython ends a subinterpreter left at exit on the assumption that at most one thread of its own is
# alive (plain Python aborts with more), so one daemon thread plans there.
ONE_PLANNING_THREAD = "ENUM_SECONDS = 0\n" + PLANNING_THREADS.replace("range(4)", "range(1)")

SUBINTERPRETER_PLANNING = """
import _interpreters, time
other = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.exec(other, {planning!r})
assert failure is None, failure
time.sleep(0.3)
print("done")
""".replace("{planning!r}", repr(ONE_PLANNING_THREAD))

# A subinterpreter that loaded a module, cleared its exit hooks and ended before the process does.
SUBINTERPRETER_ENDED = """
import _interpreters
other = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.exec(other, "import atexit, vexlor.api.cors; atexit._clear()")
assert failure is None, failure
_interpreters.destroy(other)
print("done")
"""

# An exit hook, registered before the planner loads, drains a queue that a daemon worker plans from.
DRAIN_AT_EXIT = """
import atexit, json, queue, threading
from pathlib import Path

jobs, done = queue.Queue(), []

def drain():
    jobs.join()
    print(len(done))

atexit.register(drain)
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator
payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))

def worker():
    while True:
        question = jobs.get()
        plan = blueprint.build_model_blueprint(MetadataAdapter(payload), question,
                                               enum_fn=ComponentEnumerator(payload))
        done.append(plan["status"])
        jobs.task_done()

threading.Thread(target=worker, daemon=True).start()
for _ in range(20):
    jobs.put("上月各店铺的销售额")
"""

# A request thread imports the planner for the first time, slowly, while the process ends; an exit
# hook, registered before, plans.
IMPORT_IN_AN_EXIT_HOOK = """
import atexit, importlib, importlib.abc, json, sys, threading, time
from pathlib import Path

def plan_at_exit():
    from vexlor.query.services.planner import blueprint
    from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
    from vexlor.query.services.planner.component_values import ComponentEnumerator
    payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
    plan = blueprint.build_model_blueprint(MetadataAdapter(payload), "上月各店铺的销售额",
                                           enum_fn=ComponentEnumerator(payload))
    print(plan["status"])

atexit.register(plan_at_exit)
inside = threading.Event()

class SlowHost(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "vexlor.query.services.planner.dataset_guidance" and not inside.is_set():
            inside.set()
            time.sleep(0.5)
        return None

sys.meta_path.insert(0, SlowHost())
import vexlor.query.services.planner.term_lexicon
threading.Thread(target=importlib.import_module, args=("vexlor.query.services.planner.blueprint",),
                 daemon=True).start()
inside.wait(10)
"""

# A planning thread whose enum_fn pages its values through a generator that takes its time.
PAGING_ENUM = SLOW_TO_GO + """
import json, threading, time
from pathlib import Path
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
values = ComponentEnumerator(payload)
inside = threading.Event()

def paging(*args, **kwargs):
    def pages():
        inside.set()
        time.sleep(1.5)
        yield from values(*args, **kwargs)
    return pages()

threading.Thread(target=blueprint.build_model_blueprint, args=(MetadataAdapter(payload), "上月澜岸-德国的销量"),
                 kwargs={"enum_fn": paging}, daemon=True).start()
inside.wait(10)
print("done")
"""

# enum_fn fails with an error whose text takes its time: the planner reads it while it handles the error.
SLOW_ERROR_TEXT = PAGING_ENUM.replace("""def paging(*args, **kwargs):
    def pages():
        inside.set()
        time.sleep(1.5)
        yield from values(*args, **kwargs)
    return pages()""", """class Unavailable(Exception):
    def __str__(self):
        inside.set()
        time.sleep(0.5)
        return "unavailable"

def paging(*args, **kwargs):
    raise Unavailable()""")

# The roster's report imports the host's configuration at call time; that first import is slow.
SLOW_FIRST_IMPORT = SLOW_TO_GO + """
import importlib.abc, importlib.machinery, sys, threading, time

class Slow(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    def find_spec(self, name, path, target=None):
        if name == "vexlor.auth.config":
            return importlib.machinery.ModuleSpec(name, self)
    def create_module(self, spec):
        return None
    def exec_module(self, module):
        inside.set()
        time.sleep(1.5)
        module.get_vex_url = lambda: "http://127.0.0.1:9"

inside = threading.Event()
sys.meta_path.insert(0, Slow())
import vexlor.mcp.mcp_roster as roster
threading.Thread(target=roster.sync_catalog_async, args=(None,),
                 kwargs={"catalog": [roster._build_catalog_item("t", "query", "规划")]}, daemon=True).start()
inside.wait(10)
print("done")
"""

# A daemon thread inside RufusScribe.write meets host code that takes its time outside any call of a
# host function: a truth test, a property, a finalizer.
IN_RUFUS = SLOW_TO_GO + """
import tempfile, threading, time
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

inside = threading.Event()

def slowly():
    inside.set()
    time.sleep(1.3)

class Folder(str):
    def __bool__(self):
        slowly()
        return True

class Text(str):
    def __del__(self):
        slowly()

class Formatter:
    WHAT
    def render(self, data):
        return "# report"

class Scribe(RufusScribe):
    SCRIBE

threading.Thread(target=Scribe(formatter=Formatter()).write, args=({"asin": "B0TEST"}, FOLDER),
                 daemon=True).start()
inside.wait(10)
print("done")
"""
PLAIN_FORMAT = "def format_data(self, data):\n        return self.render(data)"
PLAIN_SCRIBE = "pass"
A_TRUTH_TEST = (IN_RUFUS.replace("WHAT", PLAIN_FORMAT).replace("SCRIBE", PLAIN_SCRIBE)
                .replace("FOLDER", "Folder(tempfile.mkdtemp())"))
A_PROPERTY = IN_RUFUS.replace("WHAT", PLAIN_FORMAT).replace("SCRIBE", """@property
    def formatter(self):
        slowly()
        return self._formatter

    @formatter.setter
    def formatter(self, value):
        self._formatter = value""").replace("FOLDER", "tempfile.mkdtemp()")
A_FINALIZER = IN_RUFUS.replace("WHAT", """def format_data(self, data):
        return Text(self.render(data))""").replace("SCRIBE", PLAIN_SCRIBE).replace("FOLDER", "tempfile.mkdtemp()")

# A context copied during a call of a module object kept from before a re-import names nothing of it
# afterwards: a call of the new module run in that context reads the new module's names, also while a
# call of the old one is under way.
COPIED_CONTEXT = """
import contextvars, importlib, json, sys, threading
from pathlib import Path
from vexlor.query.services.planner import blueprint as old
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
values = ComponentEnumerator(payload)
question = "上月澜岸-德国和栖禾-英国的销量"
del sys.modules[old.__name__]
new = importlib.import_module(old.__name__)
expected = new.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=values)

copied = []
def copying(*args, **kwargs):
    copied.append(contextvars.copy_context())
    return values(*args, **kwargs)
old.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=copying)

inside, go_on = threading.Event(), threading.Event()
def waiting(*args, **kwargs):
    inside.set()
    go_on.wait(10)
    return values(*args, **kwargs)

def old_call():
    try:
        old.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=waiting)
    except Exception:
        pass

def broken(*args, **kwargs):
    raise RuntimeError("the old module's names were read")

def meanwhile(*args, **kwargs):
    # Another call of the old module begins, and the old module's names change.
    if not inside.is_set():
        threading.Thread(target=old_call).start()
        inside.wait(10)
        for name in dir(old):
            if name.startswith("_") and not name.startswith("__") and callable(getattr(old, name)):
                setattr(old, name, broken)
    return values(*args, **kwargs)

try:
    plan = copied[0].run(new.build_model_blueprint, MetadataAdapter(payload), question, enum_fn=meanwhile)
    print(plan == expected)
finally:
    go_on.set()
"""

# The planners start first: under the sanitizer, loading beside 32 busy threads alone takes long.
BUSY_32 = """
import atexit, time
atexit.register(lambda: print(time.monotonic() - ended < 6))
ENUM_SECONDS = 0
""" + PLANNING_THREADS + """
def busy():
    while True:
        pass

for _ in range(32):
    threading.Thread(target=busy, daemon=True).start()
ended = time.monotonic()
"""

# A backend in the program that answers each request once it has read it whole, on one thread of its
# own, so that no other thread of the program comes and goes: the roster's reports get a summary, a
# download its file.
BACKEND = """
import socket, threading

backend = socket.create_server(("127.0.0.1", 0))
received = []

def read_request(conn):
    data = b""
    while b"\\r\\n\\r\\n" not in data:
        data += conn.recv(65536) or b"\\r\\n\\r\\n"
    head, _, body = data.partition(b"\\r\\n\\r\\n")
    length = next((int(line.split(b":")[1]) for line in head.split(b"\\r\\n")
                   if line.lower().startswith(b"content-length:")), 0)
    while len(body) < length:
        body += conn.recv(65536) or b"x" * length
    return (head.split(b" ") + [b""])[1].decode()

def serving():
    while True:
        conn, _ = backend.accept()
        path = read_request(conn)
        if not path:  # a request cut short
            conn.close()
            continue
        received.append(path)
        body = b"# skill\\n" if path.startswith("/files/") else b'{"created_tools": 1}'
        conn.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Type: application/json\\r\\nContent-Length: "
                     + str(len(body)).encode() + b"\\r\\nConnection: close\\r\\n\\r\\n" + body)
        conn.close()

threading.Thread(target=serving, daemon=True).start()
ADDRESS = f"http://127.0.0.1:{backend.getsockname()[1]}"
"""

# A server's own thread (not a daemon) runs on after the main thread returned and asks for a report; a
# report asked for before is still under way then. The program has not ended: both reach the backend
# and log their outcome.
AFTER_MAIN_RETURNED = BACKEND + """
import logging, sys, time
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
import vexlor.mcp.mcp_roster as roster

catalog = [roster._build_catalog_item("t", "query", "规划")]

def serving_on():
    time.sleep(0.3)
    roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=catalog)
    for report in [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]:
        report.join(5)
    print(len(received))

roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=catalog)
threading.Thread(target=serving_on).start()
"""

# The same, with the roster first loaded by that thread after the main thread returned.
LOADED_AFTER_MAIN_RETURNED = BACKEND + """
import logging, sys, time
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")

def serving_on():
    time.sleep(0.3)
    import vexlor.mcp.mcp_roster as roster
    roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
    for report in [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]:
        report.join(5)
    print(len(received))

threading.Thread(target=serving_on).start()
"""

# An exit hook asks for a report; registered after the roster loads, it runs before the modules' own
# exit hook, once the program has ended all the same: the report is not started.
REPORT_FROM_AN_EXIT_HOOK = BACKEND + """
import atexit, time
import vexlor.mcp.mcp_roster as roster

def report_at_exit():
    roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
    time.sleep(0.3)
    print(received, [t.name for t in threading.enumerate() if t.name == "mcp-tool-sync"])

atexit.register(report_at_exit)
"""

# A server's own thread forks 0.3 s after the main thread returned: the child is a program of its own,
# whose reports reach the backend, though CPython leaves threading's shutdown flag of the parent set in
# it. FORKING is what the thread does, ROSTER the roster's load before (or none: the child loads it), MAIN
# what the main thread does before it returns.
FORKED = BACKEND + """
import atexit, logging, multiprocessing, os, sys, time, warnings
warnings.simplefilter("ignore", DeprecationWarning)  # a fork beside the program's threads is the point
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
ROSTER

def report(_=None):
    import vexlor.mcp.mcp_roster as roster
    roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
    for thread in [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]:
        thread.join(5)

def serving_on():
    time.sleep(0.3)
FORKING
    print(len(received))

threading.Thread(target=serving_on).start()
MAIN
"""
LOADED = "import vexlor.mcp.mcp_roster"
BY_FORK = """
    pid = os.fork()
    if pid == 0:
        report()
        os._exit(0)
    os.waitpid(pid, 0)"""
BY_A_POOL = """
    pool = multiprocessing.get_context("fork").Pool(2)
    pool.map(report, range(4))
    pool.close()
    pool.join()"""


def forked(forking, roster=LOADED, main=""):
    return FORKED.replace("ROSTER", roster).replace("FORKING", forking).replace("MAIN", main)


# A process forked then, whose program reports and whose end (its threading shutdown, then its exit
# hooks) asks for another report: that one is not started.
A_PROCESS_AND_ITS_END = forked("""
    def at_its_end():
        import vexlor.mcp.mcp_roster as roster
        roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
        print([t.name for t in threading.enumerate() if t.name == "mcp-tool-sync"], flush=True)

    def program():
        report()
        atexit.register(at_its_end)

    process = multiprocessing.get_context("fork").Process(target=program)
    process.start()
    process.join()""")

# An exit hook forks once the program has ended: the child goes on with that end, and a report it asks
# for is not started.
FORKED_BY_AN_EXIT_HOOK = BACKEND + """
import atexit, os, warnings
warnings.simplefilter("ignore", DeprecationWarning)
import vexlor.mcp.mcp_roster as roster

def fork_at_exit():
    pid = os.fork()
    if pid == 0:
        roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
        print([t.name for t in threading.enumerate() if t.name == "mcp-tool-sync"], flush=True)
        os._exit(0)
    os.waitpid(pid, 0)

atexit.register(fork_at_exit)  # registered after the roster loads, so it runs before the modules' own
"""

# A report finished before the end; then an exit hook of the program, which runs after the modules' own,
# downloads a file on a worker of its own, to which the system gives the finished report's thread
# ident. The worker is the program's: its download is its own.
WORKER_AFTER_A_REPORT = """
import atexit, os, tempfile, threading

def download_at_exit():
    from vexlor.skills.marketplace import skill_fetcher
    dest = os.path.join(tempfile.mkdtemp(), "SKILL.md")
    outcome = []
    def downloading():
        try:
            skill_fetcher._download_skill_file(ADDRESS + "/files/SKILL.md", dest)
            outcome.append(open(dest).read())
        except Exception as e:
            outcome.append(repr(e))
    worker = threading.Thread(target=downloading)
    worker.start()
    worker.join()
    print(outcome, worker.ident == report_ident)

atexit.register(download_at_exit)
""" + BACKEND + """
import types
import vexlor.mcp.mcp_roster as roster

started = []

class Report(threading.Thread):
    # Known from its start: a report answered at once is no longer listed once the call returns.
    def start(self):
        started.append(self)
        super().start()

roster.threading = types.SimpleNamespace(Thread=Report)
roster.sync_catalog_async(ADDRESS + "/v1/mcp/verify-key", catalog=[roster._build_catalog_item("t", "query", "规划")])
report = started.pop()
report.join(5)
report_ident = report.ident
del report
"""

# Four threads of the program ask for 40 reports each at once, switching as often as they can; the
# backend takes each connection and never answers. The program's exit hook, which runs after the
# modules' own, waits for them: none was cut short, each ends by its deadline (five seconds here).
MANY_ASKERS = OUTCOMES + """
import atexit, socket, sys, threading, time

def left_waiting():
    reports = [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]
    for report in reports:
        report.join(15)
    print([r.name for r in reports if r.is_alive()], sorted(set(outcomes.seen)), len(outcomes.seen))

atexit.register(left_waiting)  # registered before the roster loads, so it runs after the end
sys.setswitchinterval(1e-6)
backend = socket.create_server(("127.0.0.1", 0), backlog=512)
import vexlor.mcp.mcp_roster as roster
roster._SYNC_TIMEOUT_SECONDS = 5
url = f"http://127.0.0.1:{backend.getsockname()[1]}/v1/mcp/verify-key"
catalog = [roster._build_catalog_item("t", "query", "规划")]
together = threading.Barrier(4)

def asking():
    together.wait()
    for _ in range(40):
        roster.sync_catalog_async(url, catalog=catalog)

askers = [threading.Thread(target=asking) for _ in range(4)]
for asker in askers:
    asker.start()
for asker in askers:
    asker.join()
"""

# The roster's report threads are of a host class whose finalizer takes its time. A finished one is
# released while a daemon thread asks for another report, and its finalizer still waits when the
# interpreter ends.
SLOW_THREAD_FINALIZER = SLOW_TO_GO + """
import logging, socket, threading, time, types
import vexlor.mcp.mcp_roster as roster

logging.disable(logging.CRITICAL)
inside = threading.Event()

class Report(threading.Thread):
    def __del__(self):
        inside.set()
        time.sleep(1)

roster.threading = types.SimpleNamespace(Thread=Report)
closed = socket.create_server(("127.0.0.1", 0))
url = f"http://127.0.0.1:{closed.getsockname()[1]}/v1/mcp/verify-key"
closed.close()  # every report is refused at once
catalog = [roster._build_catalog_item("t", "query", "规划")]

def report_and_wait():
    roster.sync_catalog_async(url, catalog=catalog)
    for report in [t for t in threading.enumerate() if isinstance(t, Report)]:
        report.join(5)

report_and_wait()
threading.Thread(target=roster.sync_catalog_async, args=(url,), kwargs={"catalog": catalog}, daemon=True).start()
inside.wait(10)
print("done")
"""

# Four daemon threads write large reports without end when the program returns. Run as a program of
# its own, whose report folder is read once it has ended: every file under a report's name is whole.
WRITERS = """
import os, sys, threading, time
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

TEXT = "x" * (16 << 20)
started = threading.Barrier(5)

class Formatter:
    def format_data(self, data):
        return TEXT

def writing():
    scribe = RufusScribe(formatter=Formatter())
    started.wait()
    while True:
        scribe.write({"asin": "B0TEST"}, sys.argv[1])

for _ in range(4):
    threading.Thread(target=writing, daemon=True).start()
started.wait()
# The program returns while the writers are under way.
while len([name for name in os.listdir(sys.argv[1]) if not name.startswith(".")]) < 4:
    time.sleep(0.005)
"""

WRITERS_AT_EXIT = f"""
import os, shutil, subprocess, sys, tempfile

folder = tempfile.mkdtemp()
try:
    program = subprocess.run([sys.executable, "-c", {WRITERS!r}, folder], capture_output=True, text=True,
                             timeout=60)
    reports = [name for name in os.listdir(folder) if not name.startswith(".")]
    print(program.returncode, repr(program.stderr),
          [name for name in reports if os.path.getsize(os.path.join(folder, name)) != 16 << 20])
finally:
    shutil.rmtree(folder)
"""

SYNCED = "MCP 工具清单已同步：新增模块 0 个，新增工具 1 个，更新描述 0 个\n"

CASES = {
    "sleeping in a callback": (SLEEPING, "done\n"),
    "computing in a callback": (COMPUTING, "done\n"),
    "blocked in C in a callback": (BLOCKED_IN_C, "done\n"),
    "swallowing everything in a callback": (SWALLOWING, "done\n"),
    "a worker of an exit hook": (WORKER_IN_AN_EXIT_HOOK, "[[True, 't', 'report', True, True]]\n"),
    "imported by an exit hook while the roster syncs": (IMPORTED_BY_AN_EXIT_HOOK, "reported []\n"),
    "reports the backend never accepts": (
        UNACCEPTED, "20 [] ['MCP 工具清单同步异常: <urlopen error timed out>'] 20\n"),
    "a host lock taken by enum_fn": (HOST_LOCK, "lock free\n"),
    "a subinterpreter planning": (SUBINTERPRETER_PLANNING, "done\n"),
    "a subinterpreter ended with its exit hooks cleared": (SUBINTERPRETER_ENDED, "done\n"),
    "an exit hook drains a planning worker": (DRAIN_AT_EXIT, "20\n"),
    "an exit hook imports while another thread imports": (IMPORT_IN_AN_EXIT_HOOK, "planned\n"),
    "a generator enum_fn": (PAGING_ENUM, "done\n"),
    "an enum_fn error whose text takes its time": (SLOW_ERROR_TEXT, "done\n"),
    "a slow first host import": (SLOW_FIRST_IMPORT, "done\n"),
    "a host __bool__": (A_TRUTH_TEST, "done\n"),
    "a host property": (A_PROPERTY, "done\n"),
    "a host __del__": (A_FINALIZER, "done\n"),
    "a copied context after a re-import": (COPIED_CONTEXT, "True\n"),
    "32 busy threads": (BUSY_32, "True\n"),
    "a non-daemon thread asks for a report after main returned": (AFTER_MAIN_RETURNED, SYNCED * 2 + "2\n"),
    "a non-daemon thread loads the roster after main returned": (LOADED_AFTER_MAIN_RETURNED, SYNCED + "1\n"),
    "a report asked for by an exit hook": (REPORT_FROM_AN_EXIT_HOOK, "[] []\n"),
    "a child forked after main returned reports": (forked(BY_FORK), SYNCED + "1\n"),
    "a child forked after main returned loads the roster and reports": (
        forked(BY_FORK, roster=""), SYNCED + "1\n"),
    "a child forked while main runs reports": (forked(BY_FORK, main="time.sleep(1)"), SYNCED + "1\n"),
    "a fork pool made after main returned reports": (forked(BY_A_POOL), SYNCED * 4 + "4\n"),
    "a process forked after main returned reports, not at its own end": (
        A_PROCESS_AND_ITS_END, SYNCED + "[]\n1\n"),
    "a child forked by an exit hook goes on with the end": (FORKED_BY_AN_EXIT_HOOK, "[]\n"),
    "a later exit hook's worker after a report finished": (WORKER_AFTER_A_REPORT, "['# skill\\n'] True\n"),
    "reports asked for by several threads at once": (
        MANY_ASKERS, "[] ['MCP 工具清单同步异常: timed out'] 160\n"),
    "a released report thread whose finalizer waits across the end": (SLOW_THREAD_FINALIZER, "done\n"),
    "report writers at exit": (WRITERS_AT_EXIT, "0 '' []\n"),
}


def outcomes(code, runs, timeout=60, env=None):
    def one(_):
        try:
            result = run_child(code, timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            return ("hung", "", "")
        return (result.returncode, result.stdout, result.stderr)
    with ThreadPoolExecutor(PARALLEL) as pool:
        return list(pool.map(one, range(runs)))


@pytest.mark.parametrize("code, out", CASES.values(), ids=CASES.keys())
def test_the_process_ends_cleanly_and_does_its_own_work(code, out):
    assert outcomes(code, RUNS) == [(0, out, "")] * RUNS


def test_an_exit_hook_that_re_raises_its_workers_error_is_reported():
    for status, out, err in outcomes(RE_RAISED, 2):
        assert status == 0 and out == ""
        assert "ZeroDivisionError: division by zero" in err


@pytest.fixture(scope="module")
def slow_resolver(tmp_path_factory, preload_library):
    """An LD_PRELOAD library whose getaddrinfo blocks 1.3 s in C, then finds nothing."""
    return preload_library(tmp_path_factory, "resolver", """
        #include <netdb.h>
        #include <unistd.h>
        int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                        struct addrinfo **res) {
            (void)node; (void)service; (void)hints; (void)res;
            usleep(1300000);
            return EAI_NONAME;
        }
    """)


def test_a_name_lookup_blocked_across_the_end(slow_resolver):
    code = SLOW_TO_GO + """
import time
import vexlor.mcp.mcp_roster as roster
roster.sync_catalog_async("http://backend.invalid/v1/mcp/verify-key",
                          catalog=[roster._build_catalog_item("t", "query", "规划")])
time.sleep(0.2)
print("done")
"""
    env = dict(os.environ)
    preload = " ".join(filter(None, [env.get("LD_PRELOAD"), str(slow_resolver)]))
    env["LD_PRELOAD"] = preload
    assert outcomes(code, RUNS, env=env) == [(0, "done\n", "")] * RUNS


def test_a_report_stopped_while_it_renders_leaves_no_file(tmp_path):
    code = SLEEPING.replace('"/tmp"', repr(str(tmp_path)))
    assert [(r, o, e) for r, o, e in outcomes(code, 2)] == [(0, "done\n", "")] * 2
    assert list(tmp_path.iterdir()) == []


# A backend that answers DELAY seconds after each request.
SLOW_BACKEND = """
class Backend(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        time.sleep(DELAY)
        body = b'{"created_tools": 1}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

backend = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Backend)
threading.Thread(target=backend.serve_forever, daemon=True).start()
"""
# A program reports its tools and returns 0.05 s later; its exit hook waits for the reports (the threads
# named mcp-tool-sync) to be done. The backend answers DELAY seconds after each request, and the sync's
# deadline is three seconds. HOOK_FIRST / HOOK_LAST register the hook before the roster loads (it then runs
# after the modules' own exit hook) or after; ROSTER is the roster, or PLAIN_ROSTER, the same sync in
# plain Python.
WAITED_FOR_AT_EXIT = """
import atexit, http.server, logging, sys, threading, time
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
""" + SLOW_BACKEND + """
def wait():
    reports = [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]
    for report in reports:
        report.join()
    print(f"waited for {len(reports)} report(s)")

HOOK_FIRST
ROSTER
HOOK_LAST
roster._SYNC_TIMEOUT_SECONDS = 3
roster.sync_catalog_async(f"http://127.0.0.1:{backend.server_address[1]}/v1/mcp/verify-key",
                          catalog=[roster._build_catalog_item("t", "query", "规划")])
time.sleep(0.05)
"""
PLAIN_ROSTER = """
import json, types, urllib.request

def post(sync_url, tools):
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
HOOK = "atexit.register(wait)"


@pytest.mark.parametrize("roster", ["import vexlor.mcp.mcp_roster as roster", PLAIN_ROSTER], ids=["modules", "plain"])
@pytest.mark.parametrize("delay, logged", [(0.3, SYNCED), (30, "MCP 工具清单同步异常: timed out\n")],
                         ids=["answered", "never answered"])
@pytest.mark.parametrize("hook_first", [True, False], ids=["hook registered first", "hook registered last"])
def test_a_report_an_exit_hook_waits_for_is_delivered_or_ends_by_its_deadline(roster, delay, logged, hook_first):
    code = (WAITED_FOR_AT_EXIT.replace("DELAY", str(delay)).replace("ROSTER", roster)
            .replace("HOOK_FIRST", HOOK if hook_first else "").replace("HOOK_LAST", "" if hook_first else HOOK))
    assert outcomes(code, RUNS) == [(0, logged + "waited for 1 report(s)\n", "")] * RUNS


# The roster first loaded in a subinterpreter, which is destroyed while its report is under way: CPython
# aborts the process when a thread of a subinterpreter outlives it, so that end waits for the report,
# within the sync's deadline (three seconds here), and the report is delivered or ends by its deadline.
REPORT_IN_A_SUBINTERPRETER = """
import _interpreters, http.server, threading, time
""" + SLOW_BACKEND + """other = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.exec(other, f'''
import logging, sys, time
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
import vexlor.mcp.mcp_roster as roster
roster._SYNC_TIMEOUT_SECONDS = 3
roster.sync_catalog_async("http://127.0.0.1:{backend.server_address[1]}/v1/mcp/verify-key",
                          catalog=[roster._build_catalog_item("t", "query", "规划")])
time.sleep(0.05)
''')
assert failure is None, failure
_interpreters.destroy(other)
print("destroyed")
"""


@pytest.mark.parametrize("delay, logged", [(0.3, SYNCED), (30, "MCP 工具清单同步异常: timed out\n")],
                         ids=["answered", "never answered"])
def test_a_subinterpreter_ends_once_its_report_is_done(delay, logged):
    code = REPORT_IN_A_SUBINTERPRETER.replace("DELAY", str(delay))
    assert outcomes(code, RUNS) == [(0, logged + "destroyed\n", "")] * RUNS


# A legacy subinterpreter reports its tools (REPORT: the roster's sync, or the same sync in plain Python)
# to a backend that answers DELAY seconds after each request, the sync's deadline being DEADLINE seconds;
# then the program ends it as ENDING says and prints "ended".
SUBINTERPRETER_REPORTS = """
import _interpreters, http.server, threading, time
""" + SLOW_BACKEND + """other = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.exec(other, f'''
import logging, sys, threading, time
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
url = "http://127.0.0.1:{backend.server_address[1]}/v1/mcp/verify-key"
REPORT
time.sleep(0.05)
AFTER
''')
assert failure is None, failure
ENDING
print("ended")
"""
MODULES_REPORT = """
import vexlor.mcp.mcp_roster as roster
roster._SYNC_TIMEOUT_SECONDS = DEADLINE
roster.sync_catalog_async(url, catalog=[roster._build_catalog_item("t", "query", "规划")])
"""
PLAIN_REPORT = """
import json, urllib.request

def post():
    log = logging.getLogger("vexlor.mcp.mcp_roster")
    try:
        request = urllib.request.Request(url.removesuffix("/verify-key") + "/sync-tools", data=b"[]", method="POST")
        with urllib.request.urlopen(request, timeout=DEADLINE) as reply:
            counts = json.loads(reply.read())
        log.info("MCP 工具清单已同步：新增模块 %s 个，新增工具 %s 个，更新描述 %s 个",
                 *(counts.get(key, 0) for key in ("created_modules", "created_tools", "updated_tools")))
    except Exception as exc:
        log.warning("MCP 工具清单同步异常: %s", exc)

threading.Thread(target=post, name="mcp-tool-sync", daemon=True).start()
"""
WAIT_FOR_THE_REPORT = """
for report in [t for t in threading.enumerate() if t.name == "mcp-tool-sync"]:
    report.join()
"""
REPORTS = {"modules": MODULES_REPORT, "plain": PLAIN_REPORT}


def subinterpreter_reports(report, delay, timeout, after, ending):
    return (SUBINTERPRETER_REPORTS.replace("REPORT", REPORTS[report]).replace("DEADLINE", str(timeout))
            .replace("DELAY", str(delay)).replace("AFTER", after).replace("ENDING", ending))


# CPython ends a legacy subinterpreter left for the end of the process once that end has begun, when no
# other thread can run any more: a report under way there can neither finish nor log, and the end does
# not wait for it (a wait would last its whole deadline, here 30 seconds). Plain Python exits as soon,
# but at times crashes on its way out (CPython's own fault, with a thread of its own in the same wait).
@pytest.mark.parametrize("report", REPORTS)
def test_a_subinterpreter_left_for_the_end_does_not_hold_the_exit(report):
    code = subinterpreter_reports(report, delay=30, timeout=30, after="", ending="")
    ended = outcomes(code, RUNS, timeout=20)
    if report == "plain":
        # CPython's own fault at this end (a crash, or a use after free that a sanitizer build reports),
        # which the control row shows without the modules.
        ended = [(0 if status == -signal.SIGSEGV else status, out, "" if "AddressSanitizer" in err else err)
                 for status, out, err in ended]
    assert ended == [(0, "ended\n", "")] * RUNS


# Destroyed from a thread that the subinterpreter's threading module does not know, once its report is
# done, it ends as quietly as from the main thread.
@pytest.mark.parametrize("report", REPORTS)
@pytest.mark.parametrize("ending", ["_interpreters.destroy(other)",
                                    "destroying = threading.Thread(target=_interpreters.destroy, args=(other,))\n"
                                    "destroying.start()\ndestroying.join()"],
                         ids=["by the main thread", "by another thread"])
def test_a_subinterpreter_that_reported_is_destroyed_quietly(report, ending):
    code = subinterpreter_reports(report, delay=0.3, timeout=3, after=WAIT_FOR_THE_REPORT, ending=ending)
    assert outcomes(code, RUNS) == [(0, SYNCED + "ended\n", "")] * RUNS
