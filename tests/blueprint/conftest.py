import importlib
import json
import sys
from pathlib import Path

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

SAMPLE_ACCOUNT = Path(__file__).resolve().parents[2] / "examples" / "sample_account.json"

# Hand-built plans shared by the model contract tests (`import contract_plans`).
sys.path.insert(0, str(Path(__file__).resolve().parent))


@pytest.fixture(scope="session")
def bp():
    return importlib.import_module("vexlor.query.services.planner.blueprint")


@pytest.fixture(scope="session")
def sample_payload():
    return json.loads(SAMPLE_ACCOUNT.read_text(encoding="utf-8"))


@pytest.fixture
def adapter(sample_payload):
    return MetadataAdapter(sample_payload)


# The accounts the whole-question tests plan over (question_accounts.py).
@pytest.fixture(scope="module")
def accounts(sample_payload):
    from question_accounts import build_accounts

    return build_accounts(sample_payload)
