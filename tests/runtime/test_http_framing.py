"""The readers of the installer and of the roster sync keep their size caps whatever framing a server
chooses: a chunk size that is not plain hex digits fails the exchange before anything past the cap
is read."""

import socket
import threading

import pytest

from child_interpreter import run_child


class ChunkedServer:
    """Answers every request with a chunked reply: `head` as the first size line, then `body`, then
    `stream` more bytes (until the client goes away)."""

    def __init__(self, head, body=b"", stream=0):
        self.head, self.body, self.stream = head, body, stream
        self.sent = 0
        self.stop = threading.Event()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(0.2)
        self.url = f"http://127.0.0.1:{self.server.getsockname()[1]}"
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            with conn:
                try:
                    conn.settimeout(30)
                    data = b""
                    while b"\r\n\r\n" not in data and not self.stop.is_set():
                        data += conn.recv(65536) or b"\r\n\r\n"
                    conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: "
                                 b"application/json\r\n\r\n" + self.head + b"\r\n" + self.body)
                    piece = b"x" * (1 << 20)
                    while self.sent < self.stream and not self.stop.is_set():
                        conn.sendall(piece)
                        self.sent += len(piece)
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.server.close()


@pytest.fixture
def chunked():
    made = []

    def make(*args, **kwargs):
        made.append(ChunkedServer(*args, **kwargs))
        return made[-1]
    yield make
    for server in made:
        server.close()


MIB = 1 << 20

# Peak resident size before and after the exchange, in MiB.
MEASURED = """
import resource
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
before = peak()
{call}
print(peak() - before)
"""


def test_a_negative_chunk_size_never_reads_past_the_installers_cap(chunked, tmp_path):
    server = chunked(b"-1", stream=320 * MIB)
    result = run_child(MEASURED.format(call=f"""
from vexlor.skills.marketplace import skill_fetcher
try:
    skill_fetcher._download_skill_file({server.url + "/files/SKILL.md"!r}, {str(tmp_path / "SKILL.md")!r})
except Exception as e:
    print(type(e).__name__)
"""), timeout=120)
    assert result.returncode == 0, result.stderr
    failure, grown = result.stdout.split()
    assert failure == "IncompleteRead" and int(grown) < 64 and server.sent < 320 * MIB
    assert not (tmp_path / "SKILL.md").exists()


def test_a_negative_chunk_size_never_reads_past_the_roster_replys_cap(chunked):
    server = chunked(b"-1", stream=160 * MIB)
    result = run_child(MEASURED.format(call=f"""
import logging, sys
import vexlor.mcp.mcp_roster as roster
logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(message)s")
roster._do_sync({server.url + "/v1/mcp/sync-tools"!r}, [roster._build_catalog_item("t", "query", "规划")])
"""), timeout=120)
    assert result.returncode == 0, result.stderr
    logged, grown = result.stdout.rsplit("\n", 2)[:2]
    assert logged.startswith("MCP 工具清单同步异常") and int(grown) < 64 and server.sent < 160 * MIB


# (the first size line, whether the reply is read)
SIZE_LINES = [
    (b"8", True),
    (b"8;name=value", True),
    (b" 8 \t", True),
    (b"0008", True),
    (b"-8", False),
    (b"+8", False),
    (b"0x8", False),
    (b"8_0", False),
    (b"", False),
    (b"8 8", False),
    (b"\xd9\xa8", False),
]


@pytest.mark.parametrize("head, read", SIZE_LINES, ids=[repr(h) for h, _ in SIZE_LINES])
def test_only_hex_digits_frame_a_chunk(chunked, tmp_path, head, read):
    server = chunked(head, body=b"# skill\n\r\n0\r\n\r\n")
    dest = tmp_path / "SKILL.md"
    result = run_child(f"""
from vexlor.skills.marketplace import skill_fetcher
try:
    skill_fetcher._download_skill_file({server.url + "/files/SKILL.md"!r}, {str(dest)!r})
except Exception as e:
    print(type(e).__name__)
""")
    assert result.returncode == 0, result.stderr
    if read:
        assert (result.stdout, dest.read_bytes()) == ("", b"# skill\n")
    else:
        assert result.stdout == "IncompleteRead\n" and not dest.exists()
