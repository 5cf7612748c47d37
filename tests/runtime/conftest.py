"""Runtime behaviour the seven modules share: what survives a call, an initialisation, an interpreter.

Everything here runs in a child interpreter (`child_interpreter`), so a crash fails one test rather than
the run."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from child_interpreter import run_checked  # noqa: E402


@pytest.fixture
def child():
    return run_checked
