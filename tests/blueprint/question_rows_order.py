"""Question-table rows: Orders, last places, counts and percentages."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
]
