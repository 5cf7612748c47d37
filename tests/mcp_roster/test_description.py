import pytest

import vexlor.mcp.mcp_roster as mcp_roster


def documented():
    """

        Plan a dataset query.
    Second line is left out.
    """


def undocumented():
    pass


def blank_doc():
    """ \n\t  """


class OddDoc:
    __doc__ = 7


@pytest.mark.parametrize(
    "fn, kwargs, expected",
    [
        (documented, {"description": " word "}, " word "),
        (documented, {"description": 42}, "42"),
        (documented, {"description": ""}, "Plan a dataset query."),
        (documented, {"description": None}, "Plan a dataset query."),
        (documented, {"description": 0}, "Plan a dataset query."),
        (documented, {}, "Plan a dataset query."),
        (undocumented, {}, None),
        (blank_doc, {}, None),
        (OddDoc(), {}, None),
        (lambda: None, {"description": False}, None),
    ],
    ids=["kwarg-untrimmed", "kwarg-number", "kwarg-empty", "kwarg-none", "kwarg-zero", "doc",
         "no-doc", "blank-doc", "non-text-doc", "lambda-false-kwarg"],
)
def test_description_sources(fn, kwargs, expected):
    assert mcp_roster.extract_description(fn, kwargs) == expected


@pytest.mark.parametrize("brk", ["\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"])
def test_first_line_ends_at_every_line_break(brk):
    def tool():
        pass

    tool.__doc__ = f"  首行说明 {brk} 第二行"
    assert mcp_roster.extract_description(tool, {}) == "首行说明"

