import random

import pytest


@pytest.fixture
def specs(bp, monkeypatch):
    # A component entry whose label words are empty, beside the department
    # entry, which has none at all.
    table = (
        {"field_name": "dept_name", "label_zh": "部门", "reverse_lookup": True},
        {"field_name": "warehouse_code", "label_zh": "仓", "label_terms": (), "reverse_lookup": False},
    )
    monkeypatch.setattr(bp, "_ENUM_COMPONENT_SPECS", table)


def dims(*pairs):
    return [{"verbose_name": label, "field_name": name} for label, name in pairs]


@pytest.mark.parametrize(
    "question, authorized, metric_terms, expected",
    [
        ("各仓库库存量 昨天", dims(("渠道SKU", "sell_sku"), ("部门", "dept"), ("渠道", "ch")), [], ["仓库"]),
        ("各部门销售额", dims(("部门", "dept")), [], []),
        ("每个月的销售额", [], [], []),
        ("各季度销量", [], [], []),
        # one character stands for the one label it begins, for none where it begins none
        ("各国销售额", dims(("国家", "country")), [], []),
        ("各国销售额", dims(("国家", "country"), ("国别", "nation")), [], ["国"]),
        ("各位看一下各店铺的销售额", dims(("店铺", "store")), [], []),
        ("各仓库、各门店", [], [], ["仓库", "门店"]),
        ("各仓库和各门店", [], [], ["仓库"]),  # the first match takes the whole run
        ("各仓库和各门店 每个仓库", [], [], ["仓库"]),  # reported once
        ("各店铺GMV", [], ["GMV"], ["店铺"]),  # cut by the metric word alone
        ("各店铺GMV", [], [], ["店铺gmv"]),
        ("gmv各店铺", [], ["gmv", None, 3, ""], ["店铺"]),
        ("各GMV店铺", [], ["gmv"], ["gmv店铺"]),  # the first character is never cut away
        ("各个品牌 各大平台 每一个站点", [], [], ["品牌", "平台", "站点"]),
        ("每天销量 每月订单", [], [], []),  # 每 alone starts no group term
        ("按店铺看销量", [], [], []),
        ("各渠道各部门销量", dims(("部门", "dept")), [], []),
        ("各渠道各部门销量", [], [], ["渠道各部门"]),
        ("各店铺的销量", dims(("店铺名称", "shop")), [], []),  # the term occurs in a known label
        ("各大店铺分组", dims(("店铺", "shop")), [], []),  # a known label occurs in the term
        ("各Ｓｈｏｐ", [], [], ["shop"]),  # matched on the normal form
        # 各 that asks about each of what is named before it
        ("一部和二部各多少销量", [], [], []),
        ("栖禾-美国和栖禾-英国各卖了多少", [], [], []),
        ("销售额和毛利各是多少", [], [], []),
        ("各卖家的销量", [], [], ["卖家"]),
        # a label word of a field the dataset lacks, where the question ranks or groups by it
        ("销售额前三的品牌", dims(("店铺", "shop")), ["销售额"], ["品牌"]),
        ("品牌维度的销量", [], [], ["品牌"]),
        ("按品牌看销量", [], [], ["品牌"]),
        ("销量最高的品牌是哪个", [], [], ["品牌"]),
        ("销售额前三的品牌", dims(("品牌", "brand_name")), [], []),
        ("品牌是栖禾的销量排名", [], [], []),  # labels a value
        ("品牌的销量", [], [], []),  # neither ranked nor grouped
        ("销售额排名", [], ["销售额"], []),  # inside a metric word
        ("各品牌销售额前三", [], ["销售额"], ["品牌"]),  # reported once
        # a metric word of the lexicon ends the term, named or not
        ("上月各国单量", dims(("国家", "country")), [], []),
        ("各仓库单量", [], [], ["仓库"]),
        ("各仓库件数", [], [], ["仓库"]),
        # a word for the sales people names them where the dataset has them
        ("各业务员销售额", dims(("销售", "team_username")), [], []),
        ("每个销售人员的销量", dims(("销售", "team_username")), [], []),
        ("各业务员销售额", dims(("店铺", "store")), [], ["业务员"]),
    ],
)
def test_unmatched_group_terms(bp, question, authorized, metric_terms, expected):
    assert bp._unmatched_group_dimension_terms(question, authorized, metric_terms) == expected


@pytest.mark.parametrize(
    "question, authorized, expected",
    [
        # a component field the dataset has is known by its label words too
        ("各渠道销量", dims(("店铺", "channel_name")), []),
        ("各channel销量", dims(("店铺", "channel_name")), []),
        ("各渠道销量", dims(("店铺", "shop")), ["渠道"]),
        ("各站点销量", dims(("国家", "country_name")), []),
        ("各站点销量", dims(("国家", "country")), ["站点"]),
        # the department entry adds only its own label
        ("各部门销量", dims(("组织", "dept_name")), []),
        ("各事业部销量", dims(("组织", "dept_name")), ["事业部"]),
    ],
)
def test_component_labels_count_as_known_terms(bp, question, authorized, expected):
    assert bp._unmatched_group_dimension_terms(question, authorized, []) == expected


def test_an_entry_with_empty_label_words_still_adds_its_label(bp, specs):
    authorized = dims(("组织", "dept_name"), ("存放点", "warehouse_code"))
    # 仓 is one character: known, yet it can never match
    assert bp._unmatched_group_dimension_terms("各部门 各仓库", authorized, []) == ["仓库"]


