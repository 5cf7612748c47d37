#!/usr/bin/env python3
"""Checks that the wheel holds the seven extension modules at their dotted
paths and nothing else: no file of the host stand-in under src/vexlor, which
installed beside the real host package would overwrite the host's own files.

    python3 tools/check_wheel.py            # build the wheel afresh, then check it
    python3 tools/check_wheel.py WHEEL      # check a wheel built already

Building uses the tool environment of `make venv` (created when missing),
the same one `make wheel` uses. The wheel's files are listed either way.
"""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The modules the host imports, by dotted path.
MODULES = (
    "vexlor.query.services.planner.term_lexicon",
    "vexlor.query.services.planner.table_scout",
    "vexlor.query.services.planner.blueprint",
    "vexlor.api.cors",
    "vexlor.mcp.mcp_roster",
    "vexlor.skills.marketplace.skill_fetcher",
    "vexlor.amazon_rufus.services.rufus_scribe",
)


def module_file(dotted: str) -> re.Pattern[str]:
    """An extension module's file name, with or without its ABI tag."""
    path = dotted.replace(".", "/")
    return re.compile(re.escape(path) + r"(\.[A-Za-z0-9_-]+)?\.(so|pyd)")


def has_sources(dotted: str) -> bool:
    """Whether the module is built yet: CMake builds each once its sources exist."""
    return (ROOT / "native" / dotted.rsplit(".", 1)[1] / "module.cpp").exists()


def problems(names: list[str]) -> list[str]:
    found: list[str] = []
    rest = [n for n in names if not n.endswith("/") and not n.split("/", 1)[0].endswith(".dist-info")]
    for dotted in MODULES:
        matches = [n for n in rest if module_file(dotted).fullmatch(n)]
        rest = [n for n in rest if n not in matches]
        if len(matches) > 1 or (len(matches) == 0 and has_sources(dotted)):
            found.append(f"{dotted}: expected one extension module, found {matches or 'none'}")
        elif not matches:
            print(f"note: {dotted} has no sources yet and is not built")
    found.extend(f"not one of the seven modules: {n}" for n in rest)
    return found


def build_wheel(out: Path) -> Path:
    subprocess.run(["make", "-C", str(ROOT), "venv"], check=True)
    python = ROOT / ".venv" / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                    "-q", "-w", str(out), str(ROOT)], check=True)
    (wheel,) = out.glob("*.whl")
    return wheel


def check(wheel: Path) -> int:
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    print(f"{wheel.name}:")
    for name in names:
        print(f"  {name}")
    found = problems(names)
    for problem in found:
        print(f"error: {problem}", file=sys.stderr)
    if not found:
        print("ok: extension modules at their dotted paths and nothing else")
    return 1 if found else 0


def main(argv: list[str]) -> int:
    if len(argv) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    if argv:
        return check(Path(argv[0]))
    with tempfile.TemporaryDirectory() as out:
        return check(build_wheel(Path(out)))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
