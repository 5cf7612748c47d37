"""Runs code in a child interpreter, so that a crash fails one test rather than the run."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "src"

PLANNER = "vexlor.query.services.planner"
MODULES = (
    f"{PLANNER}.term_lexicon",
    f"{PLANNER}.table_scout",
    f"{PLANNER}.blueprint",
    "vexlor.api.cors",
    "vexlor.mcp.mcp_roster",
    "vexlor.skills.marketplace.skill_fetcher",
    "vexlor.amazon_rufus.services.rufus_scribe",
)


def run_child(code, *options, timeout=120, pythonpath=None, env=None):
    """Runs `code` in a fresh interpreter that imports the modules under test (the sanitizer build too),
    or those under `pythonpath` when given, with the environment `env` (this one's by default)."""
    env = dict(os.environ if env is None else env)
    # The child is a program of its own: nanobind's report at its exit is the test run's only when asked.
    env.pop("VEXLOR_LEAK_CHECK", None)
    env.setdefault("PYTHONPATH", str(SRC))
    if pythonpath:
        env["PYTHONPATH"] = pythonpath
    return subprocess.run(
        [sys.executable, *options, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env, timeout=timeout, cwd=SRC.parent,
    )


def run_checked(code, *options, timeout=120, pythonpath=None):
    """Standard output of `code` run in a child interpreter; fails on a crash or an error."""
    result = run_child(code, *options, timeout=timeout, pythonpath=pythonpath)
    assert result.returncode == 0, f"exit {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result.stdout


# An object whose __del__ takes its time while the interpreter finalizes: a thread that wakes meanwhile
# finds the interpreter ending.
SLOW_TO_GO = """
import sys, time, types

class SlowToGo:
    def __del__(self, sleep=time.sleep):
        sleep(1)

holder = types.ModuleType("holder")
holder.kept = SlowToGo()
sys.modules["holder"] = holder
del holder
"""

# Four daemon threads planning over the sample account for as long as the process lives, each asking
# `enum_fn` for values ENUM_SECONDS after it is called.
PLANNING_THREADS = """
import json, sys, threading, time
from pathlib import Path
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
enumerate_values = ComponentEnumerator(payload)
started = threading.Semaphore(0)

def slow_enum(*args, **kwargs):
    time.sleep(ENUM_SECONDS)
    return enumerate_values(*args, **kwargs)

def planning():
    started.release()
    while True:
        # Request threads of a ThreadingHTTPServer are daemon threads like these.
        blueprint.build_model_blueprint(MetadataAdapter(payload), "上月澜岸-德国和栖禾-英国的销量",
                                        enum_fn=slow_enum)

for _ in range(4):
    threading.Thread(target=planning, daemon=True).start()
for _ in range(4):
    started.acquire()
time.sleep(0.2)
"""
