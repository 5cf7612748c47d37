"""Time windows and negations in Chinese questions.

`parse` turns the time wording of a question (今天, 上周, 近7天, 2026年3月, 3月1日至3月7日, 环比 ...)
into a window of ISO calendar dates, relative to a reference date in China Standard Time; a question
without time wording gets the default window of the last 30 days, marked as such so that the agent
confirms it. `negated_spans` finds the stretches of a text that the user negated (不要VC, 除了SB以外).
"""

from __future__ import annotations

import calendar
import re
import unicodedata
from bisect import bisect_left, bisect_right
from collections.abc import Callable
from datetime import date, datetime, timedelta, timezone
from typing import Any, NamedTuple

TIMEZONE_NAME = "Asia/Shanghai"
# China has kept UTC+8 without daylight saving since 1991; a fixed offset needs no tz database.
_CHINA_TZ = timezone(timedelta(hours=8))
DEFAULT_WINDOW_DAYS = 30

_CN_DIGITS = {"零": 0, "〇": 0, "一": 1, "二": 2, "两": 2, "三": 3, "四": 4, "五": 5, "六": 6, "七": 7, "八": 8, "九": 9}
_NUM = r"(\d{1,3}|[零〇一二两三四五六七八九十百]{1,4})"

_DATE = r"(?:(\d{4})\s*[年/.\-]\s*)?(\d{1,2})\s*[月/.\-]\s*(\d{1,2})\s*[日号]?"
_RANGE_RE = re.compile(_DATE + r"\s*(?:至|到|~|—|-|－)\s*" + _DATE)
_SINGLE_DATE_RE = re.compile(r"(?:(\d{4})\s*年\s*)?(\d{1,2})\s*月\s*(\d{1,2})\s*[日号]|(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})")
_YEAR_MONTH_RE = re.compile(r"(\d{4})\s*年\s*(\d{1,2})\s*月(?!\s*\d)|(?<![\d.\-/])(\d{4})[-/](\d{1,2})(?![\d\-/.])")
_YEAR_RE = re.compile(r"(?<!\d)(\d{4})\s*年(?!\s*\d{1,2}\s*月)")
_MONTH_RE = re.compile(r"(?<![\d个])(\d{1,2}|[一二三四五六七八九十]{1,3})\s*月份?(?!\d)")
_LAST_N_RE = re.compile(r"(?:最近|近|过去|前)\s*" + _NUM + r"\s*(天|日|周|个?星期|个?礼拜|个月|月)")
_UNBOUNDED_RE = re.compile(r"全部时间|所有时间|不限时间|不限日期|历史全部|全量历史|历史以来|有史以来")

# Named relative periods, longest wording first within each row so that 上个月 is read whole.
_NAMED_PERIODS: tuple[tuple[str, str], ...] = (
    ("today", r"今天|今日|当天|当日"),
    ("yesterday", r"昨天|昨日"),
    ("day_before_yesterday", r"前天"),
    ("this_week", r"本周|这周|这一周|本星期|这星期"),
    ("week_before_last", r"上上周|上上个星期|上上星期"),
    ("last_week", r"上一周|上周|上星期|上个星期"),
    ("this_month", r"本月|这个月|当月|这月"),
    ("month_before_last", r"上上个月|上上月"),
    ("last_month", r"上一个月|上个月|上月"),
    ("this_quarter", r"本季度|这季度|当季"),
    ("last_quarter", r"上一季度|上季度|上个季度"),
    ("this_year", r"今年以来|年初至今|今年|本年度|本年"),
    ("last_year", r"去年|上一年|上年度"),
)
_NAMED_RE = [(key, re.compile(pattern)) for key, pattern in _NAMED_PERIODS]
_NAMED_LABELS = {
    "today": "今天",
    "yesterday": "昨天",
    "day_before_yesterday": "前天",
    "this_week": "本周",
    "week_before_last": "上上周",
    "last_week": "上周",
    "this_month": "本月",
    "month_before_last": "上上月",
    "last_month": "上月",
    "this_quarter": "本季度",
    "last_quarter": "上季度",
    "this_year": "今年",
    "last_year": "去年",
}
_MOM_RE = re.compile(r"环比")
_YOY_RE = re.compile(r"同比|去年同期")


