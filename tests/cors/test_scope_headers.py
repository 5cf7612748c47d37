import copy
import types

import pytest

from vexlor.api import cors

ALLOW = b"access-control-allow-origin"
LOCAL = b"http://localhost:4173"
LAN = b"http://10.1.2.3:4173"


def answer_for(origin):
    return [(ALLOW, origin), (b"vary", b"Origin")]


@pytest.mark.parametrize(
    "headers, allowed_origin",
    [
        ([(b"Origin", LOCAL)], LOCAL),
        ([(b"origin", LOCAL)], LOCAL),
        ([(b"ORIGIN", LAN)], LAN),
        ([(b"oRiGiN", b"http://127.0.0.1:4173")], b"http://127.0.0.1:4173"),
        ([(b"host", b"x"), (b"user-agent", b"y"), (b"origin", LAN)], LAN),
        # Only the first origin header decides, either way round.
        ([(b"origin", b"http://evil.example"), (b"origin", LOCAL)], None),
        ([(b"origin", LOCAL), (b"origin", b"http://evil.example")], LOCAL),
        # Once decided, later pairs are not looked at, malformed or not.
        ([(b"origin", LOCAL), (b"broken",)], LOCAL),
        ([(b"origin", LOCAL), 42], LOCAL),
        # Names given as text or other than bytes never match.
        ([("origin", LOCAL)], None),
        ([("Origin", LOCAL), (b"origin", b"null")], None),
        ([(bytearray(b"origin"), LOCAL)], None),
        ([(b"origin ", LOCAL)], None),
        ([(b"x-origin", LOCAL)], None),
        # Other headers may carry anything.
        ([(b"x-text", "not bytes"), (b"origin", LOCAL)], LOCAL),
        ([(b"origin", b"null")], None),
        ([(b"origin", b"")], None),
        ([(b"origin", LOCAL + b"/")], None),
        ([(b"origin", b"http://LOCALHOST:4173")], None),
        ([(b"origin", b"http://localhost:5173")], None),
        ([(b"origin", b"http://172.32.0.1:4173")], None),
        ([(b"origin", LAN + b"\n")], None),
        ([(b"origin", LAN + b"\r\n")], None),
        ([(b"origin", LOCAL + b"\xff")], None),
        ([(b"origin", b"http://10.1.2.\xb3:4173")], None),
        ([(b"origin", b"\x80\x81\xfe\xff")], None),
        ([], None),
        ((), None),
        ([[b"origin", LOCAL]], LOCAL),
        (((b"origin", LOCAL),), LOCAL),
    ],
)
def test_answer_for_scope(headers, allowed_origin):
    scope = {"type": "http", "headers": headers}
    expected = [] if allowed_origin is None else answer_for(allowed_origin)
    assert cors.cors_headers_for_scope(scope) == expected
    assert cors.cors_headers_for_scope(scope=scope) == expected


def test_scope_without_headers_and_other_mappings():
    assert cors.cors_headers_for_scope({"type": "http"}) == []
    proxy = types.MappingProxyType({"headers": [(b"origin", LOCAL)]})
    assert cors.cors_headers_for_scope(proxy) == answer_for(LOCAL)
    generated = {"headers": ((b"origin", v) for v in [LAN])}
    assert cors.cors_headers_for_scope(generated) == answer_for(LAN)


@pytest.mark.parametrize("byte", range(256))
def test_every_byte_around_an_allowed_origin_is_refused(byte):
    odd = bytes([byte])
    for origin in (LAN + odd, odd + LAN, LOCAL + odd, odd + LOCAL):
        assert cors.cors_headers_for_scope({"headers": [(b"origin", origin)]}) == []
    # Inside a LAN address only the ASCII digits 0-9 keep the origin allowed.
    for origin in (LAN.replace(b"2", odd), LAN.replace(b"3:", b"3" + odd + b":")):
        expected = answer_for(origin) if odd.isdigit() else []
        assert cors.cors_headers_for_scope({"headers": [(b"origin", origin)]}) == expected


def test_answer_is_exact_bytes_and_fresh():
    origin = bytes(LAN)
    scope = {"headers": [(b"Origin", origin)]}
    before = copy.deepcopy(scope)
    first = cors.cors_headers_for_scope(scope)
    assert all(type(name) is bytes and type(value) is bytes for name, value in first)
    assert first[0][1] is origin
    first.clear()
    second = cors.cors_headers_for_scope(scope)
    assert second == answer_for(LAN)
    third = cors.cors_headers_for_scope(scope)
    assert third is not second
    # The ("vary", "Origin") pair is one shared, immutable constant.
    assert third[1] is second[1]
    assert scope == before


@pytest.mark.parametrize(
    "headers, error, message",
    [
        ([(b"origin",)], ValueError, "not enough values to unpack (expected 2, got 1)"),
        ([(b"origin", LOCAL, b"x")], ValueError, "too many values to unpack (expected 2)"),
        ([(b"host", b"x"), ()], ValueError, "not enough values to unpack (expected 2, got 0)"),
        ([7], TypeError, "cannot unpack non-iterable int object"),
        ([None], TypeError, "cannot unpack non-iterable NoneType object"),
        ([(b"origin", "http://localhost:4173")], TypeError, "origin header value must be bytes, not str"),
        ([(b"origin", None)], TypeError, "origin header value must be bytes, not NoneType"),
        ([(b"origin", bytearray(LOCAL))], TypeError, "origin header value must be bytes, not bytearray"),
        (None, TypeError, "'NoneType' object is not iterable"),
    ],
)
def test_malformed_scope_fails(headers, error, message):
    with pytest.raises(error) as err:
        cors.cors_headers_for_scope({"headers": headers})
    assert str(err.value) == message


def test_origin_rule_is_read_from_the_module_at_call_time(monkeypatch):
    seen = []

    def rule(origin):
        seen.append(origin)
        return origin == "custom\xe9"

    monkeypatch.setattr(cors, "is_allowed_prototype_origin", rule)
    assert cors.cors_headers_for_scope({"headers": [(b"origin", b"custom\xe9")]}) == answer_for(b"custom\xe9")
    assert cors.cors_headers_for_scope({"headers": [(b"origin", LOCAL)]}) == []
    assert seen == ["custom\xe9", "http://localhost:4173"]
