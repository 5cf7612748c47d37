"""A module initialised again (its sys.modules entry removed, or reloaded) reads its own namespace."""

import pytest

from child_interpreter import MODULES, PLANNER, run_child

# (module, the name replaced, a call that reads it, a host attribute whose absence fails its load)
READERS = [
    (f"{PLANNER}.term_lexicon", "normalize", "m.has_broad_sales_metric_intent('q')",
     ("collections.abc", "Iterable")),
    (f"{PLANNER}.table_scout", "_term_matches", "m._permission_enum_requested('q')",
     (f"{PLANNER}.typed_schema_linking", "extract_query_semantics")),
    (f"{PLANNER}.blueprint", "_normalize_enum",
     "m._resolve_platform_enum(['amazon'], ['Amazon SC'], m._load_rules_resource())",
     (f"{PLANNER}.metadata_adapter", "MetadataAdapter")),
]

PROBE = """
import gc, importlib, sys
calls = []

class Probe:
    def __init__(self, tag):
        self.tag = tag

    def __call__(self, *args, **kwargs):
        calls.append(self.tag)
        return str(args[0])

def replaced_twice(m, name, read):
    setattr(m, name, Probe("first"))
    read(m)
    assert calls[-1] == "first", calls
    setattr(m, name, Probe("second"))
    gc.collect()
    garbage = [Probe("stale") for _ in range(1000)]
    read(m)
    assert calls[-1] == "second", calls
"""


@pytest.mark.parametrize("module, name, call, needed", READERS, ids=[r[0].rsplit(".", 1)[-1] for r in READERS])
@pytest.mark.parametrize("again", ["import", "reload", "failed import"])
def test_each_call_sees_the_replacement_of_that_moment(child, module, name, call, needed, again):
    host, attribute = needed
    child(PROBE + f"""
N = {module!r}
read = lambda m: {call}
first = importlib.import_module(N)
again = {again!r}
if again == "import":
    del sys.modules[N]
    m = importlib.import_module(N)
    assert m is not first
elif again == "reload":
    m = importlib.reload(first)
else:
    # A load that fails, then the old module put back, as a test's monkeypatch does.
    host = importlib.import_module({host!r})
    saved = getattr(host, {attribute!r})
    delattr(host, {attribute!r})
    del sys.modules[N]
    try:
        importlib.import_module(N)
    except (AttributeError, ImportError):
        pass
    else:
        raise AssertionError("the load did not fail")
    setattr(host, {attribute!r}, saved)
    sys.modules[N] = m = first
replaced_twice(m, {name!r}, read)
""")


def test_reimporting_prints_no_warnings():
    result = run_child(f"""
import importlib, sys
for name in {MODULES!r}:
    first = importlib.import_module(name)
    del sys.modules[name]
    again = importlib.import_module(name)
    importlib.reload(again)
    assert again is not first
print("done")
""", "-W", "error")
    assert (result.returncode, result.stdout, result.stderr) == (0, "done\n", "")


def test_the_modules_share_one_namespace_watcher(child):
    out = child(f"""
import importlib, _testcapi

def free_watcher_slots():
    made = []
    try:
        while True:
            made.append(_testcapi.add_dict_watcher(0))
    except RuntimeError:
        pass
    for watcher in made:
        _testcapi.clear_dict_watcher(watcher)
    return len(made)

before = free_watcher_slots()
for name in {MODULES!r}:
    importlib.import_module(name)
print(before - free_watcher_slots())
""")
    assert out == "1\n"


@pytest.mark.parametrize("module, name, call, needed", READERS, ids=[r[0].rsplit(".", 1)[-1] for r in READERS])
def test_a_module_object_kept_from_before_a_reimport_reads_its_own_names(child, module, name, call, needed):
    child(PROBE + f"""
import threading
N = {module!r}
read = lambda m: {call}
old = importlib.import_module(N)
del sys.modules[N]
new = importlib.import_module(N)
sys.modules[N] = old  # as a test's monkeypatch puts it back
setattr(old, {name!r}, Probe("old"))
setattr(new, {name!r}, Probe("new"))
for m, tag in ((old, "old"), (new, "new"), (old, "old")):
    read(m)
    assert calls[-1] == tag, calls
    reader = threading.Thread(target=read, args=(m,))
    reader.start()
    reader.join()
    assert calls[-1] == tag, calls
del new
gc.collect()
replaced_twice(old, {name!r}, read)
""")


def test_a_roster_kept_from_before_a_reimport_records_into_its_own_catalogue(child):
    out = child("""
import importlib, sys
N = "vexlor.mcp.mcp_roster"
old = importlib.import_module(N)
del sys.modules[N]
new = importlib.import_module(N)
sys.modules[N] = old
old.record_tool(name="old", module="m", description=None)
new.record_tool(name="new", module="m", description=None)
print([t["name"] for t in old.get_catalog()], [t["name"] for t in new._CATALOG])
""")
    assert out == "['old'] ['new']\n"


@pytest.mark.parametrize("module, name, call, needed", READERS, ids=[r[0].rsplit(".", 1)[-1] for r in READERS])
def test_a_module_loaded_from_inside_a_call_of_an_earlier_one_binds_into_its_own_names(
        child, module, name, call, needed):
    child(f"""
import importlib, sys
N = {module!r}
read = lambda m: {call}
old = importlib.import_module(N)
del sys.modules[N]
keep = importlib.import_module(N)  # the earlier object is no longer the latest
loaded = []

def loading(*args, **kwargs):
    if not loaded:
        del sys.modules[N]
        loaded.append(importlib.import_module(N))
    return str(args[0])

setattr(old, {name!r}, loading)
read(old)
(new,) = loaded
assert getattr(old, {name!r}) is loading
assert getattr(new, {name!r}) is not loading and getattr(new, {name!r}).__name__ == getattr(keep, {name!r}).__name__
read(new)
""")
