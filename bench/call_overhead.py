"""What one call of ours costs beyond the work it does: a published function (term_lexicon.normalize
of a non-str, which returns at once) and a class method that calls host code (RufusScribe's file
name), each beside a plain Python call of the same shape. Run with `make bench`."""

from __future__ import annotations

import timeit

from vexlor.amazon_rufus.services.rufus_scribe import RufusScribe
from vexlor.query.services.planner import term_lexicon

CALLS = 1_000_000


def best_ns(call) -> float:
    return min(timeit.repeat(call, number=CALLS, repeat=7)) / CALLS * 1e9


def main() -> None:
    normalize, scribe, data = term_lexicon.normalize, RufusScribe(), {"asin": "B0TEST"}

    def plain(value):
        return value

    rows = [
        ("published function", best_ns(lambda: normalize(None)), best_ns(lambda: plain(None))),
        ("class method", best_ns(lambda: scribe._build_filename(data)), best_ns(lambda: plain(data))),
    ]
    print(f"{'call':<20}{'ns per call':>14}{'plain Python':>14}")
    for name, ours, python in rows:
        print(f"{name:<20}{ours:>14.1f}{python:>14.1f}")


if __name__ == "__main__":
    main()
