"""Identity of this installation in the marketplace's usage counts."""

from __future__ import annotations

import platform
import uuid

# Fixed namespace so that one machine always reports the same identifier
# without keeping a file for it.
_CLIENT_NAMESPACE = uuid.UUID("6f1c2a4e-9d3b-4c57-8a0e-2b7d5e9f1c30")


def _get_client_id() -> str:
    return str(uuid.uuid5(_CLIENT_NAMESPACE, platform.node() or "localhost"))
