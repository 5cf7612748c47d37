"""The error raised while a module loads reaches the importer as itself, and the module is not kept."""

import pytest

from child_interpreter import PLANNER

# (how the host is broken before the import, the module imported, the error the importer sees)
BROKEN_LOADS = [
    (f"import {PLANNER}.typed_schema_linking as s; del s.extract_query_semantics",
     f"{PLANNER}.table_scout", "AttributeError"),
    (f"sys.modules['{PLANNER}.term_lexicon'] = None", f"{PLANNER}.table_scout", "ModuleNotFoundError"),
    (f"import {PLANNER}.table_scout as t; t.MAX_CANDIDATES = '3'", f"{PLANNER}.blueprint", "TypeError"),
]


@pytest.mark.parametrize("breakage, module, error", BROKEN_LOADS, ids=["host name", "sibling", "constant"])
def test_a_failed_load_raises_its_own_error(child, breakage, module, error):
    out = child(f"""
import importlib, sys
{breakage}
try:
    importlib.import_module({module!r})
except BaseException as e:
    print(type(e).__name__, e.__cause__ is None, {module!r} in sys.modules)
""")
    assert out == f"{error} True False\n"


def test_the_module_loads_once_the_host_is_whole_again(child):
    out = child(f"""
import importlib, sys
import {PLANNER}.typed_schema_linking as schema
saved = schema.extract_query_semantics
del schema.extract_query_semantics
try:
    importlib.import_module("{PLANNER}.table_scout")
except AttributeError:
    pass
schema.extract_query_semantics = saved
scout = importlib.import_module("{PLANNER}.table_scout")
print(scout.extract_query_semantics is saved, scout._permission_enum_requested("q"))
""")
    assert out == "True False\n"


HOST_PLANNER = [f"{PLANNER}.{name}" for name in (
    "metadata_adapter", "scoped_metadata_index", "typed_schema_linking", "dataset_guidance", "time_scope",
    "plan_integrity", "term_lexicon")]

# (module, modules loaded before the host breaks, the host module and the name the module binds from it)
BOUND_NAMES = [
    (f"{PLANNER}.term_lexicon", [], ("collections.abc", "Iterable")),
    (f"{PLANNER}.table_scout", HOST_PLANNER, (f"{PLANNER}.metadata_adapter", "MetadataAdapter")),
    (f"{PLANNER}.blueprint", [*HOST_PLANNER, f"{PLANNER}.table_scout"],
     (f"{PLANNER}.metadata_adapter", "MetadataAdapter")),
    ("vexlor.api.cors", [], ("vexlor.api.asgi", "Scope")),
    ("vexlor.mcp.mcp_roster", [], ("vexlor.config", "__version__")),
    ("vexlor.skills.marketplace.skill_fetcher", ["vexlor.skills.domain.exceptions"],
     ("vexlor.skills.marketplace.client", "MarketplaceClient")),
    ("vexlor.amazon_rufus.services.rufus_scribe", [],
     ("vexlor.amazon_rufus.services.answer_report_formatter", "AnswerReportFormatter")),
]


@pytest.mark.parametrize("module, loaded, bound", BOUND_NAMES, ids=[b[0].rsplit(".", 1)[-1] for b in BOUND_NAMES])
def test_only_a_missing_host_name_becomes_import_error(child, module, loaded, bound):
    host, name = bound
    out = child(f"""
import importlib, sys, types
for loaded in {loaded!r}:
    importlib.import_module(loaded)
real = importlib.import_module({host!r})

def host_raising(error):
    # A host module whose names come from a module __getattr__ (PEP 562), which fails.
    stand_in = types.ModuleType({host!r})
    def __getattr__(attribute):
        raise error
    stand_in.__getattr__ = __getattr__
    return stand_in

for error in (ModuleNotFoundError("no module named 'vendor'"), RuntimeError("registry offline"),
              KeyboardInterrupt(), AttributeError({name!r})):
    sys.modules[{host!r}] = host_raising(error)
    try:
        importlib.import_module({module!r})
    except BaseException as e:
        print(type(e).__name__, e is error, e.__cause__ is None, {module!r} in sys.modules, str(e))
    sys.modules[{host!r}] = real
print(importlib.import_module({module!r}).__name__)
""")
    assert out.splitlines() == [
        "ModuleNotFoundError True True False no module named 'vendor'",
        "RuntimeError True True False registry offline",
        "KeyboardInterrupt True True False ",
        f"ImportError False True False cannot import name '{name}' from '{host}'",
        module,
    ]


def test_a_failed_first_load_leaves_the_other_modules_seeing_replacements(child):
    # table_scout asks for the shared namespace watcher before its load fails; term_lexicon, which it
    # loaded meanwhile, relies on that watcher from then on.
    out = child(f"""
import importlib
import {PLANNER}.typed_schema_linking as schema
del schema.extract_query_semantics
try:
    importlib.import_module("{PLANNER}.table_scout")
except AttributeError:
    pass
from {PLANNER} import term_lexicon
term_lexicon.has_broad_sales_metric_intent("销售额")
seen = []
term_lexicon.normalize = lambda value: seen.append(value) or str(value)
term_lexicon.has_broad_sales_metric_intent("销售额")
print(bool(seen))
""")
    assert out == "True\n"
