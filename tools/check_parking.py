#!/usr/bin/env python3
"""Checks that the built modules reach host code only through the parking wrappers
(native/common/src/parking.cpp, linked with the linker's --wrap):

- every C API function listed in native/common/src/parked_functions.def that a module imports is
  called, and has its address taken, only inside its wrapper __wrap_X, which the module defines: a
  module linked without the --wrap options, or with one missing, calls X from its own code and fails;
- every other C API function a module imports runs no host code: no call, attribute read,
  comparison, hash, iteration, import, signal handler, warning or audit hook, no giving up or taking
  back of the GIL, and no release of a reference whose finalizer could run (it releases none, or only
  objects it made itself, such as exact str). A function in neither list fails the check: classify it
  here, or give it a wrapper.

ROOT holds every module of the build, so a listed function that none of them calls fails too: its line
comes out of the list. With --partial, ROOT holds only some of them, and that is not checked.

    python3 tools/check_parking.py [--partial] [ROOT]     # the modules built under ROOT (default: src)

Reads the modules with binutils (nm, objdump, readelf); the wrappers' symbols stay in a stripped
module for this (CMakeLists.txt).
"""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PARKED_LIST = ROOT / "native" / "common" / "src" / "parked_functions.def"

# Objects, not functions.
DATA = re.compile(r"PyExc_\w+|\w+_Type|_Py_\w+Struct|_Py_ascii_whitespace|Py_GenericAliasType")

# Functions that run no host code, leave the GIL as it is and release no reference that could run a
# finalizer: they build new objects from C values (Py_BuildValue: never with "N", whose object it
# would release on failure), read exact built-in objects, or query the runtime.
NO_HOST_CODE = frozenset("""
    Py_AtExit Py_BuildValue Py_IsFinalizing
    PyUnicode_AsUTF8AndSize PyUnicode_AsUTF8String PyUnicode_Compare PyUnicode_CompareWithASCIIString
    PyUnicode_Count PyUnicode_DecodeLatin1 PyUnicode_DecodeUTF8 PyUnicode_Find PyUnicode_FindChar
    PyUnicode_FromKindAndData PyUnicode_FromObject PyUnicode_FromString PyUnicode_GetLength
    PyUnicode_InternFromString PyUnicode_InternInPlace PyUnicode_New PyUnicode_ReadChar PyUnicode_Replace
    PyUnicode_Split PyUnicode_Substring PyUnicode_Tailmatch
    _PyUnicode_IsAlpha _PyUnicode_IsDecimalDigit _PyUnicode_IsDigit _PyUnicode_IsLinebreak _PyUnicode_IsPrintable
    _PyUnicode_IsWhitespace _PyUnicode_ToDecimalDigit
    PyTuple_New PyTuple_Pack PyList_New PyList_Append PyList_AsTuple PyDict_New PyDict_Next PyDict_Values
    PyDict_AddWatcher PyDict_Watch PyDictProxy_New PySlice_New PySlice_AdjustIndices Py_GenericAlias
    PyCell_New
    PyLong_AsUnsignedLong PyLong_AsUnsignedLongLong PyLong_FromLong PyLong_FromLongLong PyLong_FromString
    PyLong_FromUnsignedLongLong PyFloat_FromDouble
    PyBytes_AsString PyBytes_AsStringAndSize PyBytes_FromStringAndSize
    PyCapsule_GetPointer PyCapsule_New PyCMethod_New
    PyModuleDef_Init PyModule_GetDef PyModule_GetDict PyModule_GetNameObject PyModule_GetState PyModule_NewObject
    PyMem_Calloc PyMem_Free PyMem_Malloc PyObject_Free PyObject_GC_Del PyObject_GC_Track PyObject_GC_UnTrack
    _PyObject_GC_New _PyObject_New
    PyType_GenericAlloc PyType_GenericNew PyType_GetModuleName PyType_GetName PyType_GetSlot PyType_IsSubtype
    _PyType_LookupRef
    PyThread_get_thread_ident PyThreadState_Get PyThreadState_GetDict PyThreadState_GetID
    PyThreadState_GetUnchecked PyInterpreterState_Get PyInterpreterState_GetDict PyInterpreterState_GetID
    PyEval_SaveThread
    PyErr_ExceptionMatches PyErr_GetRaisedException PyErr_GivenExceptionMatches PyErr_Occurred
    PyException_GetTraceback PyFrame_GetBack PyFrame_GetCode PyFrame_GetLineNumber
    PyContextVar_Get PyContextVar_New
    PyNumber_Check PySequence_Check
""".split())

