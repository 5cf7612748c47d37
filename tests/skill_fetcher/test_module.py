import logging

from vexlor.skills import packaging
from vexlor.skills.domain import exceptions
from vexlor.skills.marketplace import client, skill_fetcher as sf, usage_reporter
from vexlor import version


def test_host_names_are_bound_at_load():
    assert sf.SkillRemoteError is exceptions.SkillRemoteError
    assert sf.error_to_dict is exceptions.error_to_dict
    assert sf.MarketplaceClient is client.MarketplaceClient
    assert sf._get_client_id is usage_reporter._get_client_id
    assert sf.get_central_skills_dir is packaging.get_central_skills_dir
    assert sf.get_version is version.get_version
    assert sf._logger is logging.getLogger("vexlor.skills.marketplace.skill_fetcher")
    # Bound only while installing.
    assert not hasattr(sf, "SkillsManager")


def test_replaced_module_globals_are_seen_by_the_next_call(tmp_path, monkeypatch):
    monkeypatch.setattr(sf, "get_central_skills_dir", lambda: tmp_path / "elsewhere")
    assert sf._build_skill_dir("weekly", b"x", "1") == tmp_path / "elsewhere" / "weekly"
