import re

import pytest

from vexlor.api import asgi, cors

# The rule as the host's own engine states it, for the comparison below.
LAN_TEXT = (
    r"^http://(?:10(?:\.\d{1,3}){3}|192\.168(?:\.\d{1,3}){2}"
    r"|172\.(?:1[6-9]|2\d|3[01])(?:\.\d{1,3}){2}):4173$"
)


def test_load_time_bindings_and_constants():
    assert cors.re is re
    assert cors.Scope is asgi.Scope
    assert isinstance(cors.LOCAL_PROTOTYPE_ORIGINS, tuple)
    pattern = cors._PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN
    assert pattern.pattern == cors.PRIVATE_LAN_PROTOTYPE_ORIGIN
    # No flags beyond the default for str patterns: case-sensitive, Unicode \d.
    assert pattern.flags == re.UNICODE
    names = [n for n in vars(cors) if not n.startswith("__")]
    assert names == [
        "re", "Scope", "LOCAL_PROTOTYPE_ORIGINS", "PRIVATE_LAN_PROTOTYPE_ORIGIN",
        "_PRIVATE_LAN_PROTOTYPE_ORIGIN_PATTERN", "is_allowed_prototype_origin", "cors_headers_for_scope",
    ]


@pytest.mark.parametrize(
    "origin, allowed",
    [
        ("http://127.0.0.1:4173", True),
        ("http://localhost:4173", True),
        ("http://LOCALHOST:4173", False),
        ("http://localhost:4173/", False),
        ("https://localhost:4173", False),
        ("http://localhost:5173", False),
        ("http://localhost:41730", False),
        ("http://localhost:4173\n", False),
        (" http://localhost:4173", False),
        ("http://127.0.0.1", False),
        ("http://127.0.0.2:4173", False),
        ("http://10.1.2.3:4173", True),
        ("http://192.168.0.10:4173", True),
        ("http://172.16.0.1:4173", True),
        ("http://172.31.255.255:4173", True),
        ("http://172.20.1.1:4173", True),
        ("http://10.999.0.1:4173", True),
        ("http://172.15.0.1:4173", False),
        ("http://172.32.0.1:4173", False),
        ("http://10.1.2:4173", False),
        ("http://10.1.2.3.4:4173", False),
        ("http://192.168.1.1.5:4173", False),
        ("http://192.168.1:4173", False),
        ("http://10.1234.0.1:4173", False),
        ("HTTP://10.1.2.3:4173", False),
        ("https://10.1.2.3:4173", False),
        ("http://10.1.2.3:41731", False),
        ("http://10.1.2.3:4173/", False),
        ("http://10.1.2.3:4173\n", False),
        ("http://10.1.2.3:4173\r\n", False),
        ("http://10.1.2.3:4173 ", False),
        ("http://10.1.2.3:4173/x", False),
        ("http://10.1.2.3:417", False),
        ("http://10.1.2.3:04173", False),
        ("http://10.1.2.3", False),
        ("http://user@10.1.2.3:4173", False),
        ("http://8.8.8.8:4173", False),
        ("http://192.169.0.1:4173", False),
        ("http://11.1.2.3:4173", False),
        ("http://prototype.local:4173", False),
        ("null", False),
        ("", False),
    ],
)
def test_origin_rule(origin, allowed):
    assert cors.is_allowed_prototype_origin(origin) is allowed
    assert cors.is_allowed_prototype_origin(origin=origin) is allowed


# Odd characters around and inside allowed origins: the answer must be exactly
# what the host's own engine gives for the rule, so nothing outside it slips in.
def _variants():
    bases = ["http://localhost:4173", "http://127.0.0.1:4173", "http://10.1.2.3:4173", "http://172.16.0.1:4173"]
    odd = ["\n", "\r", "\x00", "\t", " ", "/", ".", "0", "\x85", "\u2028", "\u0661", "\uff11", "\xb2", "\u00e9"]
    for base in bases:
        for ch in odd:
            yield base + ch
            yield ch + base
            yield base.replace("1", ch, 1)
            yield base.replace(":4173", ch + ":4173")


@pytest.mark.parametrize("origin", sorted(set(_variants())))
def test_origin_rule_agrees_with_host_engine(origin):
    expected = origin in ("http://127.0.0.1:4173", "http://localhost:4173") or bool(re.fullmatch(LAN_TEXT, origin))
    assert cors.is_allowed_prototype_origin(origin) is expected


class _Text(str):
    pass


@pytest.mark.parametrize("origin", [None, b"http://localhost:4173", 4173, _Text("http://localhost:4173")], ids=repr)
def test_origin_must_be_exactly_a_str(wrong_kind, origin):
    with pytest.raises(TypeError) as err:
        cors.is_allowed_prototype_origin(origin)
    assert str(err.value) == wrong_kind("origin", "str", origin)
