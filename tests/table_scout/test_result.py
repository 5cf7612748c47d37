import json

import pytest

KEYS = [
    "contract",
    "planner_status",
    "query_execution_allowed",
    "intent",
    "slots",
    "dataset_candidates",
    "missing_information",
    "next_action",
]


def candidate(alias, **extra):
    built = {
        "dataset_alias": alias,
        "dataset_name": alias.upper(),
        "dataset_category": "normal",
        "score": 10,
        "reasons": ["domain:sales"],
        "grain_coverage": {},
    }
    built.update(extra)
    return built


def size(record):
    # A lone surrogate is counted as its three UTF-8 bytes.
    return len(json.dumps(record, ensure_ascii=False, separators=(",", ":")).encode("utf-8", "surrogatepass"))


def test_blank_question_record(scout):
    record = scout._result("clarify_required", "unknown", {}, [], "query")
    assert record == {
        "contract": "planner_contract_v2",
        "planner_status": "clarify_required",
        "query_execution_allowed": False,
        "intent": "unknown",
        "slots": {},
        "dataset_candidates": [],
        "missing_information": ["query"],
        "next_action": "clarify_query",
    }
    # Serialized in the order of the format.
    assert list(json.loads(json.dumps(record))) == KEYS


def test_candidates_are_cut_and_written_without_private_keys(scout):
    given = [candidate(f"d{i}_set", _semantic_rank=(0,) * 7, _x=1) for i in range(5)]
    before = [dict(c) for c in given]
    slots = {"platform": ["amazon"]}
    record = scout._result("candidate_ready", "sales", slots, given, None)
    written = record["dataset_candidates"]
    assert [c["dataset_alias"] for c in written] == ["d0_set", "d1_set", "d2_set"]
    assert all(list(c) == list(candidate("x")) for c in written)
    assert given == before  # the given candidates keep their private keys
    assert written[0] is not given[0]
    assert written[0]["reasons"] is given[0]["reasons"]
    assert record["slots"] is slots


def test_candidate_key_order_is_the_candidates_own(scout):
    odd = {"score": 1, "_rank": 0, "dataset_alias": "a_set", "x_y": True}
    (written,) = scout._result("candidate_ready", "mixed", {}, [odd], None)["dataset_candidates"]
    assert list(written) == ["score", "dataset_alias", "x_y"]


def test_candidate_limit_is_read_at_call_time(scout, monkeypatch):
    monkeypatch.setattr(scout, "MAX_CANDIDATES", 1)
    record = scout._result("clarify_required", "mixed", {}, [candidate("a_set"), candidate("b_set")], "dataset_selection")
    assert len(record["dataset_candidates"]) == 1


@pytest.mark.parametrize(
    "status, missing, information, action",
    [
        ("candidate_ready", None, [], "get_dataset_guidance"),
        ("candidate_ready", "query", ["query"], "get_dataset_guidance"),
        ("clarify_required", "query", ["query"], "clarify_query"),
        ("clarify_required", None, [], "clarify_dataset"),
        ("clarify_required", "", [], "clarify_dataset"),
        ("clarify_required", "dataset_selection", ["dataset_selection"], "clarify_dataset"),
        ("clarify_required", "dataset_not_available_in_current_scope",
         ["dataset_not_available_in_current_scope"], "clarify_dataset"),
    ],
)
def test_missing_information_and_next_action(scout, status, missing, information, action):
    record = scout._result(status, "typed_selection", {}, [], missing)
    assert record["missing_information"] == information
    assert record["next_action"] == action
    assert record["query_execution_allowed"] is False


def test_arguments_by_name_and_arity(scout):
    record = scout._result(status="candidate_ready", intent="x", slots={}, candidates=[], missing=None)
    assert record["planner_status"] == "candidate_ready"
    with pytest.raises(TypeError):
        scout._result("candidate_ready", "x", {}, [])
    with pytest.raises(TypeError):
        scout._result("candidate_ready", "x", {}, [], None, None)


def padded(scout, target, filler):
    """A record whose compact UTF-8 JSON is `target` bytes, padded in `slots`."""
    base = size(scout._result("clarify_required", "mixed", {"k": ""}, [], "dataset_selection"))
    width = len(json.dumps(filler, ensure_ascii=False).encode("utf-8")) - 2  # as written, escapes included
    count, rest = divmod(target - base, width)
    return {"k": filler * count + "a" * rest}


# Each filler is written differently in compact JSON: plain, three-byte
# Chinese, a four-byte emoji, two-byte escapes, a six-byte \u escape, and a
# line separator that stays raw.
@pytest.mark.parametrize("filler", ["a", "中", "😀", "é", "\n", '"', "\\", "\x01", "\u2028"])
def test_size_guard_boundary(scout, filler):
    fits = padded(scout, 6000, filler)
    record = scout._result("clarify_required", "mixed", fits, [], "dataset_selection")
    assert size(record) == 6000
    over = padded(scout, 6001, filler)
    with pytest.raises(ValueError, match="^planner_output_too_large$"):
        scout._result("clarify_required", "mixed", over, [], "dataset_selection")


def nested(depth):
    value = ["底"]
    for level in range(depth):
        value = [value] if level % 2 else {"k": value, "n": level}
    return value


# Whatever the values, the guard measures what json writes: escapes, every
# integer width, keys json turns into text, floats, tuples and deep nesting.
@pytest.mark.parametrize(
    "payload",
    [
        {"ints": [0, 7, -1, 9, 10, 99, -100, 10**18, 2**63 - 1, -(2**63)], "flags": [True, False, None]},
        {"big ints": [2**63, -(2**64), 10**40]},
        {"text": ['"', "\\", "\x00", "\x1f", "\x7f", "\b\f\n\r\t", "é中😀", "\ud800", "\u2028", ""]},
        {"tuple": ("a", ("b", ()), {}), "floats": [1.5, -0.0, 1e300, float("nan"), float("-inf")]},
        {1: "int key", None: "none key", 2.5: "float key", True: "bool key"},
        {"deep": [[[[[[[[[["深"]]]]]]]]]], "wide": list(range(300))},
        {"very deep": nested(70)},
    ],
)
def test_size_guard_measures_what_json_writes(scout, payload):
    slots = {"p": payload, "k": ""}
    base = size(scout._result("clarify_required", "mixed", slots, [], "dataset_selection"))
    slots["k"] = "a" * (6000 - base)
    assert size(scout._result("clarify_required", "mixed", slots, [], "dataset_selection")) == 6000
    slots["k"] += "a"
    with pytest.raises(ValueError, match="^planner_output_too_large$"):
        scout._result("clarify_required", "mixed", slots, [], "dataset_selection")


def test_size_guard_refuses_what_json_refuses(scout):
    for bad in ({"set": {1}}, {("tuple", "key"): 1}):
        with pytest.raises(TypeError):
            scout._result("clarify_required", "mixed", bad, [], "dataset_selection")
    # A container inside itself is refused at once, however wide it is.
    looped = []
    looped.extend([looped] * 50)
    with pytest.raises(ValueError, match="Circular reference"):
        scout._result("clarify_required", "mixed", {"loop": looped}, [], "dataset_selection")


def test_size_guard_counts_only_the_written_candidates(scout):
    # Private keys and candidates beyond the limit are not written, so they
    # do not count.
    heavy = [candidate("a_set", _blob="x" * 10000)] + [candidate("b_set")] * 3 + [candidate("c_set", big="x" * 10000)]
    record = scout._result("candidate_ready", "mixed", {}, heavy, None)
    assert size(record) < 6000
