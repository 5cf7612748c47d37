"""A process ends cleanly, with its own exit code and nothing on stderr, whatever threads are inside
the modules' calls when it ends."""

import pytest

from child_interpreter import PLANNING_THREADS, SLOW_TO_GO, run_child

# The backend is another process: a thread of this one would stop answering when it ends. It
# answers a second after the request.
LATE_BACKEND = r'''
import socket, sys, time
server = socket.create_server(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
conn.recv(65536)
time.sleep(1)
try:
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
    time.sleep(1)
except OSError:
    pass
'''

ROSTER_SYNC = f"""
import logging, subprocess, sys, time
import vexlor.mcp.mcp_roster as roster

logging.basicConfig(level=logging.DEBUG)
backend = subprocess.Popen([sys.executable, "-c", {LATE_BACKEND!r}], stdout=subprocess.PIPE, text=True)
port = int(backend.stdout.readline())
roster.record_tool(name="blueprint", module="query", description="规划")
roster.sync_catalog_async(f"http://127.0.0.1:{{port}}/v1/mcp/verify-key")
time.sleep(0.3)
"""


def ended(code):
    result = run_child(code, timeout=60)
    return result.returncode, result.stderr


@pytest.mark.parametrize("ending, status", [("pass", 0), ("sys.exit(3)", 3)], ids=["returns", "exits 3"])
def test_daemon_threads_planning_when_the_main_thread_ends(ending, status):
    code = "ENUM_SECONDS = 0\n" + PLANNING_THREADS + ending + "\n"
    assert [ended(code) for _ in range(10)] == [(status, "")] * 10


def test_daemon_threads_inside_a_slow_enum_fn_when_the_main_thread_ends():
    assert ended("ENUM_SECONDS = 0.4\n" + SLOW_TO_GO + PLANNING_THREADS) == (0, "")


@pytest.mark.parametrize("slow_del", [False, True], ids=["plain", "slow __del__"])
def test_a_report_under_way_is_dropped_without_a_message(slow_del):
    code = (SLOW_TO_GO if slow_del else "") + ROSTER_SYNC
    assert [ended(code) for _ in range(3)] == [(0, "")] * 3


def test_calls_on_the_main_thread_still_run_while_the_process_ends(child):
    out = child("""
import atexit

def late():
    from vexlor.api import cors
    print(cors.is_allowed_prototype_origin("http://localhost:4173"))

atexit.register(late)  # registered first, so it runs after the modules' own exit hook
import vexlor.api.cors
""")
    assert out == "True\n"


def test_a_forked_child_does_not_wait_for_the_parents_calls(child, tmp_path):
    out = child(f"""
import os, threading, time
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe

inside = threading.Event()

class SlowFormatter:
    def format_data(self, data):
        inside.set()
        time.sleep(30)
        return ""

scribe = RufusScribe(formatter=SlowFormatter())
threading.Thread(target=scribe.write, args=({{"asin": "B0TEST"}}, {str(tmp_path)!r}), daemon=True).start()
inside.wait(10)
began = time.monotonic()
pid = os.fork()
if pid == 0:
    raise SystemExit
os.waitpid(pid, 0)
# The end waits only for threads of the modules' own, and the parent's are none of the child's.
print(time.monotonic() - began < 0.8)
""")
    assert out == "True\n"
