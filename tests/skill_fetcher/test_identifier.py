import pytest

from vexlor.skills.marketplace import skill_fetcher as sf

FORMAT = "无效的 Skill 标识符: {}，应为 username@skill_name 格式"
FORMAT_ERROR = "标识符格式错误: {}"


@pytest.mark.parametrize("identifier, expected", [
    ("alice@report-helper", ("alice", "report-helper")),
    (" alice @ 周报 ", (" alice ", " 周报 ")),      # nothing trimmed
    ("Alice@Skill.V2", ("Alice", "Skill.V2")),      # nor case-folded
    (".alice@skill.", (".alice", "skill.")),        # dots elsewhere are ordinary
    ("alice@" + "a" * 255, ("alice", "a" * 255)),  # a folder name of 255 bytes
    ("alice@" + "周" * 85, ("alice", "周" * 85)),
])
def test_parses_user_and_skill_unchanged(identifier, expected):
    assert sf._parse_identifier(identifier) == expected


@pytest.mark.parametrize("identifier, template", [
    ("alice", FORMAT),
    ("", FORMAT),
    ("a@b@c", FORMAT),
    ("@@", FORMAT),
    ("@skill", FORMAT_ERROR),
    ("alice@", FORMAT_ERROR),
    ("@", FORMAT_ERROR),
    ("alice@.", FORMAT_ERROR),
    ("alice@..", FORMAT_ERROR),
    ("a@...", FORMAT_ERROR),                        # a hidden name, like any leading dot
    ("alice@.hidden", FORMAT_ERROR),
    ("alice@x/y", FORMAT_ERROR),
    ("alice@../etc", FORMAT_ERROR),
    ("alice@/abs", FORMAT_ERROR),
    ("alice@x\\y", FORMAT_ERROR),
    ("alice@x\x00y", FORMAT_ERROR),
    # No folder name: over 255 bytes in UTF-8, or not encodable at all.
    ("alice@" + "a" * 256, FORMAT_ERROR),
    ("alice@" + "周" * 86, FORMAT_ERROR),
    ("alice@x\ud800y", FORMAT_ERROR),
])
def test_malformed_identifiers(identifier, template):
    with pytest.raises(ValueError) as caught:
        sf._parse_identifier(identifier)
    assert str(caught.value) == template.format(repr(identifier))


@pytest.mark.parametrize("identifier, quoted", [
    ("it's", '"it\'s"'),
    ("it's\"", "'it\\'s\"'"),
    ("tab\there", "'tab\\there'"),
    ("back\\slash", "'back\\\\slash'"),
    ("中文\u200b", "'中文\\u200b'"),
])
def test_messages_quote_the_identifier_like_repr(identifier, quoted):
    with pytest.raises(ValueError) as caught:
        sf._parse_identifier(identifier)
    assert str(caught.value) == FORMAT.format(quoted)
