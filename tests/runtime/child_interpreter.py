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


def run_child(code, *options, timeout=120, pythonpath=None):
    """Runs `code` in a fresh interpreter that imports the modules under test (the sanitizer build too),
    or those under `pythonpath` when given."""
    env = dict(os.environ)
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
