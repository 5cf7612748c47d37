"""Installs skills into the central skill directory and links them into the
AI tools' skill folders."""

from __future__ import annotations

import shutil
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Iterable

from vexlor.skills.packaging import get_central_skills_dir

# Each AI tool keeps its skills in <home>/<folder>/skills.
RUNTIME_FOLDERS: dict[str, str] = {
    "claude": ".claude",
    "codex": ".codex",
    "cursor": ".cursor",
}


@dataclass
class InstallRecord:
    runtime: str
    path: str
    target: str
    status: str  # "linked", or "exists" when a real folder was left alone

    def to_dict(self) -> dict[str, Any]:
        return {"runtime": self.runtime, "path": self.path, "target": self.target,
                "status": self.status}


@dataclass
class InstallResult:
    skill_name: str
    central_dir: str
    installs: list[InstallRecord] = field(default_factory=list)


class SkillsManager:
    def _install_central(self, skill_name: str, *, template_dir: str | Path,
                         link_targets: Iterable[tuple[str, str | Path]] | None = None,
                         cwd: str | Path | None = None, runtime: str | None = None,
                         force: bool = False) -> InstallResult:
        central = Path(get_central_skills_dir()) / skill_name
        # The installer builds the central folder itself and hands over a copy;
        # other callers may hand over a template for a skill not yet there.
        if not central.exists():
            shutil.copytree(Path(template_dir), central, symlinks=True)
        home = Path(cwd) if cwd is not None else Path.home()
        result = InstallResult(skill_name, str(central))
        for label, folder in self._targets(home, link_targets, runtime):
            result.installs.append(self._link(label, folder, skill_name, central, force))
        return result

    @staticmethod
    def _targets(home: Path, link_targets: Iterable[tuple[str, str | Path]] | None,
                 runtime: str | None) -> list[tuple[str, Path]]:
        # An isolated install touches only the folders it was given.
        if link_targets:
            return [(label, Path(folder)) for label, folder in link_targets]
        if runtime:
            if runtime not in RUNTIME_FOLDERS:
                raise ValueError(f"不支持的运行时: {runtime}")
            return [(runtime, home / RUNTIME_FOLDERS[runtime] / "skills")]
        return [(name, home / folder / "skills") for name, folder in RUNTIME_FOLDERS.items()
                if (home / folder).is_dir()]

    @staticmethod
    def _link(label: str, folder: Path, skill_name: str, central: Path,
              force: bool) -> InstallRecord:
        folder.mkdir(parents=True, exist_ok=True)
        link = folder / skill_name
        if link.is_symlink():
            link.unlink()
        elif link.exists():
            if not force:
                return InstallRecord(label, str(link), str(central), "exists")
            shutil.rmtree(link) if link.is_dir() else link.unlink()
        link.symlink_to(central, target_is_directory=True)
        return InstallRecord(label, str(link), str(central), "linked")
