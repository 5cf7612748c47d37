"""A module belongs to the interpreter that loaded it first; another one is refused and harms nothing."""

import os
from concurrent.futures import ThreadPoolExecutor

import pytest

from child_interpreter import MODULES, PLANNER, run_child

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
code = '''
try:
    import MODULE
except ImportError as e:
    print("refused", flush=True)
else:
    print("loaded", flush=True)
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