# A code reference to an imported function: a call or jump through its PLT entry, or a read of its
# GOT slot, as objdump annotates them.
REFERENCE = re.compile(r"<(\w+)@(?:plt|Base)>")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s")
SECTION = re.compile(r"^Disassembly of section (\S+):")


def parked_names() -> list[str]:
    text = PARKED_LIST.read_text(encoding="utf-8")
    return re.findall(r"^VX_PARKED[A-Z_]*\((\w+)", text, re.M)


def run(*command: str) -> str:
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def imports(module: Path) -> set[str]:
    out = run("nm", "-D", "--undefined-only", str(module))
    return {line.split()[-1] for line in out.splitlines() if re.match(r"_?Py", line.split()[-1])}


def wrappers(module: Path) -> dict[str, list[tuple[int, int]]]:
    """The address ranges of each __wrap_X the module defines (its cold part included), by X."""
    result = subprocess.run(["nm", "-S", "--defined-only", str(module)], capture_output=True, text=True)
    ranges: dict[str, list[tuple[int, int]]] = {}
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3].startswith("__wrap_"):
            start, size = int(parts[0], 16), int(parts[1], 16)
            name = parts[3][len("__wrap_"):].split(".")[0]
            ranges.setdefault(name, []).append((start, start + size))
    return ranges


def code_references(module: Path) -> dict[str, list[int]]:
    """Where the module's code refers to each imported function, outside the PLT itself."""
    found: dict[str, list[int]] = {}
    section = ""
    for line in run("objdump", "-d", "-w", "--no-show-raw-insn", str(module)).splitlines():
        if m := SECTION.match(line):
            section = m.group(1)
            continue
        if section.startswith(".plt"):
            continue
        at = INSTRUCTION.match(line)
        if at:
            for name in REFERENCE.findall(line):
                found.setdefault(name, []).append(int(at.group(1), 16))
    return found


def data_references(module: Path) -> set[str]:
    """Functions whose address the module stores in its data (a relocation other than its PLT or GOT
    slot): a call through such a pointer would bypass any wrapper."""
    names = set()
    for line in run("readelf", "-W", "-r", str(module)).splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[2].startswith("R_") and not parts[2].endswith(("JUMP_SLOT", "GLOB_DAT")):
            names.add(parts[4].split("@")[0])
    return names


def check_module(module: Path, parked: set[str]) -> tuple[list[str], set[str]]:
    """The failures of one module, and the listed functions whose wrappers it defines."""
    failures = []
    imported = imports(module)
    defined = wrappers(module)
    if not defined:
        failures.append(f"{module.name}: defines no parking wrapper (linked without them, or stripped of their "
                        f"symbols)")
    calls = code_references(module)
    stored = data_references(module)
    for name in sorted(imported):
        if DATA.fullmatch(name):
            continue
        if name not in parked:
            if name not in NO_HOST_CODE:
                failures.append(f"{module.name}: imports {name}, which is neither wrapped nor known to run no host code")
            continue
        if name not in defined:
            failures.append(f"{module.name}: imports {name} without its wrapper __wrap_{name} (linked without "
                            f"--wrap={name}?)")
            continue
        inside = defined[name]
        stray = [at for at in calls.get(name, []) if not any(start <= at < end for start, end in inside)]
        if stray:
            where = ", ".join(hex(at) for at in stray[:3]) + (" ..." if len(stray) > 3 else "")
            failures.append(f"{module.name}: calls {name} outside its wrapper ({len(stray)} at {where})")
        if name in stored:
            failures.append(f"{module.name}: stores the address of {name} itself, not of its wrapper")
    return failures, set(defined)


def main(argv: list[str]) -> int:
    partial = "--partial" in argv
    paths = [a for a in argv if a != "--partial"]
    root = Path(paths[0]) if paths else ROOT / "src"
    listed = parked_names()
    parked = set(listed)
    modules = sorted(root.rglob("*.so"))
    if not modules:
        print(f"no built modules under {root}")
        return 1
    failures = []
    used: set[str] = set()
    for module in modules:
        found, defined = check_module(module, parked)
        failures += found
        used |= defined
    if not partial:
        failures += [f"{name}: listed in {PARKED_LIST.name}, but no module calls it" for name in listed
                     if name not in used]
    for failure in failures:
        print(failure)
    if failures:
        print(f"Link each module with a --wrap option per line of {PARKED_LIST.name} (CMakeLists.txt does), "
              "give a function that can run host code a line there, or list it in tools/check_parking.py if "
              "it can run none.")
        return 1
    print(f"parking: {len(modules)} modules call the {len(parked)} functions that can run host code only "
          "through their wrappers, and import no other function that can")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
