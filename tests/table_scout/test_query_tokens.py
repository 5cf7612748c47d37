"""Residual terms of a question and the fragments found in a card text."""

import os
import subprocess
import sys
import textwrap

import pytest


@pytest.mark.parametrize(
    "query, matched, expected",
    [
        # One opener and one ending at most, then the matched term is cut out.
        ("请帮我查看销售数据", {"销售"}, ["查看"]),
        ("请查看", set(), ["查看"]),
        ("销量看数据", set(), ["销量"]),
        ("请 数据 一下", set(), []),
        # The longer matched term goes first, so no 「花费占比」 piece remains.
        ("广告花费占比", {"广告", "广告花费"}, ["占比"]),
        # ASCII tokens are never cut; only whole-token equality drops them.
        ("spend sp", {"sp"}, ["spend"]),
        ("sb sbv", {"SB"}, ["sbv"]),
        # A mixed ASCII/ideograph term cuts nothing.
        ("vc售罄率 售罄率", {"vc售罄率"}, ["vc", "售罄率"]),
        ("2024 7d data show with", set(), ["7d"]),
        ("库存 看 库存 a 甲", set(), ["库存"]),
        ("请帮我看asin流量,sp关键词2024 の", set(), ["asin", "流量", "sp", "关键词"]),
        ("SALE_TREND_SET", set(), ["sale", "trend", "set"]),
        ("", {"销售"}, []),
        ("!!! ，。", set(), []),
    ],
)
def test_residual_terms(scout, query, matched, expected):
    assert scout._query_tokens(query, matched) == expected


def test_matched_terms_are_normalized_before_cutting(scout, fake_host):
    # The term is spelt with the Kangxi radical for gold (U+2FA6), whose normal form
    # is 金: only its normal form occurs in the question.
    assert scout._query_tokens("订单金额占比", {"\u2fa6额"}) == ["订单", "占比"]


def test_overlapping_cuts_of_equal_length_do_not_depend_on_hash_order(tmp_path):
    # 「乙丙」 sorts before 「甲乙」, so it is cut first and nothing of length 2
    # is left; cutting 「甲乙」 first would leave 「丙丁」.
    script = textwrap.dedent(
        """
        from vexlor.query.services.planner import table_scout
        print(table_scout._query_tokens("甲乙丙丁", {"甲乙", "乙丙", "x1", "y2", "z3"}))
        """
    )
    seen = set()
    for seed in ("0", "1", "2", "3"):
        env = dict(os.environ, PYTHONHASHSEED=seed)
        out = subprocess.run(
            [sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True
        )
        seen.add(out.stdout.strip())
    assert seen == {"[]"}


def test_longest_question(scout):
    # Hundreds of distinct words, each after a matched term that is cut away.
    words = ["销售额", "广告花费", "库存周转", "退款率", "亚马逊", "订单量"]
    query = "，".join(f"{words[i % 6]}{chr(0x4E00 + i)}{chr(0x5000 + i)}" for i in range(560))[:4096]
    matched = {w for w in words} | {f"词{i}" for i in range(60)}
    result = scout._query_tokens(query, matched)
    assert result[:2] == [chr(0x4E00) + chr(0x5000), chr(0x4E01) + chr(0x5001)]
    assert len(result) == len(set(result)) > 500


@pytest.mark.parametrize(
    "fragments, text, expected",
    [
        ([], "任何文本", []),
        # Input order, not the order of the text; a repeated fragment twice.
        (["库存", "销售", "库存"], "销售 与 库存", ["库存", "销售", "库存"]),
        (["gmv", "acos"], "GMV 趋势", ["gmv"]),
        (["退款"], "", []),
    ],
)
def test_matching_fragments(scout, fake_host, fragments, text, expected):
    assert scout._matching_fragments(fragments, text) == expected


def test_matching_fragments_normalizes_text_once(scout, fake_host):
    scout._matching_fragments(["a1", "b2", "c3"], "A1 B2")
    assert fake_host.called("_normalize").count(("A1 B2",)) == 1
    # With nothing to look for, the text's normal form is not asked for.
    scout._matching_fragments([], "C3 D4")
    assert ("C3 D4",) not in fake_host.called("_normalize")
