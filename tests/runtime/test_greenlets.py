"""Resolutions suspended inside enum_fn (greenlets, as under gevent) share nothing, in any order."""

import os

import pytest

pytest.importorskip("greenlet")

# The sanitizer run names a build whose stack variables are unchecked: greenlets copy stacks aside and
# back, which the sanitizer's stack redzones cannot follow.
PYTHONPATH = os.environ.get("VEXLOR_GREENLET_PYTHONPATH")


@pytest.mark.parametrize("order", ["first started ends first", "deeper one ends first"])
def test_suspended_resolutions_plan_as_if_alone(child, order):
    out = child(f"""
import json
from pathlib import Path
import greenlet
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter
from vexlor.query.services.planner.component_values import ComponentEnumerator

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
adapter = MetadataAdapter(payload)
enumerate_values = ComponentEnumerator(payload)
hub = greenlet.getcurrent()
suspended = []

def suspending(*args, **kwargs):
    suspended.append(args)
    hub.switch()  # as a network call under gevent would
    return enumerate_values(*args, **kwargs)

def plan(question, enum_fn):
    return blueprint.build_model_blueprint(adapter, question, enum_fn=enum_fn)

def deeper(levels, question):
    return deeper(levels - 1, question) if levels else plan(question, suspending)

shallow_q, deep_q = "上月澜岸-德国和栖禾-英国的销量", "部门为3部的本月销量和毛利率"
alone = {{q: plan(q, enumerate_values) for q in (shallow_q, deep_q)}}
results = {{}}
shallow = greenlet.greenlet(lambda: results.__setitem__(shallow_q, plan(shallow_q, suspending)))
deep = greenlet.greenlet(lambda: results.__setitem__(deep_q, deeper(40, deep_q)))
shallow.switch()
deep.switch()
live = [shallow, deep] if {order!r} == "first started ends first" else [deep, shallow]
while not all(g.dead for g in live):
    for g in live:
        if not g.dead:
            g.switch()
after = {{q: plan(q, enumerate_values) for q in (shallow_q, deep_q)}}
print(len(suspended) > 2, results == alone == after, blueprint._extract_asin_values("B0ABCDEFGH 的销量"))
""", pythonpath=PYTHONPATH)
    assert out == "True True ['B0ABCDEFGH']\n"


def test_a_call_left_suspended_on_a_thread_that_ended_is_not_waited_for(child):
    # Registered before the module loads, the hook runs after the module's own exit hook.
    out = child("""
import atexit, json, threading, time
from pathlib import Path
import greenlet
atexit.register(lambda: print(time.monotonic() - ended < 0.5))
from vexlor.query.services.planner import blueprint
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

payload = json.loads(Path("examples/sample_account.json").read_text(encoding="utf-8"))
kept = []

def left_inside():
    hub = greenlet.getcurrent()

    def suspending(*args, **kwargs):
        hub.switch()

    suspended = greenlet.greenlet(lambda: blueprint.build_model_blueprint(
        MetadataAdapter(payload), "上月澜岸-德国和栖禾-英国的销量", enum_fn=suspending))
    suspended.switch()
    print(suspended.dead)  # suspended inside enum_fn
    kept.append(suspended)

worker = threading.Thread(target=left_inside)
worker.start()
worker.join()
ended = time.monotonic()
""", pythonpath=PYTHONPATH)
    assert out == "False\nTrue\n"
