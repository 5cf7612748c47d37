import types

import pytest

from vexlor.auth import exceptions as auth_exceptions


class Spy:
    """An enumeration callback that records its calls and answers from a script."""

    def __init__(self, result=None, error=None):
        self.result = result
        self.error = error
        self.calls = []

    def __call__(self, table_id, field_name, *, limit):
        self.calls.append((table_id, field_name, limit))
        if self.error is not None:
            raise self.error
        return self.result


def test_platform_values_are_asked_with_limit_100(bp):
    spy = Spy(["Amazon SC", "Walmart"])
    assert bp._auto_enum_platform_values(spy, "t_20001") == ["Amazon SC", "Walmart"]
    assert spy.calls == [("t_20001", "platform_name", 100)]


def test_component_values_are_asked_with_limit_500(bp):
    spy = Spy(["栖禾-美国"])
    assert bp._auto_enum_component_values(spy, "t_20002", "channel_name") == ["栖禾-美国"]
    assert spy.calls == [("t_20002", "channel_name", 500)]


@pytest.mark.parametrize("table_id", [None, ""])
def test_missing_table_calls_nothing(bp, table_id):
    spy = Spy(["x"])
    errors = []
    assert bp._auto_enum_platform_values(spy, table_id) == []
    assert bp._auto_enum_component_values(spy, table_id, "channel_name", errors) == []
    assert spy.calls == [] and errors == []


@pytest.mark.parametrize("table_id", [0, "0"])
def test_any_other_table_id_is_passed_unchanged(bp, table_id):
    spy = Spy(["x"])
    bp._auto_enum_platform_values(spy, table_id)
    bp._auto_enum_component_values(spy, table_id, "brand_name")
    assert [call[0] for call in spy.calls] == [table_id, table_id]
    assert all(type(call[0]) is type(table_id) for call in spy.calls)


def test_no_callback_or_no_field_gives_nothing(bp):
    errors = []
    assert bp._auto_enum_platform_values(None, "t_1") == []
    assert bp._auto_enum_component_values(None, "t_1", "channel_name", errors) == []
    spy = Spy(["x"])
    assert bp._auto_enum_component_values(spy, "t_1", "", errors) == []
    assert spy.calls == [] and errors == []


@pytest.mark.parametrize(
    "result, expected",
    [
        (["A", " A ", "", "B", 7, "a", "\u3000B\t"], ["A", "B", "7", "a"]),
        (None, []),
        ([], []),
        (("x", "y", "x"), ["x", "y"]),
    ],
)
def test_values_are_cleaned(bp, result, expected):
    assert bp._auto_enum_platform_values(Spy(result), "t_1") == expected
    errors = []
    assert bp._auto_enum_component_values(Spy(result), "t_1", "f", errors) == expected
    assert errors == []  # a call that worked records nothing, values or not


def test_failure_is_absorbed_with_a_summary(bp):
    error = TimeoutError("timed out")
    assert bp._auto_enum_platform_values(Spy(error=error), "t_1") == []
    errors = ["earlier"]
    assert bp._auto_enum_component_values(Spy(error=error), "t_1", "f", errors) == []
    assert errors == ["earlier", "TimeoutError: timed out"]
    assert bp._auto_enum_component_values(Spy(error=error), "t_1", "f", None) == []


def test_summary_is_cut_to_200_characters(bp):
    class AVeryLongNamedEnumerationFailure(Exception):
        pass

    errors = []
    bp._auto_enum_component_values(Spy(error=AVeryLongNamedEnumerationFailure("栖" * 300)), "t", "f", errors)
    assert len(errors[0]) == 200
    assert errors[0].startswith("AVeryLongNamedEnumerationFailure: 栖栖")


def test_a_request_to_stop_is_not_absorbed(bp):
    with pytest.raises(KeyboardInterrupt):
        bp._auto_enum_component_values(Spy(error=KeyboardInterrupt()), "t", "f", [])
    with pytest.raises(KeyboardInterrupt):
        bp._auto_enum_platform_values(Spy(error=KeyboardInterrupt()), "t")


class Names(dict):
    pass


def assert_failed_call(bp, make_result, summary):
    """Both wrappers, each given a fresh result: no values; the component wrapper records the summary."""
    assert bp._auto_enum_platform_values(Spy(make_result()), "t_1") == []
    errors = []
    assert bp._auto_enum_component_values(Spy(make_result()), "t_1", "channel_name", errors) == []
    assert errors == [summary]
    assert not bp._is_auth_enum_error(errors[0])
    assert bp._auto_enum_component_values(Spy(make_result()), "t_1", "channel_name", None) == []


