"""ASGI connection scope type of the host's web layer (stand-in).

A scope is the string-keyed mapping an ASGI server hands to the application;
its "headers" entry is a list of (name, value) byte-string pairs.
"""

from collections.abc import MutableMapping
from typing import Any

Scope = MutableMapping[str, Any]
