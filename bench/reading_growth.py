"""How the planner's own time grows with the length of the question, for the shapes of wording that
once made a reader go back over its clause for every word: a position asked again and again (第1第1…),
a label word with an offered answer again and again in one clause (国家是美国国家是美国…吗), guesses
(我猜我猜…), comparison words after two members (一部和二部总销量差异差异…), departments written with
the other numeral form of a held one (运营1部和运营1部和…, also over 500 held departments), and
negated stretches that overlap (除了一部不要二部…, from a host that hands each cue a stretch to the
end of the question, as a real host may), and long runs of letters, digits, glued ASINs or codes with
their joiners (上月销量AAAA…, 上月销量AB-12.AB-12.…), where the value patterns of codes once backtracked
from every character of the run. Each shape is planned at 1,000, 2,000 and 4,000
characters; the host's callbacks are replayed on their own and subtracted (see contract_latency.py),
so the rows show the modules' own time. A reading that stays linear doubles from 2,000 to 4,000
characters. Run with `make bench`.
"""

from __future__ import annotations

import argparse
import copy
import json
from typing import Callable

from contract_latency import BLUEPRINT_NAMES, SAMPLE_ACCOUNT, SCOUT_NAMES, PlanningHost, Timing
from host_replay import install, load_rules

from vexlor.query.services.planner import blueprint, table_scout

LENGTHS = (1000, 2000, 4000)
HELD_DEPARTMENTS = 500


def account(extra_departments: int = 0) -> dict:
    """The sample account with 运营一部 among its departments, and as many more as asked."""
    payload = copy.deepcopy(json.loads(SAMPLE_ACCOUNT.read_text(encoding="utf-8")))
    held = payload["component_values"]["dept_enum_component"]["dept_name"]
    held += ["运营一部"] + [f"运营{i}组部" for i in range(extra_departments)]
    return payload


def filled(prefix: str, piece: str, suffix: str, length: int) -> str:
    body = piece * (length // len(piece) + 1)
    return prefix + body[: length - len(prefix) - len(suffix)] + suffix


class OverlappingHost(PlanningHost):
    """A host whose every negation cue marks a stretch from the cue to the end of the text."""

    CUES = ("除了", "不要")

    def negated_spans(self, text):
        spans = []
        for cue in self.CUES:
            at = text.find(cue)
            while at >= 0:
                spans.append((at, len(text)))
                at = text.find(cue, at + 1)
        return sorted(spans)


# (label, question of a given length, extra held departments, the host)
SHAPES: tuple[tuple[str, Callable[[int], str], int, type], ...] = (
    ("第1 again", lambda n: filled("上月各部门销量", "第1", "", n), 0, PlanningHost),
    ("offered answer", lambda n: filled("上月销量最高的", "国家是美国", "吗", n), 0, PlanningHost),
    ("guesses", lambda n: filled("上月哪个国家销量最高，", "我猜", "", n), 0, PlanningHost),
    ("comparisons", lambda n: filled("上月一部和二部总销量", "差异", "", n), 0, PlanningHost),
    ("other numerals", lambda n: filled("上月", "运营1部和", "的销量", n), 0, PlanningHost),
    ("other numerals/500", lambda n: filled("上月", "运营1部和", "的销量", n), HELD_DEPARTMENTS, PlanningHost),
    ("overlapping negations", lambda n: filled("上月各部门销售额，", "除了一部不要二部", "", n), 0, OverlappingHost),
    ("run of capitals", lambda n: filled("上月销量", "A", "", n), 0, PlanningHost),
    ("run of small letters", lambda n: filled("上月销量", "a", "", n), 0, PlanningHost),
    ("run of digits", lambda n: filled("上月销量", "1", "", n), 0, PlanningHost),
    ("glued ASINs", lambda n: filled("上月销量", "B0C1234567", "", n), 0, PlanningHost),
    ("codes with joiners", lambda n: filled("上月销量", "AB-12.", "", n), 0, PlanningHost),
)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5, help="timed calls per question")
    args = parser.parse_args()
    rules = load_rules()
    saved = ({name: getattr(blueprint, name) for name in BLUEPRINT_NAMES},
             {name: getattr(table_scout, name) for name in SCOUT_NAMES})
    print(f"{'shape':>22} " + " ".join(f"{n:>7} ch" for n in LENGTHS) + "   own µs; growth 2,000 -> 4,000")
    try:
        for label, question, extra, host_type in SHAPES:
            host = host_type(account(extra), rules)
            host.install()
            own = []
            for length in LENGTHS:
                own.append(Timing(host, question(length), False, args.repeats).own)
            print(f"{label:>22} " + " ".join(f"{value:>10.0f}" for value in own) + f"   {own[2] / own[1]:.2f}x")
    finally:
        install(blueprint, saved[0])
        install(table_scout, saved[1])


if __name__ == "__main__":
    main()
