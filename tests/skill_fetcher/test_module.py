"""What the module binds at load, in which order, and that the names it binds
and the operations it defines are read from its namespace at call time."""

import io
import json
import logging
import platform
import shutil
import tempfile
import time
import types
import urllib.error
import urllib.request
import zipfile
from pathlib import Path

import pytest

from vexlor import version
from vexlor.skills import packaging
from vexlor.skills.domain import exceptions
from vexlor.skills.marketplace import client, skill_fetcher as sf, usage_reporter

MODULE_DUNDERS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_bindings_in_load_order():
    assert (sf.io, sf.json, sf.logging, sf.platform) == (io, json, logging, platform)
    assert (sf.shutil, sf.tempfile, sf.time, sf.zipfile) == (shutil, tempfile, time, zipfile)
    assert sf.Path is Path and sf.urllib_request is urllib.request
    assert sf.SkillRemoteError is exceptions.SkillRemoteError
    assert sf.error_to_dict is exceptions.error_to_dict
    assert sf.MarketplaceClient is client.MarketplaceClient
    assert sf._get_client_id is usage_reporter._get_client_id
    assert sf.get_central_skills_dir is packaging.get_central_skills_dir
    assert sf.get_version is version.get_version
    assert sf._logger is logging.getLogger("vexlor.skills.marketplace.skill_fetcher")
    # Bound only while installing.
    assert not hasattr(sf, "SkillsManager")
    assert [name for name in vars(sf) if name not in MODULE_DUNDERS] == [
        "io", "json", "logging", "platform", "shutil", "tempfile", "time", "zipfile", "Path",
        "urllib_request",
        "SkillRemoteError", "error_to_dict", "MarketplaceClient", "_get_client_id", "get_central_skills_dir",
        "get_version", "_logger", "_parse_identifier", "_DOWNLOAD_TIMEOUT_SECONDS", "_MAX_DOWNLOAD_BYTES",
        "_download_skill_file", "_ZIP_MAGIC", "_MAX_UNPACKED_BYTES", "_MAX_ARCHIVE_MEMBERS", "_MAX_MEMBER_DEPTH",
        "_build_skill_dir", "install_remote_skill",
    ]


def test_constant_kinds():
    assert type(sf._ZIP_MAGIC) is bytes and len(sf._ZIP_MAGIC) == 4
    for name in ("_DOWNLOAD_TIMEOUT_SECONDS", "_MAX_DOWNLOAD_BYTES", "_MAX_UNPACKED_BYTES",
                 "_MAX_ARCHIVE_MEMBERS", "_MAX_MEMBER_DEPTH"):
        assert type(getattr(sf, name)) is int, name


def test_replaced_module_globals_are_seen_by_the_next_call(tmp_path, monkeypatch):
    monkeypatch.setattr(sf, "get_central_skills_dir", lambda: tmp_path / "elsewhere")
    assert sf._build_skill_dir("weekly", b"x", "1") == tmp_path / "elsewhere" / "weekly"


def test_a_download_is_given_sixty_seconds_by_the_bound_client(monkeypatch, tmp_path):
    seen = []

    class Recording(urllib.request.OpenerDirector):
        def open(self, fullurl, data=None, timeout=None):
            seen.append((fullurl.full_url, fullurl.header_items(), timeout))
            raise urllib.error.URLError("stopped before connecting")

    monkeypatch.setattr(sf, "urllib_request",
                        types.SimpleNamespace(OpenerDirector=Recording, Request=urllib.request.Request,
                                              HTTPError=urllib.error.HTTPError))
    with pytest.raises(urllib.error.URLError, match="stopped before connecting"):
        sf._download_skill_file("http://127.0.0.1:1/skill.md", tmp_path / "SKILL.md")
    # The body is asked for as stored, in no content coding.
    assert seen == [("http://127.0.0.1:1/skill.md", [("Accept-encoding", "identity")], 60.0)]


def test_a_replaced_identifier_parser_is_used_by_the_installation(market, central, home):
    def parse(identifier):
        raise ValueError(f"由替换的解析拒绝: {identifier}")

    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(sf, "_parse_identifier", parse)
        result = sf.install_remote_skill("alice@weekly")
    assert result["error"] == {"type": "ValueError", "message": "由替换的解析拒绝: alice@weekly"}
    assert market.requests == []

    # Put back, the module's own parser runs again.
    market.publish("alice", "weekly", 7, b"# weekly")
    assert sf.install_remote_skill("alice@weekly")["success"] is True
