"""Operations and bindings are read from the module when they are used.

The planner calls its own operations directly while they are the module's own
functions, and remembers what one plan has normalized; a host or a test that
replaces an operation or a binding is seen by the next call, and with every
name replaced by a pass-through wrapper (no direct call, no memo across
operations) every plan comes out exactly the same.
"""

import json
import pathlib
import types
from importlib import resources

import pytest

from vexlor.query.services.planner.metadata_adapter import MetadataAdapter

RULES = json.loads(
    resources.files("vexlor.query.services.planner.resources").joinpath("intent_rules.json").read_text("utf-8")
)
SAMPLE_ACCOUNT = pathlib.Path(__file__).parents[2] / "examples" / "sample_account.json"
HOST_NAMES = ("_normalize", "_term_matches", "_validate_rules", "extract_query_semantics", "_profile_card")


def sample_cards(scout):
    account = json.loads(SAMPLE_ACCOUNT.read_text("utf-8"))
    return scout.load_authorized_cards(MetadataAdapter(account))


def synthetic_cards(scout):
    """Three kinds of dataset, four of each, with field terms that repeat across cards."""
    remarks = ("按平台、店铺统计的销售与广告指标，日粒度。", "按店铺统计的销售与订单指标。", "亚马逊SP广告投放指标，周报。")
    metrics = ("销售额", "销量", "毛利", "广告花费", "点击量", "退款金额", "可售库存", "转化率")
    cards = []
    for i in range(12):
        cards.append({
            "dataset_alias": f"custom_synthetic_{i}_set",
            "dataset_name": f"Synthetic {i}" if i % 5 else "Synthetic",
            "dataset_category": "normal" if i % 6 else "query_component",
            "description": f"合成业务数据集{i}号",
            "remarks": remarks[i % 3],
            "metric_terms": [metrics[(i + j) % len(metrics)] for j in range(4)] + [f"m_{i}"],
            "dimension_terms": ["平台", "店铺", "platform_name"] if i % 2 else ["店铺"],
            "select_column_terms": ["platform_name"] if i % 4 == 0 else [],
        })
    cards.append({"dataset_alias": "instant_set", "dataset_name": "instant", "dataset_category": "normal",
                  "description": "即时综合数据集", "remarks": "覆盖销售、订单、广告与库存，可按平台筛选。",
                  "metric_terms": ["销售额", "销量", "广告花费"], "select_column_terms": ["platform_name"]})
    return scout._validate_cards(cards)


QUESTIONS = [
    "",
    "   ",
    "用 sale_trend_set 看上月各店铺的销售额",
    "对比 sale_trend_set 和 order_sale_trend_set",
    "查 custom_unknown_set 的数据",
    "查看物控期初期末库存数据集的月末库存",
    "即时综合数据集的销量",
    "不要用即时综合数据集, 看即时销售趋势数据集",
    "近7天亚马逊SP广告的花费和ACOS",
    "上周各ASIN的会话数和转化率",
    "亚马逊SC 近7天销售额",
    "本月销量",
    "日报销量",
    "各店铺销售额和广告花费",
    "库龄和补货情况",
    "VC售罄率和Net PPM",
    "walmart 的 SB 广告花费",
    "平台权限枚举组件的可选值",
    "custom_synthetic_3_set 的毛利",
    "合成业务数据集7号的毛利",
    "随便看看 listing 趋势",
    ("近30天亚马逊各店铺SP广告的花费、销售额和ACOS，按周看趋势，不含测试店铺。" * 200)[:4096],
]


def plan_all(scout, card_sets):
    results = []
    for cards in card_sets:
        for question in QUESTIONS:
            for recommend in (True, False):
                try:
                    result = scout.plan_query(question, cards, RULES, 2, recommend_default_dataset=recommend)
                except Exception as error:  # an error is a result like any other here
                    result = repr(error)
                # The text keeps the key order, which is part of every result.
                results.append(json.dumps(result, ensure_ascii=False))
    return results


def operation_names(scout):
    return [name for name, value in vars(scout).items()
            if callable(value) and getattr(value, "__module__", None) == scout.__name__]