def test_non_records_among_dimensions_are_ignored(bp):
    authorized = ["部门", None, {"verbose_name": "部门"}]
    assert bp._unmatched_group_dimension_terms("各部门 各渠道", authorized, []) == ["渠道"]


def test_non_iterable_arguments_fail(bp):
    with pytest.raises(TypeError):
        bp._unmatched_group_dimension_terms("各部门", None, [])
    with pytest.raises(TypeError):
        bp._unmatched_group_dimension_terms("各部门", [], 3)


@pytest.mark.parametrize("stop", ["的", "每", "按", "和", "与", "及", "近", "本", "上", "昨", "今", "前", "去年", "最近", "下",
                                  "库存", "销售", "销量", "订单", "广告", "流量", "转化", "退款", "退货", "利润",
                                  "毛利", "成本", "费用", "收入", "支出", "点击", "曝光", "访问", "评分", "评论"])
def test_the_published_stop_pattern_agrees_with_the_reading(bp, stop):
    # The pattern stays published; the reading ends a group term at the same words.
    assert bp._GROUP_TERM_STOP_RE.search("仓库" + stop, 1).start() == 2
    assert bp._GROUP_DIMENSION_RE.match("各仓库" + stop).group("term").startswith("仓库")
    assert bp._unmatched_group_dimension_terms("各仓库" + stop + "看", [], []) == ["仓库"]


def reference(bp, question, authorized, metric_terms):
    # The rule as stated: every group term against every known term.
    normalized = bp._normalize(question)
    labels = [bp._normalize(d.get("verbose_name")) for d in authorized if isinstance(d, dict)]
    labels = [label for label in labels if label]
    names = {str(d.get("field_name") or "") for d in authorized if isinstance(d, dict)}
    aliases = []
    for spec in bp._ENUM_COMPONENT_SPECS:
        if spec["field_name"] in names:
            aliases += [bp._normalize(t) for t in spec.get("label_terms") or ()] + [bp._normalize(spec["label_zh"])]
    cuts = [c for c in (bp._normalize(t) for t in metric_terms) if c]
    unmatched, spans = [], []
    for match in bp._GROUP_DIMENSION_RE.finditer(normalized):
        term = match.group("term")
        cut = len(term)
        stop = bp._GROUP_TERM_STOP_RE.search(term, 1)
        if stop:
            cut = min(cut, stop.start())
        for c in cuts:
            at = term.find(c, 1)
            if at >= 0:
                cut = min(cut, at)
        term = term[:cut]
        if not term or term in bp._TIME_GRAIN_GROUP_TERMS:
            continue
        # One character stands for the label it begins where it begins exactly one, for none where it begins none.
        begun = {label for label in labels if len(label) > 1 and label[0] == term} if len(term) == 1 else set()
        if len(term) == 1 and not begun:
            continue
        spans.append((match.start("term"), match.start("term") + len(term)))
        if len(begun) != 1 and not knows(term, labels + aliases) and term not in unmatched:
            unmatched.append(term)
    # A label word of a component field the dataset lacks, where the question ranks or groups by it, outside the
    # group terms read and every longer label, label word or metric word.
    ranked = any(p.search(normalized) for p in (bp._DESC_RE, bp._ASC_RE, bp._LIMIT_RE))
    words = [(bp._normalize(w), spec["field_name"] in names) for spec in bp._ENUM_COMPONENT_SPECS
             for w in (*(spec.get("label_terms") or ()), spec["label_zh"])]
    longer = labels + aliases + cuts + [w for w, _ in words]
    for word, held in words:
        if held or len(word) < 2 or word in unmatched or knows(word, labels + aliases):
            continue
        for s in (i for i in range(len(normalized)) if normalized.startswith(word, i)):
            e = s + len(word)
            inside = any(a <= s and e <= b for a, b in spans) or any(
                len(w) > len(word) and any(normalized.startswith(w, l) and e <= l + len(w) for l in range(s + 1))
                for w in longer)
            grouped = ranked or normalized[:s].endswith(("按", "各", "每", "每个", "哪", "哪个", "哪些", "分")) or normalized.startswith(
                ("维度", "分组", "汇总", "排行", "排名"), e)
            if not inside and grouped and not normalized[e:].lstrip().startswith(("为", "是", "=", "＝", "：", ":", "等于")):
                unmatched.append(word)
                break
    return unmatched


def knows(term, known_terms):
    return any((len(k) > 1 and k in term) or (len(term) > 1 and term in k) for k in known_terms)


@pytest.mark.parametrize("seed", range(3))
def test_long_question_with_many_group_terms(bp, seed):
    rng = random.Random(seed)
    nouns = "仓库门店店铺渠道部门国家品牌区域类目型号SKU"
    prefixes = ["各", "各个", "每个", "各大", "每一个", "按"]
    question = ""
    while len(question) < 4096:
        question += rng.choice(prefixes) + "".join(rng.choice(nouns) for _ in range(rng.randint(1, 14)))
        question += rng.choice(["", "的销量", "，", " ", "GMV", "和"])
    question = question[:4096]
    words = ["仓库", "门店", "店铺", "渠道", "部门", "国家", "品牌", "区域", "类目", "型号", "店", "库门", "SKU类目"]
    authorized = [{"verbose_name": w, "field_name": f"f{i}"} for i, w in enumerate(rng.sample(words, 7))]
    authorized.append({"verbose_name": "店铺", "field_name": "channel_name"})
    metric_terms = ["GMV", "销量", "牌区"]

    result = bp._unmatched_group_dimension_terms(question, authorized, metric_terms)
    assert result == reference(bp, question, authorized, metric_terms)
    assert len(result) > 10
