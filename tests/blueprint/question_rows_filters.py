"""Question-table rows: Component values: brands with their label, values the dataset cannot filter, names read from the wording, values never dropped in silence."""

from question_table import EXCLUSION, NOT_IN_DATASET, UNHELD, UNMATCHED, Q, department, excluded, unheld, unmatched  # noqa: F401

ROWS = [
]
