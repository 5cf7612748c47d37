import datetime as real_datetime

import pytest

from vexlor.amazon_rufus.services import rufus_scribe

FROZEN = real_datetime.datetime(2024, 3, 5, 7, 8, 9)
FROZEN_PART = "20240305-070809"


class RecordingFormatter:
    """Keeps what it was asked to render and renders something recognisable."""

    def __init__(self, text="# report\n"):
        self.text = text
        self.seen = []

    def format_data(self, data):
        self.seen.append(data)
        return self.text


@pytest.fixture
def frozen_clock(monkeypatch):
    class Clock(real_datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return FROZEN

    monkeypatch.setattr(rufus_scribe, "datetime", Clock)
    return FROZEN_PART


@pytest.fixture
def formatter():
    return RecordingFormatter()


@pytest.fixture
def scribe(formatter):
    return rufus_scribe.RufusScribe(formatter)


@pytest.fixture
def make_formatter():
    return RecordingFormatter
