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


# A host callback that rebinds the table of component fields and calls the planner again while the
# planner is in the middle of reading the table: what the planner reads after the callback is its own.
REBINDING = f"""
import json, sys
from pathlib import Path
sys.path.insert(0, "tests/blueprint")
from question_accounts import build_accounts
from {PLANNER} import blueprint, time_scope
from {PLANNER}.component_values import ComponentEnumerator
from {PLANNER}.metadata_adapter import MetadataAdapter

account = build_accounts(json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8")))["wider"]

litter = []
rebinding = []

def rebind():
    # The planner called here reads negated stretches too: rebind once per callback, not again inside it.
    if rebinding:
        return
    rebinding.append(True)
    try:
        blueprint._ENUM_COMPONENT_SPECS = tuple(dict(spec) for spec in blueprint._ENUM_COMPONENT_SPECS)
        blueprint._unmatched_group_dimension_terms("上月各品牌的销量", [], [])
    finally:
        rebinding.pop()
    # Whatever the old table held is freed now; new objects take its place.
    litter.append([{{"field_name": "dept_name", "label_terms": ("x",)}} for _ in range(64)])

class Rebinding(MetadataAdapter):
    def fields_rows(self):
        rebind()
        return super().fields_rows()

    def select_columns_rows(self):
        rebind()
        return super().select_columns_rows()

class RebindingTimeScope:
    def __getattr__(self, name):
        return getattr(time_scope, name)

    def negated_spans(self, text):
        rebind()
        return time_scope.negated_spans(text)

def plan(adapter_type, question):
    return blueprint.build_model_blueprint(adapter_type(account), question, enum_fn=ComponentEnumerator(account))

for question in ("上月销量前三的站点", "上月栖禾品牌在德国的销量", "上月各店铺销量，不要鲸选-日本-FBA",
                 "上月美国和英国的销量对比", "上月各部门的销量，不要三部"):
    expected = plan(MetadataAdapter, question)
    assert plan(Rebinding, question) == expected, question
    blueprint.time_scope = RebindingTimeScope()
    assert plan(Rebinding, question) == expected, question
    blueprint.time_scope = time_scope
print("same plans")
"""


def test_a_callback_that_rebinds_the_component_table_changes_no_plan(child):
    assert child(REBINDING, timeout=300) == "same plans\n"
