import unicodedata

import pytest


class Text(str):
    pass


@pytest.mark.parametrize(
    "value, expected",
    [
        ("  Ａｍａｚｏｎ\u3000SC ", "amazon sc"),  # inner ideographic space stays, as one space
        ("Straße", "strasse"),
        ("\ufb01le", "file"),
        ("\u200bx\ufeff", "\u200bx\ufeff"),  # zero-width space and BOM are no whitespace
        ("\x85销量\u2028", "销量"),
        ("a  \t b", "a  \t b"),  # inner runs are not collapsed
        (Text(" ΣΑΣ "), "σασ"),
        (None, ""),
        (42, ""),
        (["x"], ""),
        (b"x", ""),
    ],
)
def test_normalize(bp, value, expected):
    assert bp._normalize(value) == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        ("Amazon SC", "amazonsc"),
        ("亚马逊 S C", "亚马逊sc"),
        ("a\tb\xa0c\u3000d\x1fe", "abcde"),
        ("", ""),
        ("\u200bSC", "\u200bsc"),
    ],
)
def test_normalize_enum(bp, value, expected):
    assert bp._normalize_enum(value) == expected


@pytest.mark.parametrize("value", [None, 1, b"sc", ["sc"]], ids=repr)
def test_normalize_enum_takes_only_text(bp, wrong_kind, value):
    with pytest.raises(TypeError) as info:
        bp._normalize_enum(value)
    assert str(info.value) == wrong_kind("value", "str", value)


@pytest.mark.parametrize(
    "values, expected",
    [
        (["a", "", None, "a", "b", 0], ["a", "b"]),
        ([], []),
        (["x", "X"], ["x", "X"]),  # no normal form is applied
        (("b", "a", "b"), ["b", "a"]),
        ([[], {}, (), set(), False, 1, True], [1]),  # empties skipped before hashing; 1 == True
    ],
)
def test_deduplicate(bp, values, expected):
    assert bp._deduplicate(values) == expected


def test_deduplicate_consumes_a_one_pass_sequence_once(bp):
    seen = []

    def values():
        for v in ("a", "b", "a"):
            seen.append(v)
            yield v

    assert bp._deduplicate(values()) == ["a", "b"]
    assert seen == ["a", "b", "a"]


def test_deduplicate_refuses_unhashable_non_empty_items(bp):
    source = ["a", "b"]
    with pytest.raises(TypeError, match="unhashable"):
        bp._deduplicate(["a", ["x"]])
    assert bp._deduplicate(source) is not source


def test_normal_forms_agree_with_the_host(bp):
    # Every code point class that NFKC, case folding or trimming treats
    # specially, checked against the interpreter's own functions.
    samples = ["".join(chr(c) for c in range(start, start + 64)) for start in range(0, 0x3100, 64)]
    for text in samples:
        assert bp._normalize(text) == unicodedata.normalize("NFKC", text).casefold().strip()
        assert bp._normalize_enum(text) == "".join(unicodedata.normalize("NFKC", text).casefold().split())


@pytest.mark.parametrize(
    "module_name",
    ["vexlor.query.services.planner.blueprint", "vexlor.query.services.planner.term_lexicon"],
)
def test_every_character_of_the_basic_plane_folds_as_the_host_folds_it(module_name):
    import importlib

    module = importlib.import_module(module_name)
    normalize = module._normalize if hasattr(module, "_normalize") else module.normalize
    host = lambda text: unicodedata.normalize("NFKC", text).casefold().strip()  # noqa: E731
    for code in range(0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        char = chr(code)
        for text in (char, "a" + char + "b", "销" + char, char + " "):
            assert normalize(text) == host(text), (hex(code), text)
    # Texts that are already in normal form come back equal, whole.
    for text in ("销售额", "order_qty", "sku 销量 2024", "\u3400\u9fff", ""):
        assert normalize(text) == text
