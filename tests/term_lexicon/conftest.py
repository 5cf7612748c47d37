import importlib

import pytest


@pytest.fixture(scope="session")
def lexicon():
    return importlib.import_module("vexlor.query.services.planner.term_lexicon")
