"""A host callback that calls a module again, however deep, ends in RecursionError, never in a crash."""

import pytest

from child_interpreter import PLANNER

# (set-up whose `start()` re-enters a module from one of its host callbacks until something gives)
ROADS = {
    "planning entry": f"""
import json
from pathlib import Path
from {PLANNER} import blueprint
from {PLANNER}.metadata_adapter import MetadataAdapter
adapter = MetadataAdapter(json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8")))
blueprint.time_scope.parse = lambda query, *args, **kwargs: blueprint.build_model_blueprint(adapter, query)
start = lambda: blueprint.build_model_blueprint(adapter, "上月各店铺的销售额")
""",
    "report writer": """
import tempfile
from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe
folder = tempfile.mkdtemp()
class Formatter:
    def format_data(self, data):
        return scribe.write({"asin": "B0TEST"}, folder)
scribe = RufusScribe(Formatter())
start = lambda: scribe.write({"asin": "B0TEST"}, folder)
""",
    "tool roster": """
from vexlor.mcp import mcp_roster
roster = mcp_roster.McpRoster()
names = iter(range(10**9))
mcp_roster._build_catalog_item = lambda name, module, description: roster.record(
    name=str(next(names)), module="m", description=None)
start = lambda: roster.record(name="first", module="m", description=None)
""",
}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("stack", [None, 2 * 1024 * 1024], ids=["main thread", "2 MiB thread"])
def test_deep_reentrance_raises_recursion_error(child, road, stack):
    out = child(ROADS[road] + f"""
import sys, threading
sys.setrecursionlimit(100000)
outcome = []
def run():
    try:
        start()
        outcome.append("result")
    except RecursionError:
        outcome.append("RecursionError")
if {stack!r} is None:
    run()
else:
    threading.stack_size({stack!r})
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
print(outcome[0])
""", timeout=300)
    assert out == "RecursionError\n"