def _fold(text: str) -> str:
    # Width and case folding only: offsets of the folded text stay those of the question for the
    # characters that matter here (digits, CJK, punctuation).
    return unicodedata.normalize("NFKC", text).casefold()


# Negated stretches. One table of cues, below: each row is a cue as users write it (a pattern
# whose lookarounds keep out the words the cue is only a part of) and the form that says which
# words it negates, one rule per form.

_CLAUSE_MARKS = r"，,。.;；!！?？：:\n\r\t（）()"
_CLAUSE_MARK = f"[{_CLAUSE_MARKS}]"
# A blank that parts words: never one between two Latin words of letters, which is part of a name
# (Amazon VC, TikTok Shop); one before a code or an identifier (ASIN B0D7654321) parts them.
_BLANK = r"(?:(?<![A-Za-z])\s|\s(?![A-Za-z]+(?![A-Za-z0-9])))"
# Where the words after a cue stop: a clause mark, a blank once the words began, the possessive 的
# (不含退款的销售额 negates 退款 only), or a turn such as 只看 / 但.
_STOP_RE = re.compile(_CLAUSE_MARK + "|" + _BLANK + r"|的|只|仅|但|而是|改为|另外")
# Of those stops, the ones that end a clause.
_CLAUSE_END_RE = re.compile(_CLAUSE_MARK + "|" + _BLANK)
# Where the words before a cue begin: after a clause mark, a blank or 的 ...
_CLAUSE_START_RE = re.compile(_CLAUSE_MARK + "|" + _BLANK + r"|的")
# ... or, where a blank stands right before the cue (一部 二部 除外), after a clause mark or 的.
_PHRASE_START_RE = re.compile(_CLAUSE_MARK + r"|的")
_SENTENCE_END_RE = re.compile(r"[。！？!?；;\n]")
# 外 on its own, never the 外 of a word (额外, 另外, 意外, 国外, 海外, 站外, 以外, 之外, 除外).
_WAI = r"(?<![以之除额另意国海站境此格内])外"
# 外 that closes 除 or 除了: after a name that ends in 国, 海 or 站 too (除美国外), but not in 国外,
# 海外 or 站外 right after the cue (除了国外站点).
_EXCEPT_WAI = r"(?<![以之除额另意境此格内])(?<![除了][国海站])外"
# Words that end a cue's stretch with them: 以外 or 之外 (除了SB以外), and 后, 以后 or 之后 right
# after the words (剔除退款后, 扣掉二部以后), never a 后 of a word (售后, 最后, 后台) nor one
# before a time unit (上月后两周 is a time).
_CLOSE = (
    r"以外|之外|(?:以|之|(?<![售最然前落靠滞延随背今先稍往]))后"
    r"(?![台续面期端天来]|\s*(?:\d+|[零〇一二两三四五六七八九十百半几]+)\s*个?\s*(?:天|日|周|星期|礼拜|月|年|季))"
)
_CLOSE_RE = re.compile(_CLOSE)
# 除 and 除了 are closed by 外 on its own too (除一部外).
_EXCEPT_CLOSE_RE = re.compile(_CLOSE + "|" + _EXCEPT_WAI)
# A word later in the sentence that makes a cue add what it names instead (除了一部以外，二部也要看;
# 不管…都), unless a word for the others comes first (除了一部以外，其他部门都要) or it asks for
# them (除了一部，还有哪些部门): those exclude 一部.
_ADDS_RE = re.compile(r"(?:也|还|都)(?!有?(?:哪|什么|谁))")
_ALL_RE = re.compile(r"都(?!有?(?:哪|什么|谁))")
_OTHERS_RE = re.compile(r"其他|其它|其余|别的|剩下|剩余")
# A choice offered (不管一部还是二部) negates neither side.
_CHOICE_RE = re.compile(r"还是")
# A cue that ends its clause, the words before it (三部不要算进去, 九部就不看了, 运费不算, 二部的不要,
# 一部别算进去).
_TRAILING_CUE = (
    r"的?(?:就|也|都|先)?(?:不要|不用|不算|不计|不看|不管|不考虑|去掉|扣掉|剔除|排除掉|排除|除开|算了"
    r"|(?<![分特区个类级])别(?:算|看|包括|用))"
    r"(?:算进去|算在内|计入|计算|看了|进去|在内|算|看)?(?:了|啦|吧)?"
    r"(?=\s*(?:[，,。.;；!！?？\n）)]|$))"
)


