from datetime import date, datetime

import pytest

from vexlor.query.services.planner import time_scope

REFERENCE = "2026-03-18"  # a Wednesday


@pytest.mark.parametrize(
    "question, start, end, label",
    [
        ("今天的销售额", "2026-03-18", "2026-03-18", "今天"),
        ("昨日订单", "2026-03-17", "2026-03-17", "昨天"),
        ("本周销量", "2026-03-16", "2026-03-18", "本周"),
        ("上周广告花费", "2026-03-09", "2026-03-15", "上周"),
        ("本月退款", "2026-03-01", "2026-03-18", "本月"),
        ("上个月的销量", "2026-02-01", "2026-02-28", "上月"),
        ("上上个月二部的销量", "2026-01-01", "2026-01-31", "上上月"),
        ("上上周广告花费", "2026-03-02", "2026-03-08", "上上周"),
        ("近7天销售额", "2026-03-12", "2026-03-18", "近7天"),
        ("最近三十天", "2026-02-17", "2026-03-18", "近30天"),
        ("过去两周", "2026-03-05", "2026-03-18", "近2周"),
        ("近3个月", "2025-12-19", "2026-03-18", "近3个月"),
        ("今年", "2026-01-01", "2026-03-18", "今年"),
        ("去年的销售额", "2025-01-01", "2025-12-31", "去年"),
        ("上季度", "2025-10-01", "2025-12-31", "上季度"),
        ("2026年2月", "2026-02-01", "2026-02-28", "2026年2月"),
        ("2024-02 销量", "2024-02-01", "2024-02-29", "2024年2月"),
        ("3月份", "2026-03-01", "2026-03-31", "2026年3月"),
        ("2025年", "2025-01-01", "2025-12-31", "2025年"),
        ("2026年3月5日", "2026-03-05", "2026-03-05", "2026年3月5日"),
        ("2026年3月1日至3月7日", "2026-03-01", "2026-03-07", "2026年3月1日至2026年3月7日"),
        ("2026-03-01 ~ 2026-03-07", "2026-03-01", "2026-03-07", "2026年3月1日至2026年3月7日"),
        # Without a year a date means the latest one not after the reference day, across the new year.
        ("12月25日到1月5日", "2025-12-25", "2026-01-05", "2025年12月25日至2026年1月5日"),
        ("5月", "2025-05-01", "2025-05-31", "2025年5月"),
    ],
)
def test_windows(question, start, end, label):
    scope = time_scope.parse(question, REFERENCE)
    assert (scope["start"], scope["end"], scope["label_zh"]) == (start, end, label)
    assert scope["matched"] is True and scope["is_default"] is False and scope["unbounded"] is False


def test_default_window_is_marked_for_confirmation():
    scope = time_scope.parse("各店铺销售额", REFERENCE)
    assert scope == {
        "start": "2026-02-17",
        "end": "2026-03-18",
        "unbounded": False,
        "is_default": True,
        "matched": False,
        "comparison": None,
        "label_zh": "默认近30天",
        "timezone": "Asia/Shanghai",
        "reference_date": "2026-03-18",
        "reference_year": 2026,
        "resolution_source": "default",
        "year_source": "reference_year",
    }


def test_unbounded_window():
    scope = time_scope.parse("全部时间的订单量", REFERENCE)
    assert (scope["start"], scope["end"], scope["unbounded"], scope["is_default"]) == (None, None, True, False)


@pytest.mark.parametrize(
    "question, comparison",
    [
        ("本月销售额环比", ("period_over_period", "2026-02-01", "2026-02-18", "上一周期")),
        ("上个月环比", ("period_over_period", "2026-01-01", "2026-01-31", "上一周期")),
        ("近7天环比", ("period_over_period", "2026-03-05", "2026-03-11", "上一周期")),
        ("上周同比", ("year_over_year", "2025-03-09", "2025-03-15", "去年同期")),
        ("上周销量", None),
    ],
)
def test_comparison_periods(question, comparison):
    found = time_scope.parse(question, REFERENCE)["comparison"]
    if comparison is None:
        assert found is None
    else:
        assert (found["type"], found["start"], found["end"], found["label_zh"]) == comparison


def test_time_words_inside_a_negation_are_ignored():
    assert time_scope.parse("不要上周的，看本周", REFERENCE)["label_zh"] == "本周"
    assert time_scope.parse("不看上周", REFERENCE)["is_default"] is True


@pytest.mark.parametrize("reference", ["2026-03-18", date(2026, 3, 18), datetime(2026, 3, 18, 23, 59)])
def test_reference_date_forms(reference):
    assert time_scope.parse("今天", reference)["start"] == "2026-03-18"


