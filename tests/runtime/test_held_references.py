"""What our code reads after host code has run is held by it: a host callback (a replaced operation, a
finalizer, a __str__, an __eq__) that lets go of it meanwhile changes no result and crashes nothing.

Each case runs in a child interpreter. Where freed memory could still read as the object it held, the
callback then makes similar objects, so that a read of it afterwards reads one of those instead."""

import pytest

from child_interpreter import PLANNER

# (a child that prints what the module answered, the answer of a module that holds what it reads)
CASES = {
    # The release of the object a module global held before may run a finalizer that rebinds the
    # name and reads it again: the read that let it go answers with what the name holds then.
    "global read again by the finalizer of its old value": (f"""
from {PLANNER} import term_lexicon

class Pattern:
    def __init__(self, answer):
        self.answer = answer
    def search(self, text):
        return self.answer

litter = []

class Leaving(Pattern):
    def __del__(self):
        term_lexicon._BROAD_SALES_METRIC_RE = Pattern("match")
        term_lexicon.has_broad_sales_metric_intent("x")
        litter.extend(Pattern(None) for _ in range(200))

term_lexicon._BROAD_SALES_METRIC_RE = Leaving(None)
assert not term_lexicon.has_broad_sales_metric_intent("x")
term_lexicon._BROAD_SALES_METRIC_RE = Pattern("match")  # only the module's memory keeps Leaving now
print(term_lexicon.has_broad_sales_metric_intent("x"))
""", "True"),
    # Reading `_normalize` while a card's terms are read lets go of the object the name held before,
    # whose finalizer takes a term out of the card's list.
    "card term dropped by a finalizer while the terms are read": (f"""
from {PLANNER} import table_scout

host_normalize = table_scout._normalize
litter = []

def fresh(text):
    return "".join(list(text))

card = {{"dataset_alias": "a", "metric_terms": [fresh("标记词"), fresh("销量与单量合计")]}}
for key in table_scout.FIELD_TERM_KEYS:
    card.setdefault(key, [])

class Leaving:
    def __call__(self, value):
        return host_normalize(value)
    def __del__(self):
        card["metric_terms"][1] = "替换"
        litter.extend(fresh("卡卡卡卡卡卡卡") for _ in range(200))

def normalize(value):
    if value == "标记词":
        table_scout._normalize = Leaving()
        table_scout._identifier_in_query("q", "x")
        table_scout._normalize = normalize  # only the module's memory keeps Leaving now
    return host_normalize(value)

table_scout._normalize = normalize
rules = {{"domains": {{"sales": {{"terms": ["销量"], "description_patterns": []}}}}}}
print(table_scout._domains_are_covered({{"domains": set(), "card": card}}, {{"sales"}}, rules))
""", "True"),
    # The semantic tier hands its slots to a replaced operation; a key of the rules that the lookup
    # of "slots" compares with empties them, and the host's own, while the slot names are read.
    "slot name let go while the rules are read": (f"""
from {PLANNER} import table_scout

held = {{}}
litter = []

def fresh(text):
    return "".join(list(text))

class Colliding:
    def __hash__(self):
        return hash("slots")
    def __eq__(self, other):
        if held.pop("armed", False):
            held.pop("ours").clear()
            held.pop("host").clear()
            litter.extend(fresh("zzzzzzzz") for _ in range(200))
        return False

def semantics(text, rules):
    held["host"] = {{fresh("platform"): ["amazon"]}}
    return {{"domains": [], "slots": held["host"], "metrics": []}}

def default_candidate(profiles, domains, slots, metrics, rules):
    held["ours"], held["armed"] = slots, True
    return None

table_scout._validate_rules = lambda rules: rules
table_scout._profile_card = lambda card, rules: {{"card": card, "domains": set(), "slots": {{}}, "slot_modes": {{}},
                                                  "text": ""}}
table_scout.extract_query_semantics = semantics
table_scout._default_dataset_candidate = default_candidate
rules = {{Colliding(): None, "domains": {{}}, "slots": {{"platform": {{"amazon": {{"terms": ["亚马逊"]}}}}}}}}
cards = [{{"dataset_alias": "sales_a", "dataset_name": "Sales A", "dataset_category": "normal"}}]
print(table_scout.plan_query("亚马逊的销量", cards, rules)["planner_status"])
""", "clarify_required"),
    # The same key adds slots (which the rules know) while the slots are walked: the walk ends with the
    # slots read from the question.
    "slots added while the slots are walked": (f"""
from collections import defaultdict
from {PLANNER} import table_scout

held = {{}}

class Colliding:
    def __hash__(self):
        return hash("slots")
    def __eq__(self, other):
        if held.pop("armed", False):
            held.pop("ours").update({{f"extra{{k}}": {{"amazon"}} for k in range(40)}})
        return False

def default_candidate(profiles, domains, slots, metrics, rules):
    held["ours"], held["armed"] = slots, True
    return None

table_scout._validate_rules = lambda rules: rules
table_scout._profile_card = lambda card, rules: {{
    "card": card, "domains": set(), "slots": defaultdict(lambda: {{"amazon"}}),
    "slot_modes": defaultdict(lambda: "filterable"), "text": ""}}
table_scout.extract_query_semantics = lambda text, rules: {{
    "domains": [], "slots": {{"platform": ["amazon"]}}, "metrics": []}}
table_scout._default_dataset_candidate = default_candidate
slots = {{"platform": {{"amazon": {{"terms": ["亚马逊"]}}}}}}
slots.update({{f"extra{{k}}": {{"amazon": {{"terms": []}}}} for k in range(40)}})
rules = {{Colliding(): None, "domains": {{}}, "slots": slots, "platform_scope": {{"members": {{}}}},
         "compatibility": {{"ad_type_platform": {{}}}}}}
cards = [{{"dataset_alias": "sales_a", "dataset_name": "Sales A", "dataset_category": "normal"}}]
print(table_scout.plan_query("亚马逊的销量", cards, rules)["planner_status"])
""", "clarify_required"),
    # The semantic tier hands its metric list to a replaced operation; str() of a metric empties it
    # while the list is walked.
    "metric list emptied while it is walked": (f"""
from {PLANNER} import table_scout

held = {{}}
litter = []

class Metric:
    def __init__(self, text):
        self.text = text
    def __str__(self):
        if held.get("ours"):
            held.pop("ours").clear()
            litter.extend([None] * 8 for _ in range(100))
        return self.text

def default_candidate(profiles, domains, slots, metrics, rules):
    held["ours"] = metrics
    return None

table_scout._validate_rules = lambda rules: rules
table_scout._profile_card = lambda card, rules: {{"card": card, "domains": set(), "slots": {{}}, "slot_modes": {{}},
                                                  "text": ""}}
table_scout.extract_query_semantics = lambda text, rules: {{
    "domains": [], "slots": {{}}, "metrics": [Metric("销量"), Metric("销售额"), Metric("毛利")]}}
table_scout._default_dataset_candidate = default_candidate
cards = [{{"dataset_alias": "sales_a", "dataset_name": "Sales A", "dataset_category": "normal"}}]
print(table_scout.plan_query("亚马逊的销量", cards, {{"domains": {{}}, "slots": {{}}}})["planner_status"])
""", "clarify_required"),
    # Setting the redirect handler's first wrapped method gives it another class and lets go of the
    # one it had: every redirect method is still wrapped, from the class the handler was made with.
    "redirect handler's class let go while its methods are wrapped": ("""
import gc, tempfile, types, urllib.request
from pathlib import Path
from vexlor.skills.marketplace import skill_fetcher

handlers = []
litter = []

class Plain(urllib.request.HTTPRedirectHandler):
    pass

class Recording(urllib.request.OpenerDirector):
    def add_handler(self, handler):
        handlers.append(handler)
        super().add_handler(handler)

def shift(self, name, value):
    object.__setattr__(self, name, value)
    if type(self) is not Plain:
        self.__class__ = Plain
        gc.collect()
        litter.extend(type("Litter", (), {}) for _ in range(50))

class Shifting(urllib.request.HTTPRedirectHandler):
    def __new__(cls):
        # An instance of a class that only the instance holds.
        own = type("Own", (urllib.request.HTTPRedirectHandler,), {"__setattr__": shift})
        return urllib.request.HTTPRedirectHandler.__new__(own)

fake = types.ModuleType("urllib.request")
fake.__dict__.update(vars(urllib.request))
fake.HTTPRedirectHandler = Shifting
fake.OpenerDirector = Recording
skill_fetcher.urllib_request = fake
try:
    skill_fetcher._download_skill_file("http://127.0.0.1:9/SKILL.md", Path(tempfile.mkdtemp()) / "SKILL.md")
except Exception:
    pass  # nothing listens there; only the opener made on the way matters
redirect = next(h for h in handlers if isinstance(h, urllib.request.HTTPRedirectHandler))
print(" ".join(name for name in vars(redirect) if name.startswith("http_error_")))
""", "http_error_301 http_error_302 http_error_303 http_error_307 http_error_308"),
    # The text of a grain disclosure's label empties the coverage it was read from: the disclosure still
    # reads its own slot and detail.
    "grain coverage emptied while its disclosures are written": (f"""
import sys
sys.path.insert(0, "tests/blueprint")
import contract_plans as plans
from {PLANNER} import blueprint

litter = []
coverage = {{}}

class Label:
    def __str__(self):
        coverage.clear()
        litter.extend({{"surplus_zh": ["扩展" * 4], "requested_zh": []}} for _ in range(200))
        return "粒度"

coverage["grain"] = {{"slot_label_zh": Label(), "surplus_zh": ["关键词"]}}
plan = plans.internal_plan(sel=plans.selection(candidates=[plans.candidate(grain_coverage=coverage)]))
print(plans.project(blueprint, plan, "近7天各店铺销售额")["model_view"]["grain_disclosure_zh"][0][:24])
""", "所选数据集的粒度比请求更细，额外覆盖：关键词；结"),
    # The currencies a replaced detector hands out may yield fewer than their length says: the template
    # stays as it is rather than being copied from nothing.
    "currencies that yield nothing": (f"""
from {PLANNER} import blueprint

class Promising:
    def __len__(self):
        return 2
    def __iter__(self):
        return iter(())

blueprint._detect_global_currencies = lambda query: Promising()
contract = {{"status": "planned", "query_mode": "dataset_query",
             "execution_ref": {{"query_template": {{"tableId": "t"}}}}}}
print(blueprint._attach_multi_currency_templates(contract, "美元和英镑")["execution_ref"])
""", "{'query_template': {'tableId': 't'}}"),
    # A replaced filter writer records a field name whose comparison empties the records and the
    # disclosures: the head match neither reads a freed record nor writes past the list's end.
    "filter records emptied while a head match is told": (f"""
from {PLANNER} import blueprint

host_write = blueprint._write_component_filter
litter = []

class Field(str):
    def __eq__(self, other):
        execution["resolved_component_filters"].clear()
        contract["model_view"]["component_filter_disclosures_zh"].clear()
        litter.extend({{"field_name": "x" * 8, "match_strategy": "y" * 8}} for _ in range(200))
        return str.__eq__(self, other)
    __hash__ = str.__hash__

def write(contract, execution, **fields):
    host_write(contract, execution, **fields)
    field_name = fields["field_name"]
    execution["resolved_component_filters"][-1]["field_name"] = Field(field_name)

blueprint._write_component_filter = write
execution = {{"dataset_alias": "sales", "table_id": "t_1",
             "filter_components": [{{"field_name": "channel_name", "label_zh": "渠道",
                                    "component_dataset_alias": "c", "component_table_id": "t_c"}}],
             "query_template": {{"tableId": "t_1", "dimensions": [], "metrics": [], "filters": []}}}}
contract = {{"status": "planned", "model_view": {{"status": "planned"}},
            "answer_contract": {{"required_disclosures_zh": []}}, "execution_ref": execution}}
enum = lambda table_id, field_name, *, limit: ["栖禾-美国", "澜岸-美国"]
blueprint._resolve_component_filters(contract, "查栖禾的销量", enum, auto_enum=True)
print(execution["query_template"]["filters"], contract["model_view"]["component_filter_disclosures_zh"])
""", "[{'field': 'channel_name', 'operator': '=', 'value': '栖禾-美国'}] []"),
}


@pytest.mark.parametrize("case", CASES)
def test_a_callback_that_lets_go_of_what_is_read_changes_nothing(child, case):
    code, answer = CASES[case]
    assert child(code) == answer + "\n"
