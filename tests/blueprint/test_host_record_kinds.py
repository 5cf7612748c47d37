"""Records read from the host's data (guidance records, authorized field rows, list items) are mappings
whatever their dict type; the operations' own argument checks stay exact."""

import subprocess
import sys
from collections import OrderedDict, defaultdict
from pathlib import Path

import pytest

from vexlor.query.services.planner import dataset_guidance


class Lying(dict):
    """A dict subclass whose get answers nothing: it is read by its items."""

    def get(self, key, default=None):
        return default


def as_kind(kind, record):
    if kind is defaultdict:
        return defaultdict(str, record)
    return kind(record)


KINDS = [OrderedDict, defaultdict, Lying]


def shop(kind, source="catalog"):
    return as_kind(kind, {"field_name": "shop_name", "verbose_name": "店铺", "selection_source": source})


@pytest.mark.parametrize("kind", KINDS)
def test_guidance_records_of_any_dict_kind_are_requested(bp, kind):
    record = shop(kind)
    g = {"field_guidance": {"dimensions": [record, "x", None]}}
    result = bp._requested_fields(g, "dimensions", "按店铺看")
    assert result == [dict(record)] and type(result[0]) is dict
    twin = as_kind(kind, {**record, "field_name": "store"})
    g = {"field_guidance": {"dimensions": [record, twin]}}
    assert bp._ambiguous_natural_field_labels(g, "按店铺看") == ["店铺"]


@pytest.mark.parametrize("kind", KINDS)
def test_authorized_rows_and_recommendations_of_any_dict_kind(bp, kind):
    authorized = {"dimensions": [shop(kind, "authorized_query_label")], "metrics": []}
    dims, _, _, _ = bp._selected_fields({}, "按店铺看", authorized)
    assert [d["field_name"] for d in dims] == ["shop_name"]
    assert bp._unmatched_group_dimension_terms("各店铺的销售额", authorized["dimensions"], []) == []
    g = {"field_guidance": {"dimensions": [shop(kind)], "metrics": []}}
    _, _, recommended, _ = bp._selected_fields(g, "看看", {"dimensions": [], "metrics": []})
    assert [(r["field_name"], r["selection_source"]) for r in recommended] == [("shop_name", "recommended")]
    suggestions = bp._field_suggestions(["店铺名"], authorized)
    assert suggestions == [{"requested": "店铺名", "candidates_zh": ["店铺"]}]


def test_argument_checks_stay_exact(bp, wrong_kind):
    record = Lying(field_name="shop_name", verbose_name="店铺")
    for call, param in [(lambda: bp._is_sales_person_dimension(record), "item"),
                        (lambda: bp._is_time_grain_dimension(record), "item"),
                        (lambda: bp._requested_fields(Lying(field_guidance={}), "dimensions", "q"), "guidance")]:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == wrong_kind(param, "dict", record)


def test_records_that_refuse_to_be_read_fail_without_a_crash():
    script = """
from collections import OrderedDict
from vexlor.query.services.planner import blueprint as bp

class Broken(OrderedDict):
    def keys(self):
        raise LookupError("unreadable record")

record = Broken(field_name="shop_name", verbose_name="店铺")
try:
    bp._requested_fields({"field_guidance": {"dimensions": [record]}}, "dimensions", "按店铺看")
except LookupError as error:
    print("raised", error)
"""
    root = Path(__file__).resolve().parents[2]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env={"PYTHONPATH": str(root / "src")}, check=False)
    assert (result.returncode, result.stdout) == (0, "raised unreadable record\n"), result.stderr


def test_a_host_that_builds_ordered_records_plans_as_before(bp, adapter, monkeypatch):
    # Before, every OrderedDict record was dropped: 各店铺 matched no authorized dimension.
    real = dataset_guidance._compact_field
    monkeypatch.setattr(dataset_guidance, "_compact_field", lambda *args: OrderedDict(real(*args)))
    contract = bp.build_model_blueprint(adapter, "上月各店铺的销售额")
    view = contract["model_view"]
    assert "dimension_not_in_dataset" not in view["clarification_reason_codes"]
    assert (view["dimensions"], view["metrics"]) == (["店铺"], ["销售额"])
