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