class _Marks:
    """Where the matches of a pattern fall in a text: the next one from a point, the last before it."""

    def __init__(self, text: str, pattern: re.Pattern[str]) -> None:
        self.spans = [match.span() for match in pattern.finditer(text)]
        self.starts = [start for start, _ in self.spans]
        self.ends = [end for _, end in self.spans]

    def next(self, at: int, limit: int) -> tuple[int, int] | None:
        """The first match that starts at or after `at` and before `limit`."""
        index = bisect_left(self.starts, at)
        if index < len(self.starts) and self.starts[index] < limit:
            return self.spans[index]
        return None

    def last_end(self, at: int) -> int:
        """The end of the last match that ends at or before `at`; 0 without one."""
        index = bisect_right(self.ends, at)
        return self.ends[index - 1] if index else 0


class _Reading:
    """One text and the marks the rules look up in it, each found once, so that a question of many
    cues is read in time that grows with its length."""

    def __init__(self, text: str) -> None:
        self.text = text
        self._marks: dict[re.Pattern[str], _Marks] = {}

    def marks(self, pattern: re.Pattern[str]) -> _Marks:
        if pattern not in self._marks:
            self._marks[pattern] = _Marks(self.text, pattern)
        return self._marks[pattern]

    def words_after(self, cue: re.Match[str], skip_blanks: bool) -> tuple[int, tuple[int, int] | None]:
        """Where the words after a cue begin, and the stop that ends them (None at the end of the text)."""
        position = cue.end()
        while skip_blanks and position < len(self.text) and self.text[position].isspace():
            position += 1
        return position, self.marks(_STOP_RE).next(position, len(self.text))

    def words_before(self, end: int, across_blanks: bool = False) -> int:
        """Where the words that end at `end` begin: after the last clause mark or time word before them."""
        starts = self.marks(_PHRASE_START_RE if across_blanks else _CLAUSE_START_RE)
        start = max(starts.last_end(end), self.marks(_TIME_WORD_RE).last_end(end))
        while start < end and self.text[start].isspace():
            start += 1
        return start

    def adds(self, pattern: re.Pattern[str] | None, after: int) -> bool:
        """Whether a word of `pattern` follows `after` in its sentence with no word for the others first."""
        if pattern is None:
            return False
        sentence = self.marks(_SENTENCE_END_RE).next(after, len(self.text))
        found = self.marks(pattern).next(after, sentence[0] if sentence else len(self.text))
        return found is not None and self.marks(_OTHERS_RE).next(after, found[0]) is None


def _before(reading: _Reading, cue: re.Match[str], row: _Cue) -> tuple[int, int] | None:
    """The words after the cue, to the first stop; a closing word after them ends the stretch with it.
    The cue alone where no words follow it; nothing where the cue adds what it names (row.adds)."""
    position, stop = reading.words_after(cue, skip_blanks=True)
    end = stop[0] if stop else len(reading.text)
    close = reading.marks(row.closes).next(position, end) if row.closes else None
    if close is not None:
        end = close[1] if close[0] > position else position
    if end <= position:
        return cue.span()
    return None if reading.adds(row.adds, end) else (cue.start(), end)


def _clause(reading: _Reading, cue: re.Match[str], row: _Cue) -> tuple[int, int] | None:
    """The words right after the cue, only where they end their clause: never words that ask (…吗,
    …呢) or offer a choice (…还是…), nor where the cue adds what it names (row.adds). The cue alone
    where no words follow it."""
    position, stop = reading.words_after(cue, skip_blanks=False)
    end = stop[0] if stop else len(reading.text)
    if end <= position:
        return cue.span()
    if (
        (stop is not None and not _CLAUSE_END_RE.fullmatch(reading.text, *stop))
        or reading.text[end - 1] in "吗呢"
        or reading.marks(_CHOICE_RE).next(position, end) is not None
        or reading.adds(row.adds, end)
    ):
        return None
    return cue.start(), end


def _around(reading: _Reading, cue: re.Match[str], row: _Cue) -> tuple[int, int] | None:
    """The words the cue's pattern holds, cue included (把三部去掉后)."""
    return cue.span()


