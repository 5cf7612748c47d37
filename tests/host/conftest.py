import json
from pathlib import Path

import pytest

from vexlor.query.services.planner import scoped_metadata_index, typed_schema_linking
from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SAMPLE_ACCOUNT = Path(__file__).resolve().parents[2] / "examples" / "sample_account.json"


@pytest.fixture(scope="session")
def sample_payload():
    return json.loads(SAMPLE_ACCOUNT.read_text(encoding="utf-8"))


@pytest.fixture
def adapter(sample_payload):
    return MetadataAdapter(sample_payload)


@pytest.fixture
def rules():
    return typed_schema_linking.validate_rules(typed_schema_linking.load_rules())


@pytest.fixture
def cards(adapter):
    return scoped_metadata_index.build_cards(adapter)


@pytest.fixture
def card_by_alias(cards):
    return {card["dataset_alias"]: card for card in cards}
