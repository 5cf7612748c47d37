"""The planner's promise, held over generated everyday questions on the sample and the wider account: every held
value a question writes outside a negation is pinned, excluded or named; no value is pinned that the question does
not write; no value the question excludes or takes back is queried; a Top N written is the row limit or is told.

Questions are put together from the accounts' values in the forms users write them (bare, with their label word,
in lists, after 除了, 不含, …除外, corrected with 不对, followed up with 呢), with fillers and rank words. A case
Hypothesis finds becomes a row of the question table."""

import functools
import json
from pathlib import Path
from typing import NamedTuple

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from question_accounts import WIDER_VALUES, build_accounts, plan, said

SAMPLE_ACCOUNT = Path(__file__).resolve().parents[2] / "examples" / "sample_account.json"
PLATFORMS = ["Walmart", "Temu", "TikTok Shop"]


class Mention(NamedTuple):
    field: str
    value: str  # the held value
    written: str  # how the question writes it


# The forms a value is written in, per field: the value alone, or with the word users put beside it.
FORMS = {
    "dept_name": ["{v}"],
    "country_name": ["{v}", "{v}站"],
    "channel_name": ["{v}", "{v}渠道"],
    "platform_name": ["{v}", "{v}平台"],
    "brand_name": ["{v}品牌", "品牌{v}"],
    "team_username": ["{v}", "销售{v}"],
    "store_name": ["{v}店铺", "店铺{v}"],
}
SAMPLE_VALUES = {
    "dept_name": ["一部", "二部", "三部", "九部"],
    "country_name": ["美国", "英国", "德国", "日本"],
    "channel_name": ["栖禾-美国", "澜岸-德国"],
    "platform_name": PLATFORMS,
    "store_name": ["栖禾-英国", "澜岸-美国"],
}
WIDER_ONLY = {
    "dept_name": ["一部", "二部", "三部", "九部", "十一部", "运营一部", "市场部"],
    "country_name": ["美国", "英国", "德国", "日本"],
    "channel_name": ["栖禾-英国", "澜岸-美国", "鲸选-日本"],
    "platform_name": PLATFORMS,
    "brand_name": ["栖禾", "澜岸", "NovaHome"],
    "team_username": WIDER_VALUES["team_username"],
    "store_name": ["栖禾-英国", "澜岸-美国"],
}
# Names of a field the accounts do not hold.
UNHELD = {"platform_name": ["Shopee", "Lazada"], "country_name": ["墨西哥", "法国"], "dept_name": ["八部", "人事部"]}
# Longer names that end in a held value, and the held value inside them.
LONGER = [("运营二部", "二部"), ("销售三部", "三部"), ("华东一部", "一部"), ("项目二部", "二部"), ("张伟伟", "张伟")]
# Words that hold a value's characters and name none.
NOT_VALUES = [("第二部分", "二部"), ("统一部门", "一部"), ("周三部门", "三部"), ("三部曲", "三部"), ("大部分店铺", "")]
ACCOUNT_VALUES = {"sample": SAMPLE_VALUES, "wider": WIDER_ONLY}
TIMES = ["上月", "上个月", "上周", "本月", "近7天", "这个月"]
METRICS = ["销售额", "销量", "毛利", "订单数"]
OPENINGS = ["", "帮我看下", "麻烦查一下", "请问", "我想看"]
CLOSINGS = ["", "，谢谢", "是多少", "怎么样"]


@st.composite
def mentions(draw, account, field=None, count=1):
    values = ACCOUNT_VALUES[account]
    field = field or draw(st.sampled_from(sorted(values)))
    chosen = draw(st.lists(st.sampled_from(values[field]), min_size=count, max_size=count, unique=True))
    return [Mention(field, value, draw(st.sampled_from(FORMS[field])).format(v=value)) for value in chosen]


class Case(NamedTuple):
    account: str
    question: str
    kept: list  # mentions that must be pinned, excluded or named
    dropped: list  # mentions excluded or taken back: never pinned
    limit: int | None = None
    rank: str = ""  # the words that ask for the top rows
    named: list = []  # names the account does not hold: asked about or told
    never: list = []  # values written only inside other words: never pinned


