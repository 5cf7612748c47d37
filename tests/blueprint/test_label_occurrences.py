import random

import pytest


def field(label, name="", source=None):
    record = {"field_name": name, "verbose_name": label}
    if source is not None:
        record["selection_source"] = source
    return record


@pytest.mark.parametrize(
    "label, question, expected",
    [
        ("aa", "aaa", [(0, 2), (1, 3)]),  # overlapping occurrences count
        ("", "ab", [(0, 0), (1, 1), (2, 2)]),
        ("", "", [(0, 0)]),
        ("销售额", "广告销售额和销售额", [(2, 5), (6, 9)]),
        ("日期", "销量", []),
        ("𠀀a", "x𠀀a𠀀a", [(1, 3), (3, 5)]),  # offsets in code points, astral ones included
    ],
)
def test_label_spans(bp, label, question, expected):
    assert bp._label_spans(label, question) == expected


@pytest.mark.parametrize(
    "question, label, negated, expected",
    [
        ("不加日期筛选", "日期", [(0, 6)], True),
        ("不加日期筛选 按日期", "日期", [(0, 6)], False),  # a second, free occurrence
        ("不加日期筛选", "日期", [(3, 6)], False),  # starts one character before the stretch
        ("不加日期筛选", "日期", [(2, 4)], True),  # both bounds may touch
        ("不加日期筛选", "日期", [(0, 3), (3, 6)], False),  # no single stretch holds it
        ("不加日期筛选", "退款", [(0, 6)], False),  # absent labels are never negated
        ("不加日期筛选", "日期", [], False),
        ("不要aaa", "aa", [(0, 4)], True),  # occurrences without overlap: only (2, 4)
        ("不要aaaa", "aa", [(0, 5)], False),  # (4, 6) is outside
        ("周转天数(不含在途)", "周转天数(不含在途)", [(5, 9)], False),  # the label carries its own negation
        ("不加", "", [(0, 2)], True),  # an empty label occurs, empty, at every offset
        ("不加x", "", [(0, 2)], False),
    ],
)
def test_label_is_negated(bp, question, label, negated, expected):
    assert bp._label_is_negated(question, label, negated) is expected


def test_label_is_negated_takes_pairs_of_any_sequence_kind(bp):
    assert bp._label_is_negated("不加日期", "日期", [[0, 4]]) is True
    with pytest.raises(ValueError, match="unpack"):
        bp._label_is_negated("不加日期", "日期", [(0, 4, 5)])


def test_negation_follows_the_host_on_the_normalized_question(bp):
    question = bp._normalize("不加日期筛选，按店铺看")
    negated = bp.time_scope.negated_spans(question)
    assert bp._label_is_negated(question, "日期", negated) is True
    assert bp._label_is_negated(question, "店铺", negated) is False


@pytest.mark.parametrize(
    "short, long, question, expected",
    [
        ("销售额", "广告销售额", "广告销售额", True),
        ("销售额", "广告销售额", "广告销售额和销售额", False),
        ("销售额", "广告销售额", "销量", True),  # no occurrence of its own: swallowed
        ("销售额", "广告销售额", "销售额", False),  # present, the longer one absent
        ("a", "aa", "aaa", True),  # every overlapping occurrence sits in one of (0,2), (1,3)
        ("ab", "abab", "ababab", True),
        ("ab", "abab", "ababxab", False),
    ],
)
def test_is_swallowed(bp, short, long, question, expected):
    assert bp._is_swallowed(short, long, question) is expected


def test_is_swallowed_reads_spans_through_the_module(bp, monkeypatch):
    calls = []

    def spans(label, question):
        calls.append(label)
        return [(0, 2)] if label == "ab" else [(0, 4)]

    monkeypatch.setattr(bp, "_label_spans", spans)
    assert bp._is_swallowed("ab", "abab", "anything") is True
    assert calls == ["ab", "abab"]


def labels_of(records):
    return [r["verbose_name"] for r in records]


