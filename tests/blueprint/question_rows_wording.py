"""Question-table rows: The wording a question is read in: a metric before a member, groupings by 按 and labels, words that are no names."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
]