def test_parse_without_reference_uses_today_in_china():
    scope = time_scope.parse("今天")
    assert scope["start"] == scope["end"] == scope["reference_date"]


@pytest.mark.parametrize("bad", [None, 7, b"today"])
def test_parse_refuses_a_non_text_question(bad):
    with pytest.raises(TypeError, match="'query'"):
        time_scope.parse(bad, REFERENCE)


# One group per rule of the cue table: the cases it reads, then the counter-cases beside them.
@pytest.mark.parametrize(
    "text, stretches",
    [
        # a cue before its words negates them up to a stop: clause punctuation, a blank after the
        # words, 的, a turn such as 只看
        ("不要VC，看亚马逊", ["不要VC"]),
        ("不含退款的销售额", ["不含退款"]),
        ("看SC不要 VC的数据", ["不要 VC"]),
        ("排除测试店铺和样品，只看正式店铺", ["排除测试店铺和样品"]),
        ("不加日期筛选", ["不加日期筛选"]),
        ("sales excluding vc", ["excluding vc"]),
        ("不要国外站点", ["不要国外站点"]),
        ("上月除开二部各部门的销售额", ["除开二部各部门"]),
        ("上月销售额扣掉美国", ["扣掉美国"]),
        # ... the cue alone where no words follow it
        ("上月销售额，不要", ["不要"]),
        # ... or up to a closing word after the words, which it holds: 以外, 之外, 后, 以后, 之后
        ("除了SB以外的广告花费", ["除了SB以外"]),
        ("剔除SB、SD后的花费", ["剔除SB、SD后"]),
        ("排除二部后各部门上月的销售额", ["排除二部后"]),
        ("剔除退款后上月各部门的销售额", ["剔除退款后"]),
        ("扣掉二部以后上月的总销售额", ["扣掉二部以后"]),
        ("不含售后退款的销售额", ["不含售后退款"]),  # 售后 is a word
        ("不要上月后两周的数据", ["不要上月后两周"]),  # 后 before a time unit is a time
        # 别算, 别包括, 别看 where 别 begins a word
        ("上月二部销量，别算美国的", ["别算美国"]),
        ("上月日本销售额，别用日元，美元就行", ["别用日元"]),
        ("上月日本销售额，别换算成美元", ["别换算成美元"]),
        ("上个月二部的销量给我按店铺排一下，只要最差的两个，别包括澜岸-德国", ["别包括澜岸-德国"]),
        ("分别看一下上月一部和二部的销量", []),
        ("上月分别算一下一部和二部的销售额", []),
        ("特别看一下上月美国的销量", []),
        ("上月别的部门的销量", []),
        ("按类别看上月销量", []),
        # 非 where it begins a word, right before its words
        ("上月非一部的销售额", ["非一部"]),
        ("上月非美国的销售额", ["非美国"]),
        ("上月非二部门的销售额", ["非二部门"]),
        ("上月非Temu平台的销售额", ["非Temu平台"]),
        ("一部上月非亚马逊平台的销量", ["非亚马逊平台"]),
        ("上月销量非常高的店铺", []),
        ("上月非标品的销量", []),
        ("上月非洲和美国的销量", []),
        ("我非要看上月一部的销量", []),
        ("上月非得看一部", []),
        ("莫非是二部拖了后腿？上月各部门销量", []),
        ("除非一部达标，否则看二部", []),
        ("并非一部的问题", []),
        ("上月南非的销量", []),
        # 除 and 除了 are closed by 外 as well; 除 alone only where 外 closes it (除以 divides)
        ("上月除一部外的销售额", ["除一部外"]),
        ("除了一部外上月各部门销售额", ["除了一部外"]),
        ("除了十一部外上月各部门销售额", ["除了十一部外"]),
        ("上月除美国外各国家的销量", ["除美国外"]),  # 美国 ends in 国: no 国外 there
        ("除国外站点外的销量", ["除国外站点外"]),
        ("除了三部以外各部门", ["除了三部以外"]),
        ("销售额除以销量", []),
        # ... and with 也, 还 or 都 later in the sentence they add what they name, unless the
        # others are named first
        ("除了一部以外，二部也要看，上月销量", []),
        ("除了退款，还要看广告花费", []),
        ("除了一部以外，其他部门都看一下", ["除了一部以外"]),
        ("除了一部以外还有哪些部门销量过万", ["除了一部以外"]),
        ("除了一部以外。二部也要看", ["除了一部以外"]),
        # 不管 and 不是 before words that end their clause
        ("上月三部的销量，不管二部", ["不管二部"]),
        ("不管怎样，上月一部的销量", []),
        ("不管怎样看一下一部", []),
        ("上月不管是一部还是二部，销量都给我列出来", []),
        ("上月不管一部还是二部，销量多少", []),
        ("不管二部，销量都列出来", []),
        ("上月九部，不是项目九部，就是九部，的销售额", ["不是项目九部"]),
        ("上月各部门销售额（不是二部）", ["不是二部"]),
        ("上月销量最高的是不是一部", []),
        ("上月一部的销量不是比二部高吗", []),
        ("上月一部的销售额，不是很高吧", []),
        ("上月最高的不是二部吗", []),
        ("上月销量，不是二部的", []),
        ("要不是二部，上月销量早就达标了", []),
        # 把X去掉 before 的 or 后
        ("上月把1部去掉的各部门销售额", ["把1部去掉"]),
        ("上月把三部去掉后各部门的销量", ["把三部去掉后"]),
        ("上月把美国去掉后的各国家销售额", ["把美国去掉后"]),
        # a cue that ends its clause negates the words before it, after any 的 or time word there
        ("上月各部门销售额，三部不要算进去", ["三部不要算进去"]),
        ("上月各部门销量，九部就不看了", ["九部就不看了"]),
        ("上月运费不算", ["运费不算"]),
        ("上月各部门销售额，把二部排除掉", ["把二部排除掉"]),
        ("上月二部销售额，项目九部就算了", ["项目九部就算了"]),
        ("上月一部门销售额（二部门不算）", ["二部门不算"]),
        ("上月一部的销售额，二部的不要", ["二部的不要"]),
        ("上月日本的销量，德国的就算了", ["德国的就算了"]),
        ("上月一部别算进去", ["一部别算进去"]),
        ("上月一部和二部分别算", []),
        ("上月销售额不算退款", ["不算退款"]),
        ("上月二部的不要算退款，销量多少", ["不要算退款"]),  # 退款 negated, 二部 kept
        # 以外, 之外, 除外 and 外的 with no cue before them negate the words before them, after any
        # time word; across blanks where a blank stands before the closing word
        ("上月一部以外的部门销量排名", ["一部以外"]),
        ("近7天，市场部之外各部门的销售额", ["市场部之外"]),
        ("上月部门销售额，市场部除外", ["市场部除外"]),
        ("一部 除外 上月各部门销售额", ["一部 除外"]),
        ("一部 二部 三部 除外 其他部门上月销售额", ["一部 二部 三部 除外"]),
        ("上月一部外的部门销售额", ["一部外"]),
        ("上月二部额外的广告花费", []),
        ("上月二部另外的店铺销量", []),
        ("上月意外的退款", []),
        ("上月国外的销量", []),
        ("上月海外的销量", []),
        ("上月站外的流量", []),
        # no cue
        ("亚马逊SC近7天销售额", []),
        ("", []),
    ],
)
def test_negated_spans(text, stretches):
    spans = time_scope.negated_spans(text)
    assert all(isinstance(s, int) and isinstance(e, int) and 0 <= s < e <= len(text) for s, e in spans)
    assert [text[s:e] for s, e in spans] == stretches