@pytest.mark.parametrize(
    "records, question, expected",
    [
        ([field("花费(原币)"), field("花费")], "花费(原币)和花费", ["花费(原币)", "花费"]),
        ([field("花费(原币)"), field("花费")], "", ["花费(原币)"]),  # pure containment
        ([field("花费(原币)"), field("花费")], "花费(原币)", ["花费(原币)"]),
        ([field("广告销售额"), field("销售额")], "广告销售额", ["广告销售额"]),
        ([field("销售额"), field("广告销售额")], "广告销售额和销售额", ["销售额", "广告销售额"]),
        ([field(""), field(None), field(7)], "", []),  # no label: dropped
        ([field(" 店铺 ", "a"), field("店铺", "b")], "店铺", [" 店铺 "]),  # one label, first record stays
    ],
)
def test_longest_unique_labels(bp, records, question, expected):
    assert labels_of(bp._longest_unique_labels(records, question)) == expected


def test_longest_unique_labels_identities(bp):
    a = field("店铺", "shop_a", "explicit")
    b = field("店铺", "shop_b", "explicit")
    c = field("店铺", "shop_c")
    d = field("店铺", "shop_d")
    e = field("店", "store", "explicit")  # contained in a longer label, but explicit
    f = field("", "blank", "explicit")
    result = bp._longest_unique_labels([a, b, c, d, e, f], "店铺")
    assert [r["field_name"] for r in result] == ["shop_a", "shop_b", "shop_c", "store"]
    assert all(r is s for r, s in zip(result, [a, b, c, e]))  # the records themselves


def test_longest_unique_labels_defaults_to_pure_containment(bp):
    records = [field("花费(原币)"), field("花费")]
    assert labels_of(bp._longest_unique_labels(records)) == ["花费(原币)"]
    assert labels_of(bp._longest_unique_labels(iter(records), "花费")) == ["花费(原币)", "花费"]


def test_longest_unique_labels_needs_records_with_lookup(bp):
    with pytest.raises(AttributeError):
        bp._longest_unique_labels([field("a"), "a"], "a")


# Reference forms of the rules, comparing every occurrence with every other.
def spans_reference(label, question):
    out, s = [], question.find(label)
    while s >= 0:
        out.append((s, s + len(label)))
        s = question.find(label, s + 1)
    return out


def negated_reference(question, label, negated):
    found, s = [], question.find(label)
    while s >= 0 and label:
        found.append((s, s + len(label)))
        s = question.find(label, s + len(label))
    return bool(found) and all(any(ns <= a and b <= ne for ns, ne in negated) for a, b in found)


def swallowed_reference(short, long, question):
    shorts = spans_reference(short, question)
    longs = spans_reference(long, question)
    if not shorts:
        return True
    return bool(longs) and all(any(ls <= a and b <= le for ls, le in longs) for a, b in shorts)


PHRASES = ["广告销售额", "不加日期", "不含退款", "花费(原币)", "店铺", "，", "按", "毛利额", "和"]
LABELS = ["销售额", "广告销售额", "日期", "退款", "花费", "花费(原币)", "店", "店铺", "毛利", "毛利额", "额", "加日"]


@pytest.mark.parametrize("seed", range(4))
def test_long_question_with_many_overlapping_labels(bp, seed):
    # 4096 characters of phrases in which short labels sit inside longer ones
    # and inside negated stretches; some seeds also let them stand alone.
    rng = random.Random(seed)
    phrases = PHRASES + (["销售额", "日期", "额"] if seed % 2 else [])
    question = ""
    while len(question) < 4096:
        question += rng.choice(phrases)
    question = question[:4096]
    negated = bp.time_scope.negated_spans(question)

    outcomes = set()
    for label in LABELS:
        assert bp._label_spans(label, question) == spans_reference(label, question)
        result = bp._label_is_negated(question, label, negated)
        assert result is negated_reference(question, label, negated)
        outcomes.add(("negated", result))
        for longer in LABELS:
            if label != longer and label in longer:
                result = bp._is_swallowed(label, longer, question)
                assert result is swallowed_reference(label, longer, question)
                outcomes.add(("swallowed", result))
    assert outcomes >= {("negated", True), ("negated", False), ("swallowed", True)}

    records = [field(label) for label in LABELS]
    expected = [
        r for r in records
        if not any(L != r["verbose_name"] and r["verbose_name"] in L
                   and swallowed_reference(r["verbose_name"], L, question) for L in LABELS)
    ]
    assert bp._longest_unique_labels(records, question) == expected
