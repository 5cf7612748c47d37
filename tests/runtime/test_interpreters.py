"""A module belongs to the interpreter that loaded it first; another one is refused and harms nothing."""

import os
import shutil
import subprocess
import sysconfig
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_interpreter import MODULES, PLANNER, SRC, run_child

RACE_RUNS = int(os.environ.get("VEXLOR_EXIT_RUNS", "4")) * 2

PLAN = """
import json
from pathlib import Path
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator
payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
def plan(question):
    return blueprint.build_model_blueprint(MetadataAdapter(payload), question, enum_fn=ComponentEnumerator(payload))
"""


def test_a_legacy_subinterpreter_is_refused_and_the_first_interpreter_still_plans(child):
    out = child(PLAN + f"""
import gc, importlib, _interpreters
for name in {MODULES!r}:
    importlib.import_module(name)
before = plan("看上月亚马逊各店铺的销售额")
other = _interpreters.create(_interpreters.new_config("legacy"))
for name in {MODULES!r}:
    failure = _interpreters.exec(other, f'''
try:
    import {{name}}
except ImportError as e:
    assert e.name == {{name!r}} and {{name!r}} in str(e), e
else:
    raise AssertionError("loaded in a second interpreter")
''')
    assert failure is None, failure
_interpreters.destroy(other)
gc.collect()
print(plan("看上月亚马逊各店铺的销售额") == before, blueprint._extract_chart_uuids("看图表") == [])
""")
    assert out == "True True\n"


def test_the_interpreter_that_loads_a_module_first_keeps_it(child):
    out = child("""
import _interpreters
other = _interpreters.create(_interpreters.new_config("legacy"))
assert _interpreters.exec(other, "import vexlor.api.cors") is None
_interpreters.destroy(other)
try:
    import vexlor.api.cors
except ImportError as e:
    print(e.name)
""")
    assert out == "vexlor.api.cors\n"


RACE = """
import _interpreters, threading
others = [_interpreters.create(_interpreters.new_config("legacy")) for _ in range(2)]
# One write each: the two interpreters' own stdout objects share the one pipe.
code = '''
import os
try:
    import MODULE
except ImportError as e:
    os.write(1, b"refused\\\\n")
else:
    os.write(1, b"loaded\\\\n")
'''
threads = [threading.Thread(target=_interpreters.exec, args=(other, code)) for other in others]
for t in threads:
    t.start()
for t in threads:
    t.join()
for other in others:
    _interpreters.destroy(other)
"""


@pytest.mark.parametrize("module", [f"{PLANNER}.blueprint", "vexlor.api.cors"], ids=["blueprint", "cors"])
def test_two_interpreters_loading_at_once_never_share_a_module(module):
    def one(_):
        result = run_child(RACE.replace("MODULE", module), timeout=60)
        return result.returncode, sorted(result.stdout.split()), result.stderr
    with ThreadPoolExecutor(4) as pool:
        outcomes = list(pool.map(one, range(RACE_RUNS)))
    assert outcomes == [(0, ["loaded", "refused"], "")] * RACE_RUNS


# An embedding program that runs Python twice in a row: the first time it loads a module as `FIRST`
# says, the second time it tries again.
EMBEDDING = r"""
#include <Python.h>
int main(void) {
    Py_Initialize();
    PyRun_SimpleString(FIRST);
    Py_FinalizeEx();
    Py_Initialize();
    PyRun_SimpleString(
        "try:\n"
        "    from vexlor.query.services.planner import term_lexicon\n"
        "    print('loaded', term_lexicon.has_broad_sales_metric_intent('销售情况'), flush=True)\n"
        "except ImportError:\n"
        "    print('refused', flush=True)\n");
    Py_FinalizeEx();
    return 0;
}
"""

LOAD = (r'"from vexlor.query.services.planner import term_lexicon\n"'
        r'"print(\'loaded\', term_lexicon.has_broad_sales_metric_intent(\'销售情况\'), flush=True)\n"')
# The module is first loaded by an exit hook, whose own exit hook of the modules never runs.
LOAD_IN_AN_EXIT_HOOK = (r'"import atexit\n"'
                        r'"def load():\n"'
                        r'"    from vexlor.query.services.planner import term_lexicon\n"'
                        r'"    print(\'loaded\', term_lexicon.has_broad_sales_metric_intent(\'销售情况\'), flush=True)\n"'
                        r'"atexit.register(load)\n"')


@pytest.mark.parametrize("first", [LOAD, LOAD_IN_AN_EXIT_HOOK], ids=["loaded", "loaded in an exit hook"])
def test_a_program_that_initialises_python_again_cannot_load_a_module_again(tmp_path, first):
    # The module's objects died with the first interpreter; a second one in its place is refused.
    if not shutil.which("cc") or not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip("needs a C compiler and a shared libpython")
    source, program = tmp_path / "embed.c", tmp_path / "embed"
    source.write_text(EMBEDDING.replace("FIRST", first), encoding="utf-8")
    lib = sysconfig.get_config_var("LIBDIR")
    subprocess.run(["cc", str(source), "-o", str(program), f"-I{sysconfig.get_config_var('INCLUDEPY')}",
                    f"-L{lib}", f"-lpython{sysconfig.get_config_var('LDVERSION')}", f"-Wl,-rpath,{lib}"],
                   check=True)
    env = dict(os.environ)
    env.setdefault("PYTHONPATH", str(SRC))
    env.pop("VEXLOR_LEAK_CHECK", None)
    result = subprocess.run([str(program)], capture_output=True, text=True, env=env, timeout=60, cwd=SRC.parent)
    assert (result.returncode, result.stdout, result.stderr) == (0, "loaded True\nrefused\n", "")