def _after(reading: _Reading, cue: re.Match[str], row: _Cue) -> tuple[int, int] | None:
    """The words before the cue, back to their clause's start, after any time word there."""
    start = reading.words_before(cue.start())
    return (start, cue.end()) if start < cue.start() else None


def _closing(reading: _Reading, cue: re.Match[str], row: _Cue) -> tuple[int, int] | None:
    """As _after, across blanks where one stands right before the closing word (一部 二部 除外), and
    past a 的 right before it (李娜负责的除外); nothing where a cue leads those words, since the closing
    word closes that cue's stretch."""
    # A 的 right before the closing word ends the words it closes (李娜负责的除外: what 李娜 is
    # responsible for), never their start.
    end = cue.start() - 1 if cue.start() > 0 and reading.text[cue.start() - 1] == "的" else cue.start()
    across = end > 0 and reading.text[end - 1].isspace()
    start = reading.words_before(end, across_blanks=across)
    if start >= end or reading.marks(_LEADING_CUE_RE).next(start, end) is not None:
        return None
    return start, cue.end()


class _Cue(NamedTuple):
    form: Callable[[_Reading, re.Match[str], _Cue], tuple[int, int] | None]  # which words it negates
    pattern: re.Pattern[str]  # how it is written, the words it is only part of kept out
    closes: re.Pattern[str] | None = None  # closing words that end its stretch with them
    adds: re.Pattern[str] | None = None  # a word later in the sentence that makes it add instead


def _cue(
    form: Callable[[_Reading, re.Match[str], _Cue], tuple[int, int] | None],
    pattern: str,
    closes: re.Pattern[str] | None = None,
    adds: re.Pattern[str] | None = None,
) -> _Cue:
    return _Cue(form, re.compile(pattern), closes, adds)


_CUES: tuple[_Cue, ...] = (
    # Before their words: 不要VC, 不含退款的销售额, 剔除SB、SD后的花费, 上月销售额扣掉美国.
    _cue(
        _before,
        r"不要|不需要|不用|不含|不包含|不包括|不算|不计|不看|不加|不带|不考虑|除去|除开|排除|剔除|去掉|去除"
        r"|扣除|扣掉|刨除|(?i:(?<![a-z])(?:excluding|exclude|except|without)(?![a-z]))",
        _CLOSE_RE,
    ),
    # 别 where it begins a word (别算美国的, 别包括澜岸-德国, 别用日元, 别换算成美元); never 分别, 特别, 区别, 个别,
    # 类别, 级别.
    _cue(_before, r"(?<![分特区个类级])别(?:算|包括|看|用|换算成|换成|转成)", _CLOSE_RE),
    # 非 where it begins a word, right before its words (非一部的, 非Temu平台); never 非常, 非标, 非洲,
    # 非要, 非得, 非法, 非但, 莫非, 除非, 并非, 南非, 无非, 是非.
    _cue(_before, r"(?<![莫除并南无是])非(?![常标洲要得法但\s])", _CLOSE_RE),
    # 除了, and 除 where 外 closes it (除一部外; 除以 divides): closed by 外 as well; with 也, 还 or 都
    # later in the sentence they add what they name (除了一部以外，二部也要看).
    _cue(
        _before,
        r"除了|(?<![排剔扣刨去])除(?![了去开外非以])(?=[^以，,。；;\s]{1,12}?(?:以外|之外|" + _EXCEPT_WAI + "))",
        _EXCEPT_CLOSE_RE,
        _ADDS_RE,
    ),
    # 不管 before words that end their clause (不管二部); never 不管是…还是…, 不管怎样, 不管…都.
    _cue(_clause, r"不管(?!是|怎|如何|什么|多少|哪|谁|几|啥|有没有)", adds=_ALL_RE),
    # 不是 right before words that end their clause (九部，不是项目九部，); never 是不是, 要不是 (if
    # not for), 还不是 or 可不是 (as ever), 不是比…, 不是很…, 不是…吗/呢.
    _cue(_clause, r"(?<![是要还可])不是(?![比很])"),
    # Around their words, before 的 or 后: 把1部去掉的, 把三部去掉后.
    _cue(_around, f"把[^{_CLAUSE_MARKS}]{{1,24}}?" + r"(?:去掉|去除|剔除|排除掉|排除|扣掉|扣除)(?:[以之]?后|(?=的))"),
    # After their words, ending the clause: 三部不要算进去, 九部就不看了, 二部的不要, 德国的就算了.
    _cue(_after, _TRAILING_CUE),
    # Closing words with no cue leading the words before them: 一部以外的部门, 市场部除外, 一部 除外,
    # 一部外的部门.
    _cue(_closing, r"以外|之外|除外"),
    _cue(_closing, _WAI + r"(?=的)"),
)
# The cues that lead their words, and the time words, each as one pattern.
_LEADING_CUE_RE = re.compile(
    "|".join(f"(?:{row.pattern.pattern})" for row in _CUES if row.form in (_before, _clause, _around))
)
_TIME_WORD_RE = re.compile("|".join(f"(?:{pattern})" for _, pattern in _NAMED_PERIODS) + "|" + _LAST_N_RE.pattern)