def test_every_name_replaced_by_a_pass_through_gives_the_same_plans(scout, monkeypatch):
    card_sets = [sample_cards(scout), synthetic_cards(scout)]
    direct = plan_all(scout, card_sets)

    called = set()

    def pass_through(name, fn):
        def call(*args, **kwargs):
            called.add(name)
            return fn(*args, **kwargs)

        return call

    for name in operation_names(scout) + list(HOST_NAMES):
        monkeypatch.setattr(scout, name, pass_through(name, getattr(scout, name)))
    for module, names in [("schema", ("slot_label", "slot_value_label")), ("term_lexicon", ("metric_term_is_covered",))]:
        real = getattr(scout, module)
        stand_in = types.SimpleNamespace(**{n: pass_through(n, getattr(real, n)) for n in names})
        monkeypatch.setattr(scout, module, stand_in)

    assert plan_all(scout, card_sets) == direct
    # Every operation a plan reaches went through its replacement.
    assert called >= set(operation_names(scout)) - {"load_authorized_cards", "_validate_string_list"}
    assert called >= set(HOST_NAMES) | {"slot_label", "slot_value_label", "metric_term_is_covered"}


def road_cards(card):
    return [
        card("a_set", name="A", description="亚马逊销售趋势", metric_terms=["销量"]),
        card("b_set", name="B", description="广告报表", metric_terms=["广告花费"]),
    ]


WIDE = {"slot_label_zh": "数据粒度", "requested_zh": [], "surplus_zh": ["周"]}

# Each replacement, and what the next plan of 「看 a_set 的销量」 shows of it.
REPLACEMENTS = [
    ("_identifier_in_query", lambda query, identifier: False, lambda r: r["intent"] != "direct_dataset"),
    ("_extra_slot_terms", lambda profile, slots, rules: {"grain": WIDE},
     lambda r: r["dataset_candidates"][0]["grain_coverage"] == {"grain": WIDE}),
    ("_result", lambda *args: {"replaced": args[0]}, lambda r: r == {"replaced": "candidate_ready"}),
    ("_normalize", lambda value: "", lambda r: r["intent"] != "direct_dataset"),
    ("EXPLICIT_ALIAS_SCORE", 7, lambda r: r["dataset_candidates"][0]["score"] == 7),
    ("MAX_QUERY_CHARS", 3, lambda r: "query_too_long" in r),
]


@pytest.mark.parametrize("name, replacement, shows", REPLACEMENTS, ids=[row[0] for row in REPLACEMENTS])
def test_a_replacement_is_seen_by_the_next_call(scout, card, monkeypatch, name, replacement, shows):
    cards = road_cards(card)

    def plan():
        try:
            return scout.plan_query("看 a_set 的销量", cards, RULES)
        except Exception as error:
            return repr(error)

    before = plan()
    assert before["planner_status"] == "candidate_ready" and before["intent"] == "direct_dataset"
    with monkeypatch.context() as patched:
        patched.setattr(scout, name, replacement)
        assert shows(plan())
    assert plan() == before


def alias_score(scout, cards):
    return scout.plan_query("看 a_set 的销量", cards, RULES)["dataset_candidates"][0]["score"]


@pytest.mark.parametrize("change", ["setattr", "update", "item"])
def test_every_way_of_changing_the_namespace_is_seen(scout, card, change):
    cards = road_cards(card)
    space = vars(scout)
    names = list(space)
    saved = space["EXPLICIT_ALIAS_SCORE"]
    before = alias_score(scout, cards)
    try:
        if change == "setattr":
            scout.EXPLICIT_ALIAS_SCORE = 7
        elif change == "update":
            space.update(EXPLICIT_ALIAS_SCORE=7)
        else:
            space["EXPLICIT_ALIAS_SCORE"] = 7
        assert alias_score(scout, cards) == 7
        del space["EXPLICIT_ALIAS_SCORE"]
        with pytest.raises(NameError, match="EXPLICIT_ALIAS_SCORE"):
            alias_score(scout, cards)
    finally:
        # Back in its place: the names after it are put back after it.
        after = names[names.index("EXPLICIT_ALIAS_SCORE") + 1 :]
        moved = {name: space.pop(name) for name in after}
        space["EXPLICIT_ALIAS_SCORE"] = saved
        space.update(moved)
    assert list(space) == names
    assert alias_score(scout, cards) == before


def test_a_change_made_by_the_host_during_a_plan_is_seen_by_the_rest_of_it(scout, card, monkeypatch):
    cards = road_cards(card)
    profile_card = scout._profile_card

    def changing_profile_card(validated_card, rules):
        scout.EXPLICIT_ALIAS_SCORE = 9  # before the naming tier reads it
        return profile_card(validated_card, rules)

    monkeypatch.setattr(scout, "EXPLICIT_ALIAS_SCORE", scout.EXPLICIT_ALIAS_SCORE)
    monkeypatch.setattr(scout, "_profile_card", changing_profile_card)
    assert alias_score(scout, cards) == 9
