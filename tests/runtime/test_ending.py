"""The end of the process beside the modules' calls: the roster's own reports, busy threads, exchanges
under way (TLS too), forks, re-imports and a load that failed elsewhere never crash or hang a process,
which exits with its own code and nothing on stderr."""

import socket
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_interpreter import PLANNING_THREADS, SLOW_TO_GO, run_child

# Children run side by side; each one's busy threads still compete with its own calls.
PARALLEL = 4


def ended_runs(code, runs, timeout=60):
    """(exit status, stderr) of `runs` children running `code`."""
    def one(_):
        try:
            result = run_child(code, timeout=timeout)
        except subprocess.TimeoutExpired:
            return ("hung", "")
        return (result.returncode, result.stderr)
    with ThreadPoolExecutor(PARALLEL) as pool:
        return list(pool.map(one, range(runs)))


class Backend:
    """A loopback backend in this process that reads each request whole and answers it after `delay`
    seconds (or never, until the test is over), over TLS when given a context."""

    def __init__(self, delay, body=b"{}", tls=None):
        self.delay, self.body, self.tls = delay, body, tls
        self.stop = threading.Event()
        self.server = socket.create_server(("127.0.0.1", 0), backlog=128)
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]
        self.scheme = "https" if tls else "http"
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, path):
        return f"{self.scheme}://127.0.0.1:{self.port}{path}"

    def _accept(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        try:
            conn.settimeout(30)
            if self.tls:
                conn = self.tls.wrap_socket(conn, server_side=True)
            data = b""
            while b"\r\n\r\n" not in data:
                data += conn.recv(65536) or b"\r\n\r\n"
            head, _, rest = data.partition(b"\r\n\r\n")
            length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")), 0)
            while len(rest) < length:
                rest += conn.recv(65536) or b"x" * length
            if self.stop.wait(self.delay):
                return
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + str(len(self.body)).encode() + b"\r\nConnection: close\r\n\r\n" + self.body)
            self.stop.wait(1)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.stop.set()
        self.server.close()


@pytest.fixture
def backend():
    made = []

    def make(delay, body=b"{}", tls=None):
        made.append(Backend(delay, body, tls))
        return made[-1]
    yield make
    for b in made:
        b.close()


BUSY = """
import threading
def busy():
    while True:
        pass
for _ in range(BUSY_THREADS):
    threading.Thread(target=busy, daemon=True).start()
"""

def roster_reports(url, reports, tools, exit_after):
    return f"""
import time
import vexlor.mcp.mcp_roster as roster
catalog = [roster._build_catalog_item(f"tool{{i}}", "query", "规划") for i in range({tools})]
for _ in range({reports}):
    roster.sync_catalog_async({url!r}, catalog=catalog)
time.sleep({exit_after})
"""


@pytest.mark.parametrize("busy_threads", [2, 4, 8])
@pytest.mark.parametrize("exit_after", [0, 0.05, 0.5])
def test_a_roster_report_beside_busy_threads(backend, busy_threads, exit_after):
    url = backend(delay=30).url("/v1/mcp/verify-key")
    code = f"BUSY_THREADS = {busy_threads}\n" + BUSY + roster_reports(url, 1, 1, exit_after)
    assert ended_runs(code, 4) == [(0, "")] * 4


@pytest.mark.parametrize("reports, tools, runs", [(50, 1, 10), (1, 1_000_000, 3)], ids=["50 reports", "1e6 tools"])
def test_many_reports_or_a_long_roster_in_flight(backend, reports, tools, runs):
    url = backend(delay=30).url("/v1/mcp/verify-key")
    code = "BUSY_THREADS = 2\n" + BUSY + roster_reports(url, reports, tools, 0)
    assert ended_runs(code, runs, timeout=120) == [(0, "")] * runs


def test_planners_beside_busy_threads():
    code = "BUSY_THREADS = 4\nENUM_SECONDS = 0\n" + PLANNING_THREADS + BUSY + "time.sleep(0.1)\n"
    assert ended_runs(code, 30) == [(0, "")] * 30


def test_the_end_with_planner_threads_is_quick(child):
    # Registered before the modules load, this hook runs after theirs.
    out = child("""
import atexit, time
atexit.register(lambda: print(time.monotonic() - ended < 0.5))
ENUM_SECONDS = 0
""" + PLANNING_THREADS + """
time.sleep(0.2)
ended = time.monotonic()
""")
    assert out == "True\n"


def test_a_formatter_that_calls_the_modules_while_the_process_ends():
    # The handler's lock is held while the record is formatted: a thread that stopped inside the
    # formatter would hang logging's own exit hook.
    code = """
import logging, threading, time
from vexlor.api import cors

class Formatter(logging.Formatter):
    def format(self, record):
        cors.is_allowed_prototype_origin("http://localhost:4173")
        return super().format(record)

handler = logging.StreamHandler(open("/dev/null", "w"))
handler.setFormatter(Formatter())
log = logging.getLogger("busy")
log.addHandler(handler)
log.propagate = False

def logging_forever():
    while True:
        log.warning("tick")

for _ in range(2):
    threading.Thread(target=logging_forever, daemon=True).start()
time.sleep(0.05)
"""
    assert ended_runs(code, 20, timeout=20) == [(0, "")] * 20


