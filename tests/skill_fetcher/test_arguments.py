"""Every operation refuses an argument of the wrong kind with the same message,
the first wrong one in parameter order, before it touches the skill folders
or the marketplace."""

import pytest

from vexlor.skills.marketplace import skill_fetcher as sf


class Name(str):
    pass


def _parse(value):
    return lambda dest: sf._parse_identifier(value)


def _download(value):
    return lambda dest: sf._download_skill_file(value, dest)


def _build(*args):
    return lambda dest: sf._build_skill_dir(*args)


def _install(**kwargs):
    return lambda dest: sf.install_remote_skill(**kwargs)


@pytest.mark.parametrize("call, param, expected, value", [
    (_parse(None), "identifier", "str", None),
    (_parse(3), "identifier", "str", 3),
    (_parse(b"a@b"), "identifier", "str", b"a@b"),
    (_parse(["a@b"]), "identifier", "str", ["a@b"]),
    (_parse(Name("a@b")), "identifier", "str", Name("a@b")),
    (_download(None), "download_url", "str", None),
    (_download(b"http://x"), "download_url", "str", b"http://x"),
    (_download(5), "download_url", "str", 5),
    (_build(1, b"", "1"), "skill_name", "str", 1),
    (_build(1, "", None), "skill_name", "str", 1),
    (_build("a", "text", "1"), "content", "bytes", "text"),
    (_build("a", bytearray(b"x"), "1"), "content", "bytes", bytearray(b"x")),
    (_build("a", b"x", None), "version", "str", None),
    (_build("a", b"x", b"1"), "version", "str", b"1"),
    (_install(identifier=None), "identifier", "str", None),
    (_install(identifier=b"a@b"), "identifier", "str", b"a@b"),
    (_install(identifier="a@b", version=1), "version", "str", 1),
    (_install(identifier="a@b", skills_dir=b"/x"), "skills_dir", "str", b"/x"),
    (_install(identifier="a@b", runtime=["claude"]), "runtime", "str", ["claude"]),
    (_install(identifier="a@b", share_code=123), "share_code", "str", 123),
])
def test_argument_kinds(market, central, tmp_path, wrong_kind, call, param, expected, value):
    dest = tmp_path / "out" / "SKILL.md"
    with pytest.raises(TypeError) as caught:
        call(dest)
    assert str(caught.value) == wrong_kind(param, expected, value)
    assert market.requests == []
    assert not central.exists() and not dest.parent.exists()