def _once(spans: list[tuple[int, int]]) -> list[tuple[int, int]]:
    """The stretches in order, those that overlap joined, so that each character is handed out once."""
    joined: list[tuple[int, int]] = []
    for start, end in sorted(spans):
        if joined and start < joined[-1][1]:
            joined[-1] = (joined[-1][0], max(end, joined[-1][1]))
        else:
            joined.append((start, end))
    return joined


def negated_spans(text: str) -> list[tuple[int, int]]:
    """(start, end) code-point offsets into `text` of each negated stretch, cue included, in order.

    Each cue of the table negates the words its form says: the words after it to the first stop
    (a clause mark, a blank after the words, 的, a turn such as 只看) or to a closing word after
    them (以外, 后), the words after it that end their clause, the words around it, or the words
    before it back to their clause's start. Stretches that overlap come back joined: no character
    is handed out twice.
    """
    if not isinstance(text, str):
        raise TypeError(f"Argument 'text' has incorrect type (expected str, got {type(text).__name__})")
    reading = _Reading(text)
    spans = []
    for row in _CUES:
        for cue in row.pattern.finditer(text):
            span = row.form(reading, cue, row)
            if span is not None:
                spans.append(span)
    return _once(spans)


def _inside(span: tuple[int, int], negated: list[tuple[int, int]]) -> bool:
    return any(start <= span[0] and span[1] <= end for start, end in negated)


def _first(pattern: re.Pattern[str], text: str, negated: list[tuple[int, int]]) -> re.Match[str] | None:
    for match in pattern.finditer(text):
        if not _inside(match.span(), negated):
            return match
    return None


def _number(token: str) -> int:
    if token.isdigit():
        return int(token)
    if "百" in token:
        head, _, tail = token.partition("百")
        return (_CN_DIGITS.get(head, 1) if head else 1) * 100 + (_number(tail) if tail else 0)
    if "十" in token:
        head, _, tail = token.partition("十")
        return (_CN_DIGITS.get(head, 1) if head else 1) * 10 + (_CN_DIGITS.get(tail, 0) if tail else 0)
    return _CN_DIGITS.get(token, 0)


def _shift_months(day: date, months: int) -> date:
    index = day.year * 12 + day.month - 1 + months
    year, month = divmod(index, 12)
    month += 1
    return date(year, month, min(day.day, calendar.monthrange(year, month)[1]))


def _month_bounds(year: int, month: int) -> tuple[date, date]:
    return date(year, month, 1), date(year, month, calendar.monthrange(year, month)[1])


