import importlib

import pytest


@pytest.fixture(scope="session")
def lexicon():
    return importlib.import_module("vexlor.query.services.planner.term_lexicon")


@pytest.fixture(scope="session")
def wrong_kind():
    """The exact message of a refused argument kind."""

    def message(param, value):
        return (
            f"Argument '{param}' has incorrect type "
            f"(expected str, got {type(value).__name__})"
        )

    return message
