import unicodedata

import pytest


def host_form(value):
    """The host's own normal form, computed with the unbound str operations."""
    if not isinstance(value, str):
        return ""
    return str.strip(str.casefold(unicodedata.normalize("NFKC", value)))


class Text(str):
    pass


class Hijacked(str):
    """A str subtype whose methods lie; the normal form must not consult them."""

    def casefold(self):
        return "hijacked"

    def strip(self, chars=None):
        return "hijacked"

    def lower(self):
        return "hijacked"

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


TRICKY = [
    pytest.param("", id="empty"),
    pytest.param("order_qty", id="already-normal"),
    pytest.param("  \uff2f\uff32\uff24\uff25\uff32\uff3f\uff31\uff34\uff39 \u3000 ", id="full-width-padded"),
    pytest.param("Straße", id="sharp-s"),
    pytest.param("ẞ", id="capital-sharp-s"),
    pytest.param("\ufb01le \ufb02ow \ufb00", id="ligatures"),
    pytest.param("\u3000销量\u3000", id="ideographic-space"),
    pytest.param("\x1c\x1d销售\x1e\x1f", id="separators-1c-1f"),
    pytest.param("\x85销售\x85", id="next-line"),
    pytest.param("\u200b销售\u200b", id="zero-width-space-kept"),
    pytest.param("\ufeff销售\ufeff", id="bom-kept"),
    pytest.param("\u00a0\u2007\u202f销售\u2028\u2029", id="no-break-and-line-separators"),
    pytest.param("\t\n\v\f\r 销售 \r\n", id="ascii-whitespace"),
    pytest.param("e\u0301 \u212b \u0301", id="combining-marks"),
    pytest.param("\u0345\u03a3\u03c2", id="greek-iota-and-sigma"),
    pytest.param("İstanbul", id="dotted-capital-i"),
    pytest.param("①②㍿㎏", id="compatibility-forms"),
    pytest.param("\uff76\uff9e", id="half-width-katakana"),
    pytest.param("\ud800", id="lone-high-surrogate"),
    pytest.param(" a\udfff ", id="lone-low-surrogate"),
    pytest.param("\U0001d400\U0001f600", id="astral"),
    pytest.param("\x00销售\x00", id="nul-kept"),
    pytest.param(Text(" ＴＥＡＭ_USERNAME "), id="str-subtype"),
    pytest.param(Hijacked(" Order_Qty "), id="subtype-with-lying-methods"),
    pytest.param(Hijacked("already"), id="subtype-already-normal"),
]


@pytest.mark.parametrize("text", TRICKY)
def test_equals_host_normal_form(lexicon, text):
    result = lexicon.normalize(text)
    assert type(result) is str
    assert str.__eq__(result, host_form(text))


@pytest.mark.parametrize(
    "value",
    [None, 0, 1.5, True, b"order_qty", bytearray(b"x"), ["销量"], ("a",), {"a": 1}, object(), str],
    ids=repr,
)
def test_non_str_gives_empty(lexicon, value):
    assert lexicon.normalize(value) == ""
    assert lexicon.normalize(value=value) == ""


def test_examples(lexicon):
    padded = "  \uff2f\uff32\uff24\uff25\uff32\uff3f\uff31\uff34\uff39 \u3000"
    assert lexicon.normalize(padded) == "order_qty"
    assert lexicon.normalize("Straße") == "strasse"


def test_huge_text_matches_host(lexicon):
    text = "\u3000" + "\uff21ß\ufb01销售" * 250_000 + " \x85"
    assert lexicon.normalize(text) == host_form(text)