@pytest.mark.parametrize(
    "result, type_name",
    [("栖禾", "str"), ("", "str"), (b"Temu", "bytes"), (bytearray(b"Temu"), "bytearray"),
     ({"栖禾": 1}, "dict"), (Names(a=1), "Names"), (types.MappingProxyType({"栖禾": 1}), "mappingproxy"),
     # Nothing to iterate; 0 and False are no "no values" either.
     (5, "int"), (0, "int"), (False, "bool"), (1.5, "float"), (object(), "object")],
)
def test_a_result_that_is_no_list_of_values_is_a_failed_call(bp, result, type_name):
    # Read item by item, "栖禾" would become the two values 栖 and 禾.
    assert_failed_call(bp, lambda: result, f"TypeError: enum_fn returned {type_name}, not a list of values")


def test_a_wrong_kind_summary_is_cut_to_200_characters(bp):
    long_named = type("N" * 300, (str,), {})
    errors = []
    bp._auto_enum_component_values(Spy(long_named("x")), "t", "f", errors)
    assert errors == [("TypeError: enum_fn returned " + "N" * 300)[:200]]


class Unprintable:
    def __init__(self, error):
        self.error = error

    def __str__(self):
        raise self.error


def breaking_off(error):
    yield "Amazon SC"
    raise error


class Unopenable:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


class NoTruth(list):
    def __init__(self, error):
        super().__init__(["A"])
        self.error = error

    def __bool__(self):
        raise self.error


@pytest.mark.parametrize("wrap", [lambda e: ["A", Unprintable(e)], breaking_off, Unopenable, NoTruth],
                         ids=["value_text", "iterator_midway", "iterator", "truth"])
def test_an_error_while_reading_the_result_is_a_failed_call(bp, wrap):
    error = RuntimeError("connection reset while reading")
    assert_failed_call(bp, lambda: wrap(error), "RuntimeError: connection reset while reading")


@pytest.mark.parametrize("wrap", [lambda e: ["A", Unprintable(e)], breaking_off, Unopenable])
@pytest.mark.parametrize("stop", [KeyboardInterrupt, SystemExit])
def test_a_request_to_stop_while_reading_is_not_absorbed(bp, wrap, stop):
    with pytest.raises(stop):
        bp._auto_enum_platform_values(Spy(wrap(stop())), "t")
    with pytest.raises(stop):
        bp._auto_enum_component_values(Spy(wrap(stop())), "t", "f", [])


class Indexed:
    """Iterable only through the old item protocol."""

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return f"v{index}"


@pytest.mark.parametrize(
    "result, expected",
    [(iter(["A", "A "]), ["A"]), ({"A", "A"}, ["A"]), (Indexed(), ["v0", "v1"]), (frozenset(), [])],
)
def test_other_iterables_are_still_values(bp, result, expected):
    errors = []
    assert bp._auto_enum_component_values(Spy(result), "t", "f", errors) == expected
    assert errors == []


@pytest.mark.parametrize(
    "summary, expected",
    [
        ("TokenFetchError: token: expired: at 10:00", True),
        ("NotAuthenticatedError: please log in", True),
        ("  TokenFetchError  :x", True),
        ("TokenFetchError", True),
        ("", False),
        ("ValueError: TokenFetchError: nested", False),
        ("tokenfetcherror: x", False),
    ],
)
def test_expired_login_is_told_by_the_class_name(bp, summary, expected):
    assert bp._is_auth_enum_error(summary) is expected


def test_login_error_names_are_read_when_asked(bp, monkeypatch):
    names = bp._auth_error_type_names()
    assert names == frozenset({"NotAuthenticatedError", "TokenFetchError"})
    assert isinstance(names, frozenset)

    class SessionExpiredError(Exception):
        pass

    monkeypatch.setattr(auth_exceptions, "TokenFetchError", SessionExpiredError)
    assert bp._is_auth_enum_error("SessionExpiredError: gone")
    assert not bp._is_auth_enum_error("TokenFetchError: gone")


def test_login_error_names_fail_when_the_host_class_is_missing(bp, monkeypatch):
    monkeypatch.delattr(auth_exceptions, "NotAuthenticatedError")
    with pytest.raises(AttributeError):
        bp._is_auth_enum_error("NotAuthenticatedError: x")