@pytest.mark.parametrize(
    "text, stretches",
    [
        # a cue's stretch inside another's, or reaching into it, is handed out with it once
        ("不要不要VC", ["不要不要VC"]),
        ("除了一部以外各部门", ["除了一部以外"]),
        ("上月各部门，三部不要算进去", ["三部不要算进去"]),
        # stretches that only touch stay apart
        ("除了一部以外除了二部以外", ["除了一部以外", "除了二部以外"]),
    ],
)
def test_overlapping_stretches_are_handed_out_once(text, stretches):
    assert [text[s:e] for s, e in time_scope.negated_spans(text)] == stretches


@pytest.mark.parametrize("piece", ["不要", "不要一部", "除了一部", "排除二部后", "一部以外", "一部 除外 ", "二部不要算进去"])
def test_repeated_cues_hand_out_each_character_once(piece):
    text = (piece * 4000)[:4000]
    spans = time_scope.negated_spans(text)
    assert spans == sorted(spans)
    assert all(end <= start for (_, end), (start, _) in zip(spans, spans[1:]))
    assert sum(end - start for start, end in spans) <= len(text)


@pytest.mark.parametrize(
    "question",
    ["除了一部外上月各部门销售额", "排除二部后各部门上月的销售额", "剔除退款后上月各部门的销售额", "扣掉二部以后上月的总销售额"],
)
def test_a_time_after_a_closed_stretch_is_read(question):
    assert time_scope.parse(question, REFERENCE)["label_zh"] == "上月"


def test_negated_spans_count_code_points():
    text = "𠀀不要VC"  # one code point outside the BMP before the cue
    assert time_scope.negated_spans(text) == [(1, 5)]