@st.composite
def everyday(draw):
    account = draw(st.sampled_from(["sample", "wider"]))
    time, metric = draw(st.sampled_from(TIMES)), draw(st.sampled_from(METRICS))
    opening, closing = draw(st.sampled_from(OPENINGS)), draw(st.sampled_from(CLOSINGS))
    shape = draw(st.sampled_from(["one", "list", "exclude", "except", "also", "correct", "follow", "unheld", "longer",
                                  "no value"]))
    if shape == "unheld":
        field = draw(st.sampled_from(sorted(UNHELD)))
        (a,) = draw(mentions(account, field))
        other = Mention(field, "", draw(st.sampled_from(UNHELD[field])))
        first, second = draw(st.permutations([a, other]))
        return Case(account, f"{time}{first.written}和{second.written}的{metric}", [a], [], named=[other.written])
    if shape == "longer":
        # The sample account enumerates no sales people: a name no field lists is a documented limit there.
        name, inner = draw(st.sampled_from([pair for pair in LONGER if account == "wider" or pair[1] != "张伟"]))
        return Case(account, f"{opening}{time}{name}的{metric}", [], [], named=[name], never=[inner])
    if shape == "no value":
        words, inner = draw(st.sampled_from(NOT_VALUES))
        return Case(account, f"{time}{words}的{metric}", [], [], never=[inner])
    if shape == "one":
        (a,) = draw(mentions(account))
        return Case(account, f"{opening}{time}{a.written}的{metric}{closing}", [a], [])
    a, b = draw(mentions(account, count=2))
    if shape == "list":
        joiner = draw(st.sampled_from(["和", "、", "跟"]))
        return Case(account, f"{opening}{time}{a.written}{joiner}{b.written}的{metric}{closing}", [a, b], [])
    if shape == "exclude":
        cue = draw(st.sampled_from(["不含{x}", "{x}除外", "不要{x}", "剔除{x}"]))
        return Case(account, f"{opening}{time}{b.written}的{metric}，{cue.format(x=a.written)}", [b], [a])
    if shape == "except":
        return Case(account, f"{time}除了{a.written}，其他的{metric}", [], [a])
    if shape == "also":
        return Case(account, f"{time}除了{a.written}，{b.written}的{metric}也看一下", [a, b], [])
    if shape == "correct":
        cue = draw(st.sampled_from(["，不对，", "，哦不，", "，我是说"]))
        return Case(account, f"{opening}{time}{a.written}{cue}{b.written}的{metric}", [b], [a])
    return Case(account, f"{time}{a.written}的{metric}，{b.written}呢", [a, b], [])


@st.composite
def ranked(draw):
    account = draw(st.sampled_from(["sample", "wider"]))
    time, metric = draw(st.sampled_from(TIMES)), draw(st.sampled_from(METRICS))
    label = draw(st.sampled_from(["店铺", "国家", "部门"]))
    count = draw(st.integers(min_value=2, max_value=20))
    written = draw(st.sampled_from([str(count), "十", "三", "五"]))
    value = {"十": 10, "三": 3, "五": 5}.get(written, count)
    rank = draw(st.sampled_from(["前{n}", "top{n}", "TOP {n}", "最高的{n}个"])).format(n=written)
    form = draw(st.sampled_from(["{t}各{l}{m}{r}", "{t}{m}{r}的{l}"]))
    return Case(account, form.format(t=time, l=label, m=metric, r=rank), [], [], value, rank)


@functools.cache
def accounts():
    return build_accounts(json.loads(SAMPLE_ACCOUNT.read_text(encoding="utf-8")))


def pinned(contract):
    template = contract["execution_ref"].get("query_template") or {}
    pins = {}
    for item in template.get("filters", []):
        values = item["value"] if isinstance(item["value"], list) else [item["value"]]
        pins.setdefault(item["field"], set()).update(str(v) for v in values)
    return pins


# A platform pinned or disclosed through the platform scope rather than a component filter.
PLATFORM_FIELDS = ("platform_name",)


def check_promise(contract, case):
    pins, text = pinned(contract), said(contract)
    # A plan that asks runs nothing: it must name what it asks about, and may leave the rest for the answer.
    asks = contract["execution_ref"].get("query_template") is None
    for mention in [] if asks else case.kept:
        held = mention.value in pins.get(mention.field, set())
        assert held or mention.value in text, f"{mention.written} neither pinned nor named"
    # A value written with its field's label is pinned on that field, if anywhere.
    for mention in case.kept:
        if mention.written != mention.value:
            elsewhere = [f for f, values in pins.items() if mention.value in values and f != mention.field]
            assert not elsewhere, f"{mention.written} pinned on {elsewhere}"
    for mention in case.dropped:
        assert mention.value not in pins.get(mention.field, set()), f"{mention.written} taken back but pinned"
    for name in case.named:
        assert name in text, f"{name} unheld and never named"
    allowed = {m.value for m in case.kept + case.dropped}
    for field, values in pins.items():
        if field.endswith("date"):
            continue
        for value in values:
            assert value in allowed or value in case.named, f"{field}={value} pinned, never written"


SETTINGS = settings(max_examples=400, deadline=None, derandomize=True, database=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])


@SETTINGS
@given(case=everyday())
def test_named_values_are_kept_and_excluded_ones_never_queried(bp, case):
    check_promise(plan(bp, accounts()[case.account], case.question), case)


@SETTINGS
@given(case=ranked())
def test_a_written_top_n_is_the_limit_or_told(bp, case):
    contract = plan(bp, accounts()[case.account], case.question)
    template = contract["execution_ref"].get("query_template")
    if template is None:
        return
    assert template.get("limit") == case.limit or case.rank in said(contract), f"{case.rank} neither applied nor told"
