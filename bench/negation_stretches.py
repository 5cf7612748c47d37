"""Size and time of the host stand-in's negated stretches over questions of repeated cues.

Each row repeats one cue form to 1,000 and to 4,000 characters (as long as a question the planner
accepts) and prints how many stretches come back, how many characters they hold in total and the
median time of `time_scope.negated_spans`; the last rows repeat a cue 1,000 times. Every character
of the question is handed out once at most, so the total never passes the length, and the time
grows with the length, not with its square. Run with
`PYTHONPATH=src .venv/bin/python bench/negation_stretches.py`.
"""

from __future__ import annotations

import statistics
import time

from vexlor.query.services.planner import time_scope

# One piece per cue form: a cue before its words, with and without a closing word, a cue that ends
# its clause, a closing word without a cue, a cue around its words, and the same pieces with a clause
# mark between them.
PIECES = (
    "不要",
    "不要一部",
    "除了一部",
    "除了一部以外",
    "排除二部后",
    "非一部",
    "别算美国",
    "不管二部",
    "不是二部",
    "一部以外",
    "一部 除外 ",
    "一部外的",
    "二部不要算进去",
    "把三部去掉后",
    "不要一部，",
)


def repeated(piece: str, length: int) -> str:
    return (piece * (length // len(piece) + 1))[:length]


def median_ms(text: str, repeat: int = 7) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        time_scope.negated_spans(text)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def measure(text: str) -> tuple[int, int, float]:
    spans = time_scope.negated_spans(text)
    return len(spans), sum(end - start for start, end in spans), median_ms(text)


def main() -> None:
    print("negated stretches of repeated cues: stretches, characters handed out, median ms")
    print("(the characters handed out never pass the question's length; the time grows with it)")
    print(f"{'piece':<16} {'1,000 chars':>28} {'4,000 chars':>28}")
    for piece in PIECES:
        cells = []
        for length in (1000, 4000):
            count, total, ms = measure(repeated(piece, length))
            cells.append(f"{count:>7} {total:>9} {ms:>9.2f} ms")
        print(f"{piece:<16} {cells[0]:>28} {cells[1]:>28}")
    print("\n1,000 cues")
    for piece in ("不要", "除了一部以外", "一部以外"):
        text = piece * 1000
        count, total, ms = measure(text)
        print(f"{piece:<16} {len(text):>6} chars {count:>7} {total:>9} {ms:>9.2f} ms")


if __name__ == "__main__":
    main()