def _quarter_start(day: date) -> date:
    return date(day.year, 3 * ((day.month - 1) // 3) + 1, 1)


def _named_window(key: str, ref: date) -> tuple[date, date]:
    monday = ref - timedelta(days=ref.weekday())
    if key == "today":
        return ref, ref
    if key == "yesterday":
        return ref - timedelta(days=1), ref - timedelta(days=1)
    if key == "day_before_yesterday":
        return ref - timedelta(days=2), ref - timedelta(days=2)
    if key == "this_week":
        return monday, ref
    if key == "last_week":
        return monday - timedelta(days=7), monday - timedelta(days=1)
    if key == "week_before_last":
        return monday - timedelta(days=14), monday - timedelta(days=8)
    if key == "this_month":
        return ref.replace(day=1), ref
    if key in ("last_month", "month_before_last"):
        previous = _shift_months(ref.replace(day=1), -1 if key == "last_month" else -2)
        return _month_bounds(previous.year, previous.month)
    if key == "this_quarter":
        return _quarter_start(ref), ref
    if key == "last_quarter":
        start = _shift_months(_quarter_start(ref), -3)
        return start, _shift_months(start, 3) - timedelta(days=1)
    if key == "this_year":
        return date(ref.year, 1, 1), ref
    return date(ref.year - 1, 1, 1), date(ref.year - 1, 12, 31)


def _iso(day: date) -> str:
    return day.isoformat()


def _cn_date(day: date) -> str:
    return f"{day.year}年{day.month}月{day.day}日"


def _comparison(kind: str, start: date, end: date, window: str) -> dict[str, Any]:
    if kind == "year_over_year":
        return {
            "type": "year_over_year",
            "start": _iso(_shift_months(start, -12)),
            "end": _iso(_shift_months(end, -12)),
            "label_zh": "去年同期",
        }
    if window == "month":
        # A month-aligned window compares with the same stretch of the month before.
        c_start = _shift_months(start, -1)
        c_end = min(_shift_months(end, -1), _month_bounds(c_start.year, c_start.month)[1])
        if end == _month_bounds(end.year, end.month)[1]:
            c_end = _month_bounds(c_start.year, c_start.month)[1]
    else:
        length = (end - start).days + 1
        c_end = start - timedelta(days=1)
        c_start = c_end - timedelta(days=length - 1)
    return {"type": "period_over_period", "start": _iso(c_start), "end": _iso(c_end), "label_zh": "上一周期"}


def _reference(reference_date: date | datetime | str | None) -> date:
    if reference_date is None:
        return datetime.now(_CHINA_TZ).date()
    if isinstance(reference_date, datetime):
        return reference_date.date()
    if isinstance(reference_date, date):
        return reference_date
    if isinstance(reference_date, str):
        return date.fromisoformat(reference_date)
    raise TypeError(
        "Argument 'reference_date' has incorrect type "
        f"(expected date, str or None, got {type(reference_date).__name__})"
    )


def _valid_date(year: int, month: int, day: int) -> date | None:
    try:
        return date(year, month, day)
    except ValueError:
        return None


def _without_year(start: date, end: date, ref: date) -> tuple[date, date, str]:
    """A date written without its year means the latest such date not after the reference day."""
    if start <= ref:
        return start, end, "reference_year"
    return _shift_months(start, -12), _shift_months(end, -12), "previous_year"


def _resolve(text: str, ref: date, negated: list[tuple[int, int]]) -> dict[str, Any] | None:
    """The first time wording found, by priority: explicit ranges and dates, then named periods."""
    match = _first(_RANGE_RE, text, negated)
    if match:
        y1, m1, d1, y2, m2, d2 = match.groups()
        start = _valid_date(int(y1) if y1 else ref.year, int(m1), int(d1))
        end = _valid_date(int(y2) if y2 else (start.year if start and y1 else ref.year), int(m2), int(d2))
        if start and end:
            if end < start and not y2:
                end = _valid_date(end.year + 1, end.month, end.day) or end
            if start <= end:
                year_source = "explicit"
                if not y1:
                    start, end, year_source = _without_year(start, end, ref)
                return {
                    "start": start, "end": end, "label": f"{_cn_date(start)}至{_cn_date(end)}",
                    "source": "explicit_range", "year_source": year_source, "window": "range",
                }
    match = _first(_SINGLE_DATE_RE, text, negated)
    if match:
        y, m, d, iy, im, idd = match.groups()
        year = int(iy or y) if (iy or y) else ref.year
        day = _valid_date(year, int(im or m), int(idd or d))
        if day:
            year_source = "explicit"
            if not (iy or y):
                day, _, year_source = _without_year(day, day, ref)
            return {
                "start": day, "end": day, "label": _cn_date(day), "source": "explicit_date",
                "year_source": year_source, "window": "day",
            }
    match = _first(_YEAR_MONTH_RE, text, negated)
    if match:
        year, month = int(match.group(1) or match.group(3)), int(match.group(2) or match.group(4))
        if 1 <= month <= 12:
            start, end = _month_bounds(year, month)
            return {
                "start": start, "end": end, "label": f"{year}年{month}月", "source": "explicit_month",
                "year_source": "explicit", "window": "month",
            }
    match = _first(_LAST_N_RE, text, negated)
    if match:
        count, unit = _number(match.group(1)), match.group(2)
        if count > 0:
            if unit in ("天", "日"):
                start = ref - timedelta(days=count - 1)
                label = f"近{count}天"
            elif unit.endswith("月"):
                start = _shift_months(ref, -count) + timedelta(days=1)
                label = f"近{count}个月"
            else:
                start = ref - timedelta(days=7 * count - 1)
                label = f"近{count}周"
            return {
                "start": start, "end": ref, "label": label, "source": "relative_period",
                "year_source": "reference_year", "window": "rolling",
            }
    best: tuple[int, str] | None = None
    for key, pattern in _NAMED_RE:
        found = _first(pattern, text, negated)
        if found and (best is None or found.start() < best[0]):
            best = (found.start(), key)
    if best:
        key = best[1]
        start, end = _named_window(key, ref)
        window = "month" if key in ("this_month", "last_month", "month_before_last") else "named"
        return {
            "start": start, "end": end, "label": _NAMED_LABELS[key], "source": "relative_period",
            "year_source": "reference_year", "window": window,
        }
    match = _first(_YEAR_RE, text, negated)
    if match:
        year = int(match.group(1))
        return {
            "start": date(year, 1, 1), "end": date(year, 12, 31), "label": f"{year}年",
            "source": "explicit_year", "year_source": "explicit", "window": "year",
        }
    match = _first(_MONTH_RE, text, negated)
    if match:
        month = _number(match.group(1))
        if 1 <= month <= 12:
            start, end = _month_bounds(ref.year, month)
            start, end, year_source = _without_year(start, end, ref)
            return {
                "start": start, "end": end, "label": f"{start.year}年{month}月", "source": "explicit_month",
                "year_source": year_source, "window": "month",
            }
    return None


def parse(query: str, reference_date: date | datetime | str | None = None) -> dict[str, Any]:
    """The time window of a question.

    `reference_date` is the day the question is asked (today in China Standard Time when None).
    Keys: start, end (ISO dates, or None when unbounded), unbounded, is_default, matched,
    comparison (None or type/start/end/label_zh), label_zh, timezone, reference_date,
    reference_year, resolution_source, year_source. Time wording inside a negated stretch
    (不要上周的) is ignored.
    """
    if not isinstance(query, str):
        raise TypeError(f"Argument 'query' has incorrect type (expected str, got {type(query).__name__})")
    ref = _reference(reference_date)
    text = _fold(query)
    negated = negated_spans(text)
    scope: dict[str, Any] = {
        "start": None,
        "end": None,
        "unbounded": False,
        "is_default": False,
        "matched": False,
        "comparison": None,
        "label_zh": "",
        "timezone": TIMEZONE_NAME,
        "reference_date": _iso(ref),
        "reference_year": ref.year,
        "resolution_source": "default",
        "year_source": "reference_year",
    }
    if _UNBOUNDED_RE.search(text):
        scope.update(unbounded=True, matched=True, label_zh="全部时间", resolution_source="unbounded")
        return scope
    found = _resolve(text, ref, negated)
    if found is None:
        start, end = ref - timedelta(days=DEFAULT_WINDOW_DAYS - 1), ref
        found = {
            "start": start, "end": end, "label": f"默认近{DEFAULT_WINDOW_DAYS}天", "source": "default",
            "year_source": "reference_year", "window": "rolling",
        }
        scope["is_default"] = True
    else:
        scope["matched"] = True
    scope.update(
        start=_iso(found["start"]),
        end=_iso(found["end"]),
        label_zh=found["label"],
        resolution_source=found["source"],
        year_source=found["year_source"],
    )
    if _first(_YOY_RE, text, negated):
        scope["comparison"] = _comparison("year_over_year", found["start"], found["end"], found["window"])
    elif _first(_MOM_RE, text, negated):
        scope["comparison"] = _comparison("period_over_period", found["start"], found["end"], found["window"])
    return scope
