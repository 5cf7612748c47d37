#!/usr/bin/env python3
"""Checks that every C API function the built modules import either is linked
to its parking wrapper (native/common/src/parking.cpp) or runs no host code:
no call, attribute read, comparison, hash, iteration, import, finalizer (the
release of a reference it holds), signal handler, warning or audit hook, and
no giving up or taking back of the GIL. A function outside both lists fails
the check: classify it here, or give it a wrapper.

    python3 tools/check_parking.py [ROOT]     # the modules built under ROOT (default: src)
"""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PARKING = ROOT / "native" / "common" / "src" / "parking.cpp"

# Objects, not functions.
DATA = re.compile(r"PyExc_\w+|\w+_Type|_Py_\w+Struct|_Py_ascii_whitespace|Py_GenericAliasType")

# Functions that run no host code and leave the GIL as it is: they build new
# objects from C values, read exact built-in objects, or query the runtime.
NO_HOST_CODE = frozenset("""
    Py_AtExit Py_BuildValue Py_VaBuildValue Py_IsFinalizing
    PyUnicode_AsUTF8AndSize PyUnicode_AsUTF8String PyUnicode_Compare PyUnicode_CompareWithASCIIString
    PyUnicode_Count PyUnicode_DecodeLatin1 PyUnicode_DecodeUTF8 PyUnicode_Find PyUnicode_FindChar
    PyUnicode_FromKindAndData PyUnicode_FromObject PyUnicode_FromString PyUnicode_GetLength
    PyUnicode_InternFromString PyUnicode_InternInPlace PyUnicode_New PyUnicode_ReadChar PyUnicode_Replace
    PyUnicode_Split PyUnicode_Substring PyUnicode_Tailmatch
    _PyUnicode_IsAlpha _PyUnicode_IsDecimalDigit _PyUnicode_IsDigit _PyUnicode_IsLinebreak _PyUnicode_IsPrintable
    _PyUnicode_IsWhitespace _PyUnicode_ToDecimalDigit
    PyTuple_New PyTuple_Pack PyList_New PyList_Append PyList_SetSlice PyDict_New PyDict_Next PyDict_Values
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


def parked_names() -> set[str]:
    text = PARKING.read_text(encoding="utf-8")
    return set(re.findall(r"__wrap_(\w+)\(", text)) | set(re.findall(r"^VX_PARKED\([^,]+, (\w+),", text, re.M))


def imports(module: Path) -> list[str]:
    out = subprocess.run(["nm", "-D", "--undefined-only", str(module)], capture_output=True, text=True, check=True)
    return [line.split()[-1] for line in out.stdout.splitlines() if re.match(r"_?Py", line.split()[-1])]


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "src"
    parked = parked_names()
    modules = sorted(root.rglob("*.so"))
    if not modules:
        print(f"no built modules under {root}")
        return 1
    failures = []
    for module in modules:
        for name in imports(module):
            if name in parked or name in NO_HOST_CODE or DATA.fullmatch(name):
                continue
            failures.append(f"{module.name}: {name}")
    for failure in failures:
        print(f"imported without a parking wrapper: {failure}")
    if failures:
        print("Give each a wrapper in native/common/src/parking.cpp, or list it in tools/check_parking.py "
              "if it can run no host code.")
        return 1
    print(f"parking: {len(modules)} modules, every C API function that can run host code is wrapped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
