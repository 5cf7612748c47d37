"""Size and time of the host stand-in's negated stretches over questions of repeated cues.

Each row repeats one cue form until the question holds the given number of characters (4,000, as
long as a question the planner accepts, and 1,000 cues) and prints how many stretches come back,
how many characters they hold in total, and the median time of `time_scope.negated_spans`. Every
character of the question is handed out once at most, so the total never passes the length; the
time grows with the length, not with its square. Run with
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


def row(label: str, text: str) -> None:
    spans = time_scope.negated_spans(text)
    total = sum(end - start for start, end in spans)
    print(f"{label:<16} {len(text):>6} {len(spans):>9} {total:>12} {median_ms(text):>9.2f}")


def main() -> None:
    print("negated stretches of repeated cues (chars handed out never pass the question's length)")
    print(f"{'piece':<16} {'chars':>6} {'stretches':>9} {'handed out':>12} {'ms':>9}")
    for piece in PIECES:
        row(piece, repeated(piece, 4000))
    for piece in ("不要", "除了一部以外", "一部以外"):
        row(f"{piece} ×1000", piece * 1000)


if __name__ == "__main__":
    main()
