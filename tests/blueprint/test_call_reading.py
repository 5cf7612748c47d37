"""One planning call reads its question once: the host is asked for the negated stretches of each text
(the question, its normal forms, each stretch and the openings of a stretch) at most once, however many
steps read them."""

import collections

import pytest

from question_accounts import build_accounts
from vexlor.query.services.planner import time_scope
from vexlor.query.services.planner.component_values import ComponentEnumerator
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter


class CountingTimeScope:
    """The host's time_scope, counting the texts negated_spans is asked about."""

    def __init__(self):
        self.asked = collections.Counter()

    def __getattr__(self, name):
        return getattr(time_scope, name)

    def negated_spans(self, text):
        self.asked[text] += 1
        return time_scope.negated_spans(text)


@pytest.mark.parametrize("question", [
    "上月一部和二部的销量", "上月的销售额，不要人事部", "上月各部门毛利，排除掉一部", "上月Amazon不要VC的销售额",
    "麻烦查一下市场部上个月的销量", "上月澜岸-德国的销售额，不含澜岸-德国-FBM"])
def test_each_text_is_asked_for_its_negations_once(bp, sample_payload, monkeypatch, question):
    account = build_accounts(sample_payload)["wider"]
    counting = CountingTimeScope()
    monkeypatch.setattr(bp, "time_scope", counting)
    contract = bp.build_model_blueprint(MetadataAdapter(account), question, enum_fn=ComponentEnumerator(account))
    assert contract["status"] in ("planned", "clarify_required")
    assert counting.asked and max(counting.asked.values()) == 1, counting.asked


class OneShotTimeScope(CountingTimeScope):
    """A host whose negated stretches can be iterated once only."""

    def negated_spans(self, text):
        return iter(super().negated_spans(text))


def test_stretches_handed_out_once_serve_every_step(bp, sample_payload, monkeypatch):
    account = build_accounts(sample_payload)["wider"]
    question = "上月的销售额，不要人事部"

    def plan():
        return bp.build_model_blueprint(MetadataAdapter(account), question, enum_fn=ComponentEnumerator(account))

    expected = plan()
    monkeypatch.setattr(bp, "time_scope", OneShotTimeScope())
    assert plan() == expected


class MarkingTimeScope(CountingTimeScope):
    """A host that marks the negated stretches of the question its own way."""

    def __init__(self, marks):
        super().__init__()
        self.marks = marks

    def negated_spans(self, text):
        return self.marks(text) if "不要" in text else []


def cue_to_end(text):
    return text.index("不要"), len(text)


# (how the host marks 不要三部 to the end of the question)
MARKS = {
    "no end": lambda text: [(cue_to_end(text)[0], None)],
    "counted from the end": lambda text: [(cue_to_end(text)[0] - len(text), None)],
    "end past the text": lambda text: [(cue_to_end(text)[0], len(text) + 5)],
    "overlapping": lambda text: [(0, len(text)), cue_to_end(text)][1:] + [(cue_to_end(text)[0] - 1, len(text))],
    "repeated": lambda text: [cue_to_end(text)] * 3,
}


@pytest.mark.parametrize("marks", MARKS.values(), ids=MARKS)
def test_every_step_bounds_the_stretches_as_slicing_does(bp, sample_payload, monkeypatch, marks):
    account = build_accounts(sample_payload)["wider"]
    question = "上月各部门销量，不要三部"

    def plan(time_scope):
        monkeypatch.setattr(bp, "time_scope", time_scope)
        return bp.build_model_blueprint(MetadataAdapter(account), question, enum_fn=ComponentEnumerator(account))

    expected = plan(MarkingTimeScope(lambda text: [cue_to_end(text)]))
    assert expected["model_view"]["clarification_reason_codes"] == ["component_filter_exclusion_unsupported"]
    assert plan(MarkingTimeScope(marks)) == expected
