import pytest


def wrong_kind_message(param, expected, value):
    """The exact message of an argument of a refused kind."""
    return (
        f"Argument '{param}' has incorrect type "
        f"(expected {expected}, got {type(value).__name__})"
    )


@pytest.fixture(scope="session")
def wrong_kind():
    return wrong_kind_message
