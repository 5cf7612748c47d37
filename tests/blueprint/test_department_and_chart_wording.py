"""The chart action and the requested department are read from the question's token stream and the lexicon.
The published department patterns and the stopword table stay for callers: they agree with the stream on the
examples the module documents, and no decision reads them."""

import re

import pytest

# (question, chart action): each action's words, the order they are tried in, and the forms the lexicon reads.
CHART_ACTIONS = [
    *[(word, "document") for word in ("chart-doc", "API文档", "调用文档", "查询文档")],
    *[(word, "dry_run") for word in ("dry-run", "DRY RUN", "生成SQL", "只生成sql", "仅生成sql")],
    *[(word, "structure") for word in ("查询结构", "获取结构", "只看结构", "仅看结构", "不执行")],
    *[(word, "run") for word in ("数据", "结果", "执行", "分析", "导出", "落盘", "保存")],
    # the first action in that order wins, wherever its words stand
    ("执行并导出结果，再给我调用文档", "document"),
    ("导出数据，不执行，只生成SQL", "dry_run"),
    ("看数据，但不执行", "structure"),
    # compatibility forms and capitals are read as the plain words
    ("生成ＳＱＬ", "dry_run"),
    ("调用\u2f42档", "document"),
    ("dry\u00a0run", "dry_run"),
    # Keep: words that only look like an action
    ("dryrun", "structure"),
    ("生成 SQL", "structure"),
    ("执 行", "structure"),
    ("图表 abc123", "structure"),
]


@pytest.mark.parametrize("question, action", CHART_ACTIONS)
def test_chart_action_words(bp, question, action):
    assert bp._chart_action(question) == action


# The documented examples of the label pattern, with what the question names (no numbered department in them).
LABELLED = [
    ("部门为华东事业部的销售额", "华东事业部"),
    ("部门=Sales-A，看销售额", "Sales-A"),
    ("部门 ： 华南", "华南"),
    ("部门是全部", "全部"),
    ("部门：研发中心", "研发"),
    ("部门＝市场部/北美", "市场部"),
    ("部门等于运营中心", "运营"),
    ("部门为" + " " * 4000 + "华东", "华东"),
]


@pytest.mark.parametrize("question, value", LABELLED)
def test_label_pattern_agrees_with_the_stream(bp, question, value):
    assert bp._DEPARTMENT_LABEL_RE.search(question)[1] == value
    assert bp._extract_requested_department_value(question) == value


# Where the label pattern finds no value, or one that asks, the rules read on alike.
@pytest.mark.parametrize("question, found, value", [
    ("部门是哪些，看市场部", "哪些", "市场部"),
    ("部门是！市场部", None, "市场部"),
    ("部门为" + "华" * 31, None, ""),
    ("部门 是 什么部门是市场部", "什么部门是市场部", "市场部"),
    ("部门是什么，部门为法务", "什么", "法务"),
])
def test_label_that_names_nothing_reads_on(bp, question, found, value):
    match = bp._DEPARTMENT_LABEL_RE.search(question)
    assert (match and match[1]) == found
    assert bp._extract_requested_department_value(question) == value


