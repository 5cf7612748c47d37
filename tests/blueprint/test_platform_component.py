"""Locating the platform permission-enumeration component of the chosen dataset."""

import types

import pytest

UNAVAILABLE = {"guidance_status": "unavailable", "field_name": "platform_name"}


def platform_field(**changes):
    field = {
        "field_name": "platform_name",
        "component_dataset_alias": "platform_enum",
        "explicit_filter_allowed": True,
    }
    field.update(changes)
    return {k: v for k, v in field.items() if v is not ...}


def dataset_guidance(filter_fields):
    return {"guidance_status": "ready", "permission_scope": {"filter_fields": filter_fields}}


COMPONENT = {"guidance_status": "permission_enum_only", "dataset": {"dataset_alias": "platform_enum", "table_id": "t_9"}}


class Builder:
    """A guidance builder that answers the chosen dataset, then the component, and records its calls."""

    def __init__(self, chosen, component=COMPONENT):
        self.answers = [chosen, component]
        self.calls = []

    def build_guidance(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        answer = self.answers[len(self.calls) - 1]
        if isinstance(answer, BaseException):
            raise answer
        return answer


@pytest.fixture
def use_builder(bp, monkeypatch):
    def install(builder):
        monkeypatch.setattr(bp, "dataset_guidance", builder)
        return builder

    return install


def test_located_component_and_the_calls_that_find_it(bp, use_builder):
    builder = use_builder(Builder(dataset_guidance([{"field_name": "store_name"}, platform_field()])))
    adapter = object()
    record = bp._platform_component_lookup(adapter, "sales_set", "亚马逊销售额")
    assert record == {
        "guidance_status": "permission_enum_only",
        "field_name": "platform_name",
        "component_dataset_alias": "platform_enum",
        "component_table_id": "t_9",
    }
    assert list(record) == ["guidance_status", "field_name", "component_dataset_alias", "component_table_id"]
    (first_args, first_kwargs), (second_args, second_kwargs) = builder.calls
    assert first_args[0] is adapter and first_args[1:] == ("sales_set",)
    assert first_kwargs == {"query": "亚马逊销售额", "output_mode": "full", "max_dimensions": 1, "max_metrics": 1}
    assert second_args[0] is adapter and second_args[1:] == ("platform_enum",)
    assert list(second_kwargs.pop("requested_fields")) == ["platform_name"]
    assert second_kwargs == {"query": "平台", "output_mode": "full", "max_dimensions": 1, "max_metrics": 1}


@pytest.mark.parametrize(
    "chosen",
    [
        dataset_guidance([{"field_name": "store_name"}]),
        dataset_guidance([]),
        dataset_guidance([platform_field(explicit_filter_allowed=False)]),
        dataset_guidance([platform_field(explicit_filter_allowed=...)]),
        dataset_guidance([platform_field(component_dataset_alias="")]),
        dataset_guidance([platform_field(component_dataset_alias=None)]),
        dataset_guidance([platform_field(component_dataset_alias=...)]),
        dataset_guidance([{"verbose_name": "平台"}, platform_field()]),  # a field without a name
        dataset_guidance(None),
        {"permission_scope": {}},
        {"guidance_status": "ready"},
        None,  # the builder does not know the dataset
    ],
)
def test_component_that_cannot_be_located(bp, use_builder, chosen):
    builder = use_builder(Builder(chosen))
    assert bp._platform_component_lookup(object(), "sales_set", "平台") == UNAVAILABLE
    assert len(builder.calls) == 1


@pytest.mark.parametrize(
    "error", [KeyError("x"), IndexError("x"), TypeError("x"), ValueError("x"), StopIteration(), UnicodeError("x")]
)
@pytest.mark.parametrize("call", [0, 1])
def test_locating_failures_are_absorbed(bp, use_builder, error, call):
    answers = [dataset_guidance([platform_field()]), COMPONENT]
    answers[call] = error
    use_builder(Builder(*answers))
    assert bp._platform_component_lookup(object(), "sales_set", "平台") == UNAVAILABLE


@pytest.mark.parametrize(
    "error", [RuntimeError("backend down"), LookupError("x"), AttributeError("x"), ConnectionError("x")]
)
@pytest.mark.parametrize("call", [0, 1])
def test_other_failures_reach_the_caller(bp, use_builder, error, call):
    answers = [dataset_guidance([platform_field()]), COMPONENT]
    answers[call] = error
    use_builder(Builder(*answers))
    with pytest.raises(type(error)) as info:
        bp._platform_component_lookup(object(), "sales_set", "平台")
    assert info.value is error


@pytest.mark.parametrize(
    "component, error",
    [
        ({"guidance_status": "ready"}, KeyError),
        ({"dataset": {"dataset_alias": "c", "table_id": "t"}}, KeyError),
        ({"guidance_status": "ready", "dataset": {"dataset_alias": "c"}}, KeyError),
        (None, TypeError),
    ],
)
def test_reading_the_located_component_is_not_guarded(bp, use_builder, component, error):
    use_builder(Builder(dataset_guidance([platform_field()]), component))
    with pytest.raises(error):
        bp._platform_component_lookup(object(), "sales_set", "平台")


def test_sample_account_components(bp, adapter):
    assert bp._platform_component_lookup(adapter, "instant_comprehensive_set", "亚马逊销售额") == {
        "guidance_status": "permission_enum_only",
        "field_name": "platform_name",
        "component_dataset_alias": "platform_enum_component",
        "component_table_id": "t_20001",
    }
    # Filterable by country only, and a dataset the account does not have.
    assert bp._platform_component_lookup(adapter, "custom_crawler_listing_trend_set", "平台") == UNAVAILABLE
    assert bp._platform_component_lookup(adapter, "no_such_set", "平台") == UNAVAILABLE


@pytest.mark.parametrize("param, args", [("dataset_alias", (None, "q")), ("query", ("sales_set", b"q"))])
def test_component_lookup_argument_kinds(bp, wrong_kind, param, args):
    with pytest.raises(TypeError) as info:
        bp._platform_component_lookup(types.SimpleNamespace(), *args)
    assert str(info.value) == wrong_kind(param, "str", args[0] if param == "dataset_alias" else args[1])
