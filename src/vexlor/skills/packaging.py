"""Where installed skills live."""

from __future__ import annotations

from pathlib import Path

# Set to a folder to move the central skill directory (tests point it at a
# temporary folder); None means the user's own ~/.vexlor/skills.
CENTRAL_SKILLS_DIR: Path | None = None


def get_central_skills_dir() -> Path:
    """The central skill directory; it need not exist yet."""
    if CENTRAL_SKILLS_DIR is not None:
        return Path(CENTRAL_SKILLS_DIR)
    return Path.home() / ".vexlor" / "skills"