def test_tls_exchanges_under_way_when_the_process_ends(backend, certificate):
    cert, context = certificate
    server = backend(delay=2, tls=context)
    code = f"""
import os, threading, time
os.environ["SSL_CERT_FILE"] = {str(cert)!r}
""" + SLOW_TO_GO + f"""
import vexlor.mcp.mcp_roster as roster
from vexlor.skills.marketplace import skill_fetcher
roster.sync_catalog_async({server.url("/v1/mcp/verify-key")!r},
                          catalog=[roster._build_catalog_item("t", "query", "规划")])
threading.Thread(target=skill_fetcher._download_skill_file,
                 args=({server.url("/files/SKILL.md")!r}, "/dev/null"), daemon=True).start()
time.sleep(0.5)
"""
    assert ended_runs(code, 6) == [(0, "")] * 6


def test_a_tls_exchange_answers_before_the_end(backend, certificate, tmp_path):
    cert, context = certificate
    server = backend(delay=0, body=b"# skill\n", tls=context)
    out = run_child(f"""
import os
os.environ["SSL_CERT_FILE"] = {str(cert)!r}
from vexlor.skills.marketplace import skill_fetcher
skill_fetcher._download_skill_file({server.url("/files/SKILL.md")!r}, {str(tmp_path / "SKILL.md")!r})
print(open({str(tmp_path / "SKILL.md")!r}).read(), end="")
""")
    assert (out.returncode, out.stdout, out.stderr) == (0, "# skill\n", "")


def test_a_child_forked_during_the_end_starts_afresh(child):
    out = child("""
import atexit, os, threading, time

# Runs after the modules' exit hook: what the fork saw.
seen = []
atexit.register(lambda: (forker.join(10), print(seen)))

from vexlor.api import cors
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

inside = threading.Event()

class SlowFormatter:
    def format_data(self, data):
        inside.set()
        time.sleep(0.6)
        return ""

def fork_while_ending():
    time.sleep(0.2)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.write(write, str(cors.is_allowed_prototype_origin("http://localhost:4173")).encode())
        os._exit(0)
    os.close(write)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and os.waitpid(pid, os.WNOHANG) == (0, 0):
        time.sleep(0.01)
    seen.append(os.read(read, 100).decode() or "hung")

scribe = RufusScribe(formatter=SlowFormatter())
threading.Thread(target=scribe.write, args=({"asin": "B0TEST"}, "/tmp"), daemon=True).start()
inside.wait(10)
forker = threading.Thread(target=fork_while_ending, daemon=True)
forker.start()
""")
    assert out == "['True']\n"


def test_a_childs_end_leaves_the_parents_exchanges_alone(backend):
    url = backend(delay=0.8).url("/v1/mcp/verify-key")
    result = run_child(f"""
import logging, os, sys, time, warnings
import vexlor.mcp.mcp_roster as roster
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside the sync thread is the point
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
roster.sync_catalog_async({url!r}, catalog=[roster._build_catalog_item("t", "query", "规划")])
time.sleep(0.3)
pid = os.fork()
if pid == 0:
    raise SystemExit
os.waitpid(pid, 0)
time.sleep(1.5)
""")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("MCP 工具清单已同步")


def test_the_thread_that_ends_the_process_still_exchanges(backend, tmp_path):
    url = backend(delay=0.1, body=b"# skill\n").url("/files/SKILL.md")
    dest = tmp_path / "SKILL.md"
    result = run_child(f"""
import atexit

def download():
    from vexlor.skills.marketplace import skill_fetcher
    skill_fetcher._download_skill_file({url!r}, {str(dest)!r})

atexit.register(download)  # registered first, so it runs after the modules' own exit hook
import vexlor.skills.marketplace.skill_fetcher
""")
    assert (result.returncode, result.stderr) == (0, "")
    assert dest.read_bytes() == b"# skill\n"


def test_a_call_keeps_its_namespace_across_a_re_import(child):
    out = child("""
import importlib, json, sys, threading
from pathlib import Path
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
enumerate_values = ComponentEnumerator(payload)
question = "上月澜岸-德国和栖禾-英国的销量"
inside, go_on = threading.Event(), threading.Event()

def waiting_enum(*args, **kwargs):
    inside.set()
    go_on.wait(10)
    return enumerate_values(*args, **kwargs)

results = []
def plan():
    try:
        results.append(blueprint.build_model_blueprint(MetadataAdapter(payload), question,
                                                       enum_fn=waiting_enum))
    except BaseException as e:
        results.append(repr(e))

worker = threading.Thread(target=plan)
worker.start()
inside.wait(10)
del sys.modules[blueprint.__name__]
fresh = importlib.import_module(blueprint.__name__)
go_on.set()
worker.join(10)
alone = blueprint.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=enumerate_values)
again = fresh.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=enumerate_values)
print(results == [alone], again == alone)
""")
    assert out == "True True\n"


def test_a_load_that_failed_in_a_subinterpreter_claims_nothing(child):
    out = child("""
import _interpreters
other = _interpreters.create(_interpreters.new_config("legacy"))
failure = _interpreters.exec(other, '''
import sys, types
sys.modules["vexlor.api.asgi"] = types.ModuleType("vexlor.api.asgi")
try:
    import vexlor.api.cors
except ImportError:
    pass
else:
    raise AssertionError("loaded without its host")
''')
assert failure is None, failure
_interpreters.destroy(other)
from vexlor.api import cors
print(cors.is_allowed_prototype_origin("http://localhost:4173"))
""")
    assert out == "True\n"


def test_instances_held_by_daemon_threads_at_the_end_are_no_leak_report():
    code = """
import threading, time
from vexlor.mcp.mcp_roster import McpRoster
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

def holding(kept):
    time.sleep(60)

for _ in range(3):
    threading.Thread(target=holding, args=((McpRoster(), RufusScribe()),), daemon=True).start()
"""
    assert ended_runs(code, 3) == [(0, "")] * 3
