"""The parking check (tools/check_parking.py) reads where a built module's calls go: a module linked
again from the build's own objects passes it as the build links it, and fails it linked without the
--wrap options, or without one of them, whatever functions it imports."""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "dev"
NINJA = Path(sys.executable).parent / "ninja"
CHECK = ROOT / "tools" / "check_parking.py"
TARGET = "mcp_roster"


def tool_env():
    """This environment without a sanitizer runtime preloaded into the linker and binutils."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


@pytest.fixture(scope="module")
def link_command():
    """The build's command that links the roster (then strips it as the build does)."""
    if not (BUILD / "build.ninja").exists() or not NINJA.exists():
        pytest.skip("needs the development build (make build)")
    out = subprocess.run([str(NINJA), "-C", str(BUILD), "-t", "commands", TARGET], capture_output=True,
                         text=True, check=True, env=tool_env()).stdout
    command = out.strip().splitlines()[-1]
    (built,) = set(re.findall(r"-o (\S+\.so)", command))
    return command, built


def relinked(link_command, folder, *, drop=(), keep_wrappers=()):
    """The roster linked again into `folder`, without the --wrap options of the functions in `drop`
    ("*" for all), and keeping the wrappers named in `keep_wrappers` all the same."""
    command, built = link_command
    for name in drop:
        pattern = r"[A-Za-z0-9_]+" if name == "*" else re.escape(name)
        command = re.sub(rf" -Wl,--wrap={pattern}(?= )", "", command)
    for name in keep_wrappers:
        command = command.replace(" -shared ", f" -shared -Wl,--undefined=__wrap_{name} ", 1)
    module = folder / Path(built).name
    command = command.replace(built, shlex.quote(str(module)))
    subprocess.run(command, shell=True, cwd=BUILD, check=True, env=tool_env())
    return module


def check(folder):
    result = subprocess.run([sys.executable, str(CHECK), "--partial", str(folder)], capture_output=True,
                            text=True, env=tool_env())
    return result.returncode, result.stdout.splitlines()


def test_the_module_as_the_build_links_it_passes(link_command, tmp_path):
    relinked(link_command, tmp_path)
    status, lines = check(tmp_path)
    assert status == 0, lines


def test_the_module_linked_without_the_wrap_options_is_refused(link_command, tmp_path):
    module = relinked(link_command, tmp_path, drop=["*"])
    status, lines = check(tmp_path)
    assert status == 1
    assert f"{module.name}: defines no parking wrapper (linked without them, or stripped of their symbols)" in lines
    assert (f"{module.name}: imports PyObject_Vectorcall without its wrapper __wrap_PyObject_Vectorcall "
            f"(linked without --wrap=PyObject_Vectorcall?)") in lines


def test_the_module_linked_without_one_wrap_option_is_refused(link_command, tmp_path):
    module = relinked(link_command, tmp_path, drop=["PyObject_Vectorcall"])
    status, lines = check(tmp_path)
    assert status == 1
    assert [line for line in lines if line.startswith(module.name)] == [
        f"{module.name}: imports PyObject_Vectorcall without its wrapper __wrap_PyObject_Vectorcall "
        f"(linked without --wrap=PyObject_Vectorcall?)"]


def test_calls_beside_a_wrapper_the_module_defines_are_refused(link_command, tmp_path):
    module = relinked(link_command, tmp_path, drop=["PyObject_Vectorcall"], keep_wrappers=["PyObject_Vectorcall"])
    status, lines = check(tmp_path)
    assert status == 1
    (line,) = [line for line in lines if line.startswith(module.name)]
    assert line.startswith(f"{module.name}: calls PyObject_Vectorcall outside its wrapper (")
