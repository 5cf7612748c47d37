"""The question table's rows and their words: each row is one question planned over the sample account, the
wider one or both (see question_accounts.py), with what its plan must pin, ask, say and group. The rows live in
this folder's question_rows*.py modules and are run, with a snapshot of every contract, by
test_department_and_member_questions.py."""

from typing import NamedTuple

UNMATCHED = "component_filter_value_unmatched"
EXCLUSION = "component_filter_exclusion_unsupported"
UNHELD = "不在当前账号授权范围内"
NOT_IN_DATASET = "component_filter_field_not_in_dataset"


class Q(NamedTuple):
    account: str  # "sample", "wider" or "both"
    question: str
    pins: list = []  # (field, value or values), in template order
    status: str = "planned"
    reason: str | None = None
    must: tuple = ()  # words the messages and disclosures hold
    must_not: tuple = ()  # words they never hold
    dims: list | None = None  # the template's dimensions, where it matters
    order: tuple | None = None  # (field, descending, row limit) of a ranked plan, ("none",) for no order


def department(value):
    return [("dept_name", value)]


def excluded(label, value):
    return f"问题要求排除{label}“{value}”"


def unmatched(label, value):
    return f"{label}“{value}”没有唯一完整等值的授权成员"


def unheld(value, pinned):
    quoted = "、".join(f"“{v}”" for v in pinned)
    return f"部门“{value}”{UNHELD}，本次只按{quoted}查询，不把结果表述为完整请求范围。"