# Questions that group by department or refuse a department filter, with the published pattern that documents
# each; a department named by the analysis phrase after one is not asked about.
GROUPS_OR_REFUSES = [
    ("按部门统计销售额", "_DEPARTMENT_GROUPING_RE"),
    ("依 部门 汇总", "_DEPARTMENT_GROUPING_RE"),
    ("以部门分析", "_DEPARTMENT_GROUPING_RE"),
    ("各部门销售额", "_DEPARTMENT_GROUPING_RE"),
    ("所有 部门的销量", "_DEPARTMENT_GROUPING_RE"),
    ("全部部门的销量", "_DEPARTMENT_GROUPING_RE"),
    ("全 部门", "_DEPARTMENT_GROUPING_RE"),
    ("部门 维度的销量", "_DEPARTMENT_GROUPING_RE"),
    ("部门分组", "_DEPARTMENT_GROUPING_RE"),
    ("不按部门筛选", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("不 部门 过滤", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("不筛选具体部门", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("不 过滤 部门", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门筛选条件为空", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门筛选条件 为 空", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门过滤：无", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门筛选 不设", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门筛选" + " " * 4000 + "空", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("不限部门", "_DEPARTMENT_FILTER_NEGATION_RE"),
    ("部门不限", "_DEPARTMENT_FILTER_NEGATION_RE"),
]


@pytest.mark.parametrize("question, pattern", GROUPS_OR_REFUSES)
def test_grouping_and_refusal_patterns_agree_with_the_stream(bp, question, pattern):
    assert getattr(bp, pattern).search(question)
    assert bp._extract_requested_department_value(question) == ""
    assert bp._extract_requested_department_value(question + "，查询市场部的数据") == ""


# Keep: wordings near a grouping or a refusal that are neither; the department named after them is asked about.
NEITHER = [
    "每个部门", "部门汇 总", "不要部门筛选", "不筛选条件部门", "部门筛选 条件为空", "部门筛选为市场", "不按 筛选部门",
    "部门的筛选为空", "部 门不限",
]


@pytest.mark.parametrize("question", NEITHER)
def test_neither_grouping_nor_refusal(bp, question):
    assert not bp._DEPARTMENT_GROUPING_RE.search(question)
    assert not bp._DEPARTMENT_FILTER_NEGATION_RE.search(question)
    assert bp._extract_requested_department_value(question + "，查询市场部的数据") == "市场部"


# The documented examples of the analysis pattern: what it finds, and what the question names.
ANALYSED = [
    ("分析华东大区的数据", "华东大区", "华东大区"),
    ("帮我查询市场部的数据", "市场部", "市场部"),
    ("获取华北的情况", "华北", "华北"),
    ("查看 Sales_A的数据", "Sales_A", "Sales_A"),
    ("查看 Sales_A 的数据", None, ""),
    ("分析华东的的数据", "华东的", "华东的"),
    ("查看本月的数据", "本月", ""),
    ("查看近7天的数据", "近7天", ""),
    ("分析 近7天 的数据", None, ""),
    ("分析华的数据", None, ""),
    ("分析" + "华" * 4000 + "的数据", None, ""),
    ("获取！华北的情况，查看华南的情况", "华南", "华南"),
]


@pytest.mark.parametrize("question, found, value", ANALYSED)
def test_analysis_pattern_agrees_with_the_stream(bp, question, found, value):
    match = bp._DEPARTMENT_ANALYSIS_RE.search(question)
    assert (match and match[1]) == found
    assert bp._extract_requested_department_value(question) == value


def test_stopword_table_agrees_with_the_lexicon(bp):
    for word in bp._DEPARTMENT_SUFFIX_STOPWORDS:
        assert bp._extract_wide_suffix_department_value(f"上月{word}，") == "", word
        assert bp._extract_wide_suffix_department_value(f"上月{word}，看市场部") == "市场部", word
    assert bp._extract_wide_suffix_department_value("上月法务部，") == "法务部"


# Questions each rule decides, with what they name.
DECIDED = [
    ("部门是华中一部", "一部"), ("查看一部分数据", ""), ("部门为华东事业部的销售额", "华东事业部"),
    ("部门是哪些，看市场部", "市场部"), ("按部门统计销售额", ""), ("不按部门筛选", ""), ("部门筛选条件为空", ""),
    ("部门不限，查询市场部的数据", ""), ("分析华东大区的数据", "华东大区"), ("查看本月的数据", ""),
    ("看总部，看市场部", "市场部"), ("看总部数据", ""), ("请给俱乐部", ""),
]
NEVER = re.compile(r"(?!)")
ALWAYS = re.compile(r"部门\s*(?:为|是)?\s*(.)")


@pytest.mark.parametrize("replacement", [NEVER, ALWAYS])
def test_no_decision_reads_the_published_patterns(bp, monkeypatch, replacement):
    expected = [bp._extract_requested_department_value(q) for q, _ in DECIDED]
    assert expected == [value for _, value in DECIDED]
    for name in ("_DEPARTMENT_LABEL_RE", "_DEPARTMENT_GROUPING_RE", "_DEPARTMENT_FILTER_NEGATION_RE",
                 "_DEPARTMENT_ANALYSIS_RE", "_DEPARTMENT_NOISE_PREFIX_RE"):
        monkeypatch.setattr(bp, name, replacement)
    monkeypatch.setattr(bp, "_DEPARTMENT_SUFFIX_STOPWORDS", ())
    assert [bp._extract_requested_department_value(q) for q, _ in DECIDED] == expected
