import datetime
import pathlib
import re

import pytest

from vexlor.amazon_rufus.services import answer_report_formatter, rufus_scribe


def test_load_time_bindings():
    assert rufus_scribe.datetime is datetime.datetime
    assert rufus_scribe.Path is pathlib.Path
    assert rufus_scribe.AnswerReportFormatter is answer_report_formatter.AnswerReportFormatter
    assert rufus_scribe.RufusScribe.__bases__ == (object,)


@pytest.mark.parametrize(
    "data, asin_part",
    [
        ({}, "UNKNOWN"),
        ({"asin": None}, "UNKNOWN"),
        ({"asin": ""}, "UNKNOWN"),
        ({"asin": "   "}, "UNKNOWN"),
        ({"asin": "\t\u3000\n"}, "UNKNOWN"),
        ({"asin": 0}, "UNKNOWN"),
        ({"asin": False}, "UNKNOWN"),
        ({"asin": " b0abc12345 "}, "B0ABC12345"),
        ({"asin": "B0-x_y"}, "B0-X_Y"),
        ({"asin": 1234567890}, "1234567890"),
        ({"asin": True}, "TRUE"),
        ({"asin": "a/b"}, "A_B"),
        ({"asin": "a\\b"}, "A_B"),
        ({"asin": ".."}, "__"),
        ({"asin": "../../etc/passwd"}, "______ETC_PASSWD"),
        ({"asin": "/abs"}, "_ABS"),
        ({"asin": "b0.1"}, "B0_1"),
        ({"asin": "a\x00b"}, "A_B"),
        ({"asin": "a b"}, "A_B"),
        # Full Unicode upper-casing first, then only ASCII survives.
        ({"asin": "straße"}, "STRASSE"),
        ({"asin": "ﬁ"}, "FI"),
        ({"asin": "ｂ０"}, "__"),
        ({"asin": "é"}, "_"),
        ({"asin": "\ud800x"}, "_X"),
    ],
)
def test_asin_part(scribe, frozen_clock, data, asin_part):
    assert scribe._build_filename(data) == f"{asin_part}-{frozen_clock}.md"
    assert scribe._build_filename(data=data) == f"{asin_part}-{frozen_clock}.md"


def test_time_part_is_local_wall_clock(scribe):
    before = datetime.datetime.now().replace(microsecond=0)
    name = scribe._build_filename({"asin": "B0TEST"})
    after = datetime.datetime.now()
    match = re.fullmatch(r"B0TEST-(\d{8}-\d{6})\.md", name)
    assert match
    stamp = datetime.datetime.strptime(match.group(1), "%Y%m%d-%H%M%S")
    assert before <= stamp <= after


@pytest.mark.parametrize("data", [None, [("asin", "x")], "B0X"], ids=repr)
def test_data_must_be_a_dict(scribe, tmp_path, wrong_kind, data):
    message = wrong_kind("data", "dict", data)
    with pytest.raises(TypeError, match=re.escape(message)):
        scribe._build_filename(data)
    with pytest.raises(TypeError, match=re.escape(message)):
        scribe.write(data, tmp_path)
    assert list(tmp_path.iterdir()) == []
