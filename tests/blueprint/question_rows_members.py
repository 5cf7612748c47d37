"""Question-table rows: Members compared and followed up: comparison verbs, follow-ups and sequences of members, corrections, groupings and guesses."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
]
