"""What a replacing skill install costs by package size: `install_remote_skill`, each install a new
version of the skill in place of the last one (download from 127.0.0.1, unpacking, flushing the
unpacked files to disk, the swap, the copy handed to the skills manager, the removal of the version
replaced). The marketplace's answers come from a client in this process, so that the stand-in
client's own cost (a TLS context made for each of its requests) stays out of the figures.

The flush's cost depends on the disk under the central skill directory and on what else is waiting
to be written there: `--dir` puts the central directory (a temporary folder inside it) on the disk
to measure. Run on its own: `PYTHONPATH=src .venv/bin/python bench/install_replace.py --dir DIR`.
"""

from __future__ import annotations

import argparse
import io
import os
import shutil
import statistics
import tempfile
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from vexlor.skills import packaging
from vexlor.skills.marketplace import skill_fetcher

# (files, folders they are spread over), each file 2 KiB.
PACKAGES = ((30, 3), (3_000, 30))
FILE_BYTES = 2048
ROUNDS = 7


def package(files: int, folders: int, version: str) -> bytes:
    buffer = io.BytesIO()
    body = (version.encode() + b"\n") * (FILE_BYTES // (len(version) + 1))
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("SKILL.md", f"# bench {version}\n")
        for i in range(files - 1):
            archive.writestr(f"ref/{i % folders:03d}/{i:05d}.md", body)
    return buffer.getvalue()


class Client:
    """The marketplace: skill bench@weekly, each version downloaded from `base`."""

    base = ""

    def get_by_identifier(self, username, skill_name, *, share_code=None):
        return {"id": 1, "latest_version": "0"}

    def get_download_url(self, skill_id, version=None, *, share_code=None):
        return f"{self.base}/{version}.zip"

    def record_install(self, skill_id, payload):
        return None


def serve(packages: dict[str, bytes]) -> tuple[ThreadingHTTPServer, str]:
    """Serves each package at /<version>.zip."""

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args) -> None:
            pass

        def do_GET(self) -> None:
            body = packages[self.path.removeprefix("/").removesuffix(".zip")]
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, base


def replacing_installs(files: int, folders: int, scratch: Path) -> list[float]:
    """Seconds of each of ROUNDS replacing installs, after one first install."""
    versions = [str(i) for i in range(ROUNDS + 1)]
    server, base = serve({version: package(files, folders, version) for version in versions})
    Client.base = base
    skill_fetcher.MarketplaceClient = Client
    packaging.CENTRAL_SKILLS_DIR = scratch / "central"
    agents = scratch / "agents"
    try:
        times = []
        for version in versions:
            start = time.perf_counter()
            result = skill_fetcher.install_remote_skill("bench@weekly", version, skills_dir=str(agents))
            elapsed = time.perf_counter() - start
            assert result["success"] and result["data"]["replaced"] == (version != versions[0]), result
            if version != versions[0]:
                times.append(elapsed)
        return times
    finally:
        server.shutdown()
        server.server_close()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=None, help="where the central skill directory is made")
    args = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="vexlor-bench-", dir=args.dir))
    os.environ["HOME"] = str(scratch)  # nothing reaches the user's own AI tool folders
    try:
        print(f"replacing install, central directory on {scratch}")
        print(f"{'package':<24}{'median ms':>12}{'best ms':>12}")
        for files, folders in PACKAGES:
            times = replacing_installs(files, folders, scratch / f"{files}")
            label = f"{files:,} files of 2 KiB"
            print(f"{label:<24}{statistics.median(times) * 1e3:>12.1f}{min(times) * 1e3:>12.1f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
