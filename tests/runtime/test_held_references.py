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
}


@pytest.mark.parametrize("case", CASES)
def test_a_callback_that_lets_go_of_what_is_read_changes_nothing(child, case):
    code, answer = CASES[case]
    assert child(code) == answer + "\n"
