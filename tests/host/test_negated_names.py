"""Negated stretches over names written in Latin words and over what a person is responsible for."""

import pytest

from vexlor.query.services.planner.time_scope import negated_spans


def stretches(text):
    return [text[start:end] for start, end in negated_spans(text)]


@pytest.mark.parametrize("text, expected", [
    # a blank between two Latin words is part of a name
    ("上周销售额，TikTok Shop除外", ["TikTok Shop除外"]),
    ("上周销售额，不含Amazon VC和Walmart", ["不含Amazon VC和Walmart"]),
    ("上周销售额，不含Amazon VC的", ["不含Amazon VC"]),
    # 的 right before a closing word ends what it closes
    ("上周销售额，李娜负责的除外", ["李娜负责的除外"]),
    ("上月销量，一部的除外", ["一部的除外"]),
    # Keep: a blank that parts words still stops a stretch
    ("上周销售额 不要VC 只看SC", ["不要VC"]),
    ("上月不要一部 二部的销量", ["不要一部"]),
    ("一部 二部 除外", ["一部 二部 除外"]),
    ("一部以外的部门", ["一部以外"]),
    # Keep: a closing word with nothing before it negates nothing
    ("上月的除外", []),
    ("上月除了美国，英国的销量也看一下", []),
])
def test_negated_stretches(text, expected):
    assert stretches(text) == expected
