import pytest


def labels(dimensions=(), metrics=()):
    return {
        "dimensions": [{"field_name": f"d{i}", "verbose_name": name} for i, name in enumerate(dimensions)],
        "metrics": [{"field_name": f"m{i}", "verbose_name": name} for i, name in enumerate(metrics)],
    }


@pytest.mark.parametrize(
    "text, expected",
    [
        ("广告费", {"广告", "告费"}),
        ("费", {"费"}),
        ("", set()),
        ("  \u3000 ", set()),
        ("ＡＢ", {"ab"}),
        (" Sales ", {"sa", "al", "le", "es"}),
        ("aaaa", {"aa"}),  # repeats count once
    ],
)
def test_bigrams(bp, text, expected):
    assert bp._bigrams(text) == expected


def test_suggestions_rank_by_shared_pairs_then_code_points(bp):
    result = bp._field_suggestions(["广告花费"], labels(dimensions=["花费"], metrics=["广告费", "广告花费"]))
    assert result == [{"requested": "广告花费", "candidates_zh": ["广告花费", "广告费", "花费"]}]
    assert list(result[0]) == ["requested", "candidates_zh"]


def test_suggestions_keep_the_three_smallest_of_equal_scores(bp):
    names = ["销售额E", "销售额C", "销售额A", "销售额D", "销售额B"]
    result = bp._field_suggestions(["销售额"], labels(metrics=names))
    assert result[0]["candidates_zh"] == ["销售额A", "销售额B", "销售额C"]


def test_suggestions_order_equal_scores_by_text_not_kind(bp):
    result = bp._field_suggestions(["退款金额"], labels(dimensions=["退款原因"], metrics=["退款单数"]))
    assert result[0]["candidates_zh"] == ["退款单数", "退款原因"]  # 单 U+5355 before 原 U+539F
    # the ranking compares spelt labels, not their normal forms
    result = bp._field_suggestions(["ab"], labels(dimensions=["b-AB"], metrics=["a-ab"]))
    assert result[0]["candidates_zh"] == ["a-ab", "b-AB"]


def test_suggestions_score_a_label_in_both_lists_once(bp):
    result = bp._field_suggestions(["广告花费"], labels(dimensions=["广告费"], metrics=["广告费", "花费"]))
    assert result[0]["candidates_zh"] == ["广告费", "花费"]


def test_suggestions_for_names_without_any_shared_pair(bp):
    assert bp._field_suggestions(["退款"], labels(metrics=["广告费", "销量"])) == [
        {"requested": "退款", "candidates_zh": []}
    ]


def test_suggestions_skip_blank_names_and_keep_repeats(bp):
    result = bp._field_suggestions(["  ", "销量", "", "销量"], labels(metrics=["销量"]))
    assert result == [{"requested": "销量", "candidates_zh": ["销量"]}] * 2


def test_suggestions_read_names_and_labels_as_text(bp):
    authorized = {"dimensions": [{"verbose_name": 2024}, "not a record", {"field_name": "x"}], "metrics": None}
    result = bp._field_suggestions((n for n in [2024, None]), authorized)
    assert result == [
        {"requested": "2024", "candidates_zh": ["2024"]},
        {"requested": "None", "candidates_zh": []},
    ]


def test_single_characters_match_only_the_same_single_character(bp):
    result = bp._field_suggestions(["费", "费用"], labels(metrics=["费", "费用", "运费"]))
    assert result == [
        {"requested": "费", "candidates_zh": ["费"]},
        {"requested": "费用", "candidates_zh": ["费用"]},
    ]


@pytest.mark.parametrize("authorized", [{}, {"dimensions": [], "metrics": []}])
def test_suggestions_without_authorized_labels(bp, authorized):
    assert bp._field_suggestions(["销量", " "], authorized) == [{"requested": "销量", "candidates_zh": []}]


def test_suggestions_pass_on_a_failing_iteration(bp):
    def names():
        yield "销量"
        raise LookupError("broken source")

    with pytest.raises(LookupError, match="broken source"):
        bp._field_suggestions(names(), labels(metrics=["销量"]))


def test_a_long_name_is_walked_once_not_once_per_label(bp, monkeypatch):
    walked = []
    real = bp._bigrams

    class Pairs(set):
        def __iter__(self):
            walked.append(len(self))
            return super().__iter__()

    monkeypatch.setattr(bp, "_bigrams", lambda text: Pairs(real(text)))
    name = "".join(chr(0x4E00 + i) for i in range(20000))  # 19,999 pairs
    many = [chr(0x4E00 + i) + chr(0x4E01 + i) + "额" for i in range(0, 3000, 3)]  # 1,000 labels, one shared pair each
    result = bp._field_suggestions([name], labels(metrics=many))
    assert result == [{"requested": name, "candidates_zh": many[:3]}]
    # Each label's two pairs are probed in the name's set; the name's pairs are never walked per label.
    assert sum(walked) <= 2 * len(many)
