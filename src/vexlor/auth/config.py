"""Backend address of the host (stand-in).

The host sets ``VEX_URL`` from its own configuration at start-up; tests set it
to a local server.
"""

VEX_URL: str = "http://127.0.0.1:8000"


def get_vex_url() -> str:
    """Return the backend base URL."""
    return VEX_URL
