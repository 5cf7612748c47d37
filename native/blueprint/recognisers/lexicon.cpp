/*
 * Builds one shared character trie from the word tables below, so that any position in a
 * question's text can be tested against classes of words: times, ranks, copulas, department labels
 * and so on. The constructor adds each table's words under their class, then gives the numerals
 * their values, then widens each node's classes along kImplies until nothing changes. After that
 * the trie is only read. lexicon() builds it once, on first use, and word_at, char_is and
 * numeral_value read through it. words_of reads the raw tables instead, so it returns the words
 * listed under a class but not those a wider class gains through kImplies.
 */
#include "lexicon.hpp"

#include "vexlor/common.hpp"

#include <algorithm>
#include <span>

namespace blueprint::wording {
namespace {

using Words = std::span<const std::u32string_view>;

// One table per class. A word listed under several classes has all of them.
// The numerals with their values; decimal digits are numerals as well.
constexpr std::pair<char32_t, long> kNumerals[] = {{U'零', 0}, {U'〇', 0}, {U'一', 1},  {U'二', 2},    {U'两', 2},
                                                   {U'三', 3}, {U'四', 4}, {U'五', 5},  {U'六', 6},    {U'七', 7},
                                                   {U'八', 8}, {U'九', 9}, {U'十', 10}, {U'百', 100}, {U'千', 1000},
                                                   {U'万', 10000}};
// 千, 万 and 两 also carry values in kNumerals. The numerals are added with no class, so each of
// these characters keeps the classes its tables give it and gains a value beside them.
constexpr std::u32string_view kCountingNumerals[] = {U"千", U"万", U"两", U"几"};
constexpr std::u32string_view kApproximate[] = {U"好几", U"上十", U"上百", U"上千", U"上万",
                                                U"数十", U"数百", U"数千", U"数万"};
constexpr std::u32string_view kAbout[] = {U"多", U"余", U"来"};

// The order within a table has no effect on lookups, because each word is its own path from the
// root; it shows only in what words_of returns. 月 is also listed under count_time and number_unit,
// so its single node carries all three classes.
constexpr std::u32string_view kTimeUnits[] = {U"个星期", U"个季度", U"个月", U"季度", U"半年", U"星期",
                                              U"天",     U"日",     U"周",   U"月",   U"年"};
constexpr std::u32string_view kTimePrefixes[] = {U"本", U"上", U"下", U"今", U"昨", U"明", U"去", U"前", U"这", U"当"};
// 前 is listed as a time prefix, a time lead, a rank character, a limit lead and a rank blocker's
// neighbour class. All of these become one trie node holding every one of those classes, and the
// caller's Classes mask picks which reading counts.
constexpr std::u32string_view kTimeLeads[] = {U"最近", U"过去", U"近", U"前"};
constexpr std::u32string_view kTimeWords[] = {U"上季", U"本季", U"同期", U"上期", U"前期", U"历史"};
constexpr std::u32string_view kDailyGrains[] = {U"按日趋势", U"日趋势", U"按日",   U"按天",   U"每天",   U"每日",  U"逐日",
                                                U"日度",     U"日粒度", U"天维度", U"日维度", U"按日期", U"趋势", U"走势",
                                                U"daily"};
// Each holds the character of its unit (月, 周, 季, 年).
constexpr std::u32string_view kPeriodGrains[] = {
    U"每月",   U"每个月", U"每一个月", U"按月",   U"按月份", U"各月",   U"各个月", U"分月",   U"各月份",
    U"逐月",   U"每周",   U"每个周",   U"每星期", U"每个星期", U"按周", U"各周",   U"周度",   U"逐周",
    U"每季度", U"每个季度", U"按季度", U"按季",   U"各季度", U"各个季度", U"分季度", U"逐季度", U"每年",
    U"每一年", U"按年",   U"按年度",   U"各年",   U"各年度", U"逐年"};
constexpr std::u32string_view kTargets[] = {U"目标", U"指标", U"预算", U"计划", U"kpi", U"任务", U"预期", U"预测"};
// period_comparison implies not_comparing. A lookup for not_comparing therefore accepts 同比 and 环比,
// although words_of(W::not_comparing) returns only the five words of kNotComparing.
constexpr std::u32string_view kPeriodComparisons[] = {U"同比", U"环比"};

// rank_word has a second row (kLastRanks), so words_of(W::rank_word) yields 排名, 排行, top, bottom in
// that order.
constexpr std::u32string_view kRankWords[] = {U"排名", U"排行", U"top"};
constexpr std::u32string_view kRankChars[] = {U"前", U"头"};
constexpr std::u32string_view kRankBlockers[] = {U"之", U"以", U"然", U"目", U"此", U"当", U"从", U"向", U"提",
                                                 U"眼", U"面", U"日", U"月", U"周", U"年", U"季", U"期", U"龙"};
constexpr std::u32string_view kLimitLeads[] = {U"前", U"头", U"top"};
constexpr std::u32string_view kLimitCounts[] = {U"一", U"两", U"二", U"三", U"四", U"五",   U"六", U"七",
                                                U"八", U"九", U"十", U"二十", U"三十", U"五十", U"一百", U"百"};
constexpr std::u32string_view kLimitUnits[] = {U"名", U"位", U"项", U"个", U"款", U"种", U"款式"};
// line_unit implies limit_unit, so 条 and 行 also answer a limit_unit lookup.
constexpr std::u32string_view kLineUnits[] = {U"条", U"行"};
constexpr std::u32string_view kTakeRows[] = {U"只要",   U"只取",   U"仅要", U"仅取",
                                             U"只显示", U"只展示", U"返回", U"取",   U"列"};
constexpr std::u32string_view kRowCaps[] = {U"最多", U"不超过"};
constexpr std::u32string_view kCapVerbs[] = {U"给我", U"给", U"要", U"显示", U"展示", U"返回", U"列"};
constexpr std::u32string_view kCountTimes[] = {U"月", U"季", U"周", U"星期", U"礼拜",
                                               U"小时", U"分钟", U"年", U"天", U"日"};
constexpr std::u32string_view kClockUnits[] = {U"时", U"分", U"秒"};
constexpr std::u32string_view kMeasureUnits[] = {U"寸", U"件", U"件套", U"件装", U"cm"};
constexpr std::u32string_view kHighestFirst[] = {U"降序",     U"倒序",     U"从高到低", U"从大到小", U"从多到少",
                                                 U"由高到低", U"由大到小", U"由多到少", U"最高",     U"最多",
                                                 U"最大",     U"最好",     U"靠前",     U"排行",     U"排名",
                                                 U"top",      U"desc",     U"按高到低", U"从高往低", U"按高往低",
                                                 U"由高往低"};
// 倒数 appears here and as kCountdown. Its node therefore holds lowest_first and countdown, and
// through kImplies it also holds rank_word.
constexpr std::u32string_view kLowestFirst[] = {U"升序",     U"正序",     U"从低到高", U"从小到大", U"从少到多",
                                                U"由低到高", U"由小到大", U"由少到多", U"最低",     U"最少",
                                                U"最小",     U"最差",     U"靠后",     U"垫底",     U"倒数",
                                                U"asc",      U"按低到高", U"从低往高", U"按低往高", U"由低往高"};
// A lone word is kept as a string_view constant so that one() can point a span of length one at
// it.
constexpr std::u32string_view kOrdinal = U"第";
constexpr std::u32string_view kPositionAsks[] = {U"名", U"位", U"的"};
// No table lists W::extreme; the class comes only from kImplies. 低 gains extreme from low and then
// position_ask from extreme, while words_of(W::extreme) returns an empty vector.
constexpr std::u32string_view kLow[] = {U"低", U"少", U"小", U"差"};
constexpr std::u32string_view kRankVerbs[] = {U"排", U"排名", U"排行", U"排在"};
constexpr std::u32string_view kFromLast[] = {U"后", U"末"};
constexpr std::u32string_view kCountdown = U"倒数";

// joiner implies connecting, and joins_or_other_side implies joiner. The widening loop therefore
// gives 和, 与 and 跟 joiner and connecting as well.
constexpr std::u32string_view kJoiners[] = {U"以及", U"还有", U"及", U"或", U"同", U"、"};
constexpr std::u32string_view kConnecting[] = {U"或者", U"比", U"对", U"的", U"对比", U"比较", U"相比", U"等于"};
// comma and question_mark imply clause_mark. ，, ? and ？ end a clause in lookups even though they
// are not listed here.
constexpr std::u32string_view kClauseMarks[] = {U"。", U"；", U";", U"！", U"!", U"\n"};

constexpr std::u32string_view kMetrics[] = {U"销量", U"单量",   U"订单量", U"订单数",   U"订单", U"销售额",
                                            U"销售金额", U"营业额", U"业绩",   U"毛利",     U"利润", U"收入",
                                            U"广告费", U"广告花费", U"采购成本", U"成本", U"件数", U"数量",
                                            U"销售数量", U"销售量", U"流水"};

constexpr std::u32string_view kAmounts[] = {U"利润",   U"营业额",   U"流水",     U"业绩",   U"收入",   U"营收",
                                            U"销售额", U"销售金额", U"毛利",     U"成本",   U"广告费", U"广告花费",
                                            U"赚了多少", U"挣了多少", U"赚多少", U"挣多少", U"花了多少", U"多少钱",
                                            U"的钱",   U"金额"};

// be implies copula, so 是 and 为 also count as copulas. With them, labelled_at in department_values
// takes 部门为华东事业部 as well as 部门=Sales-A and 部门：…
constexpr std::u32string_view kCopulas[] = {U"=", U"：", U":", U"等于"};
constexpr std::u32string_view kWhether[] = {U"是不是", U"是否是", U"是否为", U"是否"};
constexpr std::u32string_view kYesNoEnds[] = {U"吗", U"么", U"吧"};
constexpr std::u32string_view kGuesses[] = {U"我猜是", U"我猜", U"猜是", U"应该是", U"估计是",
                                             U"可能是", U"大概是", U"也许是"};
constexpr std::u32string_view kQuestionWords[] = {U"多少", U"几",   U"什么", U"啥",   U"哪",   U"谁",
                                                  U"怎么", U"怎样", U"如何", U"多大", U"多高", U"多久"};
constexpr std::u32string_view kAsksWhich[] = {U"是哪", U"是什么", U"是谁", U"为哪"};
constexpr std::u32string_view kListsMembers[] = {U"有哪些", U"哪些", U"列出", U"清单", U"名单", U"分别是哪"};
constexpr std::u32string_view kSuperlative = U"最";
constexpr std::u32string_view kWhich = U"哪";
constexpr std::u32string_view kBe[] = {U"是", U"为"};
constexpr std::u32string_view kCommas[] = {U"，", U","};
constexpr std::u32string_view kQuestionMarks[] = {U"？", U"?"};

// 按 is also a by word, an order key, an order_by word and a groups_departments word. All these
// rows land on the same node.
constexpr std::u32string_view kRequests[] = {
    U"麻烦", U"帮我", U"帮忙", U"请问", U"请",   U"查一下", U"查下", U"查询", U"查看", U"看一下",
    U"看下", U"看看", U"我想", U"我要", U"想看", U"需要",   U"获取", U"拉取", U"导出", U"展示",
    U"给出", U"给我", U"告诉我", U"列出", U"一下", U"按",   U"依",   U"在",   U"把",   U"拉下", U"拉一下"};
constexpr std::u32string_view kRequestVerbs[] = {U"统计", U"查", U"查询", U"查看", U"看"};
constexpr std::u32string_view kNameNoise[] = {U"汇总", U"计算", U"分析", U"对比", U"比较", U"的",
                                              U"地",   U"和",   U"与",   U"及",   U"或",   U"给"};
constexpr std::u32string_view kNameFillers[] = {U"只", U"仅", U"就", U"也", U"都", U"还", U"再", U"先",
                                                U"又", U"光", U"单", U"其中", U"包括", U"尤其", U"经过", U"通过",
                                                U"对于", U"关于", U"没有", U"有没有", U"于",
                                                // Words of time that end in 前: 目前3部 is 3部 now.
                                                U"目前", U"当前", U"之前", U"提前", U"以前", U"此前", U"眼前",
                                                U"面前"};
constexpr std::u32string_view kNumeralWords[] = {
    U"统一", U"唯一", U"同一", U"单一", U"划一", U"万一", U"每一", U"逐一", U"之一", U"周一", U"周二",
    U"周三", U"周四", U"周五", U"周六", U"星期一", U"星期二", U"星期三", U"星期四", U"星期五", U"星期六"};
constexpr std::u32string_view kFieldLabels[] = {U"平台", U"品牌", U"国家", U"站点", U"店铺", U"渠道", U"账号", U"日期", U"时间"};
// The platforms' names and their aliases as the intent rules write them, in
// their normal form (lower case, no blanks) and as people write the ones of
// two words (Amazon SC, TikTok Shop); two-letter ones (sc, vc) are too short
// to tell from a name's letters.
constexpr std::u32string_view kPlatformNames[] = {
    U"亚马逊", U"亚马逊sc", U"亚马逊vc", U"亚马逊 sc", U"亚马逊 vc", U"amazon", U"amazonsc", U"amazonvc", U"amazon sc",
    U"amazon vc", U"卖家中心", U"供应商中心", U"沃尔玛",
    U"walmart", U"tiktok", U"tiktokshop", U"tiktok shop", U"shein", U"希音", U"temu", U"ebay", U"易贝", U"wayfair", U"shopify", U"独立站"};
constexpr std::u32string_view kSmallTalk[] = {U"hi",     U"hello", U"hey",   U"ok",    U"okay", U"pls", U"plz",
                                              U"please", U"thx",   U"thanks", U"excel", U"csv",  U"pdf", U"ppt"};
// Chart actions: the words of each, tried document, dry run, structure, run.
constexpr std::u32string_view kChartDocuments[] = {U"chart-doc", U"api文档", U"调用文档", U"查询文档"};
constexpr std::u32string_view kChartDryRuns[] = {U"dry-run", U"dry run", U"生成sql", U"只生成sql", U"仅生成sql"};
constexpr std::u32string_view kChartStructures[] = {U"查询结构", U"获取结构", U"只看结构", U"仅看结构", U"不执行"};
constexpr std::u32string_view kChartRuns[] = {U"数据", U"结果", U"执行", U"分析", U"导出", U"落盘", U"保存"};
constexpr std::u32string_view kNameEnds[] = {
    U"团队", U"组", U"小组", U"他们", U"她们", U"那边", U"这边", U"名下", U"手下", U"负责", U"带", U"管", U"站", U"仓",
    U"店", U"区", U"地区", U"市场", U"本土", U"线", U"方面", U"那里", U"这里", U"自己", U"本人", U"个人"};
constexpr std::u32string_view kRegions[] = {
    U"北美", U"南美", U"拉美", U"中南美", U"美洲", U"北美洲", U"南美洲", U"欧洲", U"欧盟", U"欧美", U"北欧", U"西欧", U"东欧",
    U"南欧", U"中东", U"东南亚", U"东亚", U"南亚", U"亚洲", U"亚太", U"非洲", U"大洋洲", U"中东欧", U"中美洲", U"澳洲"};
constexpr std::u32string_view kCountryInitials[] = {U"美", U"英", U"德", U"法", U"日", U"中", U"加", U"意",
                                                    U"西", U"韩", U"澳", U"俄", U"印", U"墨"};
constexpr std::u32string_view kNegationCues[] = {
    U"除",     U"除了", U"除去", U"除掉",   U"排除",   U"排除掉", U"排除了", U"剔除", U"剔除掉", U"剔除了", U"去掉",
    U"去除",   U"扣除", U"不要", U"不含",   U"不包括", U"不包含", U"不算",   U"以外", U"之外", U"不计入", U"不计"};

// 分析 is also an analysis verb, a chart-run word and name noise. Which of these a caller sees
// depends only on the classes it asks for.
constexpr std::u32string_view kFen[] = {U"分别", U"分开", U"分组", U"分列", U"分析"};
constexpr std::u32string_view kNotJoining = U"对应";
constexpr std::u32string_view kMeasuresBefore[] = {
    U"超过", U"超",   U"破",   U"卖出", U"卖了", U"售出", U"达到", U"不到", U"不足", U"低于", U"高于",
    U"多于", U"少于", U"大于", U"小于", U"满",   U"至少", U"将近", U"接近", U"大约", U"约"};
constexpr std::u32string_view kConditionCues[] = {
    U"超过", U"大于", U"高于", U"多于", U"不少于", U"不低于", U"不小于", U"至少", U"低于", U"小于", U"少于",
    U"不到", U"不足", U"不超过", U"不高于", U"不大于", U"大于等于", U"小于等于", U"破", U">", U"<", U"≥", U"≤",
    U">=", U"<=", U"＞", U"＜"};
constexpr std::u32string_view kConditionEnds[] = {U"以上", U"以下", U"及以上", U"及以下", U"之间", U"为负",
                                                  U"为负数", U"是负数", U"是负的", U"为零", U"为0", U"等于0",
                                                  U"过万", U"过千", U"过亿", U"过百万", U"过十万"};
constexpr std::u32string_view kConditionRanges[] = {U"到", U"至", U"~", U"～", U"-"};
constexpr std::u32string_view kSelling[] = {U"卖出", U"卖了", U"卖", U"售出"};
constexpr std::u32string_view kMeasuresAfter[] = {U"以上", U"以下", U"左右"};
constexpr std::u32string_view kLabelModifiers[] = {
    U"重点", U"相关", U"其余", U"下属", U"不同", U"对应", U"主要", U"所属", U"有关", U"核心", U"关键", U"具体", U"上级",
    U"下级", U"其他", U"其它", U"别的", U"所有", U"全部", U"个",   U"些",   U"几",   U"多",   U"分",   U"各",   U"每"};
constexpr std::u32string_view kNotInName[] = {U"的", U"哪", U"什么", U"几", U"多少", U"每", U"各", U"这",
                                              U"那", U"其他", U"其它", U"别的", U"我们", U"你们", U"他们", U"咱们"};
constexpr std::u32string_view kNotNameStart[] = {U"本", U"该", U"此", U"某", U"所有", U"全", U"分"};
constexpr std::u32string_view kAmountOf[] = {U"为", U"只有", U"仅有", U"只", U"仅", U"才", U"就"};
constexpr std::u32string_view kCounters[] = {U"个", U"名"};

constexpr std::u32string_view kEachAfter[] = {U"自",   U"是",   U"为",   U"有",   U"多少", U"几",
                                              U"卖了", U"卖出", U"卖得", U"占",   U"达到", U"完成",
                                              U"增长", U"下降", U"贡献", U"花了", U"赚了", U"做了"};
constexpr std::u32string_view kGroupsBefore[] = {U"按", U"各", U"每个", U"每一", U"每", U"哪个", U"哪些", U"哪", U"分"};
constexpr std::u32string_view kGroupsAfter[] = {U"维度", U"分组", U"汇总", U"排行", U"排名"};
constexpr std::u32string_view kGroupTermLeads[] = {U"各个", U"各大", U"每一个", U"每个", U"各"};
// Where a group term (各店铺, 每个国家) ends, besides a metric word: a joiner, a
// mark, a time word's first character or the first word of a measure.
constexpr std::u32string_view kGroupTermEnds[] = {
    U"的",   U"每",   U"按",   U"和",   U"与",   U"及",   U"、",   U"，",   U",",   U"。",   U"（",   U"(",
    U"近",   U"本",   U"上",   U"昨",   U"今",   U"前",   U"去年", U"最近", U"下",   U"库存", U"销售", U"销量",
    U"订单", U"广告", U"流量", U"转化", U"退款", U"退货", U"利润", U"毛利", U"成本", U"费用", U"收入", U"支出",
    U"点击", U"曝光", U"访问", U"评分", U"评论"};
constexpr std::u32string_view kEachMember[] = {U"对比", U"比较", U"相比", U"比一比", U"分别",
                                               U"分开", U"哪个", U"哪一个", U"谁"};
constexpr std::u32string_view kAlternative = U"还是";
constexpr std::u32string_view kStillBefore[] = {U"想", U"要", U"按", U"看", U"用", U"先", U"得", U"会", U"在", U"是"};
constexpr std::u32string_view kShares[] = {U"占比", U"比重", U"份额"};
constexpr std::u32string_view kCompare = U"比";
constexpr std::u32string_view kNotComparing[] = {U"占比", U"比例", U"比率", U"比重", U"比如"};
constexpr std::u32string_view kVersus[] = {U"vs", U"pk"};
constexpr std::u32string_view kSetsAgainst[] = {U"差多少", U"差了", U"差几", U"相差", U"差距", U"差额",
                                                U"差值",   U"差异", U"之差", U"差别", U"倍",   U"孰"};
constexpr std::u32string_view kNotSettingAgainst[] = {U"翻倍", U"加倍", U"成倍", U"倍增"};
constexpr std::u32string_view kOtherSide[] = {U"离", U"距", U"较"};
constexpr std::u32string_view kJoinsOrOtherSide[] = {U"和", U"与", U"跟"};
constexpr std::u32string_view kTotals[] = {U"合计", U"总", U"一共", U"加起来", U"合起来", U"共计"};

constexpr std::u32string_view kCodeSuffixes[] = {U"fba", U"fbm"};
constexpr std::u32string_view kStoreNumbers[] = {U"号店铺", U"号店"};
constexpr std::u32string_view kNumberMarks[] = {U".", U",", U":", U"/", U"-", U"~", U"%", U"+"};
// counter implies row_counter, which in turn implies number_unit, and clock_unit implies
// number_unit. 个, 名, 位, 家, 时, 分 and 秒 thus answer number_unit lookups without being listed here.
constexpr std::u32string_view kNumberUnits[] = {U"年", U"月", U"日", U"号", U"天", U"周", U"季", U"点", U"件", U"单", U"台",
    U"部", U"元", U"块", U"笔", U"次", U"条", U"款", U"种", U"箱", U"套", U"只", U"双", U"万", U"千", U"百", U"亿", U"倍", U"成",
    U"%", U"美", U"英", U"欧", U"港", U"以", U"多", U"左", U"余"};
// The keywords of every currency the planner recognises, supported or not;
// currencies.cpp tells which currency each names.
constexpr std::u32string_view kCurrencies[] = {
    U"cad", U"加元", U"加币", U"加拿大元", U"canadian dollar", U"usd", U"美元", U"美金", U"美刀", U"us dollar",
    U"dollar", U"gbp", U"英镑", U"pound", U"sterling", U"eur", U"欧元", U"euro", U"jpy", U"日元", U"日币",
    U"日圆", U"yen", U"cny", U"rmb", U"人民币", U"人民幣", U"港币", U"港元", U"hkd", U"澳元", U"澳币",
    U"澳大利亚元", U"aud", U"新加坡元", U"新币", U"sgd", U"韩元", U"韩币", U"krw", U"泰铢", U"thb", U"瑞士法郎",
    U"chf", U"瑞典克朗", U"sek", U"挪威克朗", U"nok", U"丹麦克朗", U"dkk", U"波兰兹罗提", U"兹罗提", U"pln",
    U"墨西哥比索", U"mxn", U"巴西雷亚尔", U"雷亚尔", U"brl", U"印度卢比", U"卢比", U"inr", U"新台币", U"台币",
    U"twd", U"越南盾", U"vnd", U"马来西亚林吉特", U"林吉特", U"myr", U"菲律宾比索", U"php", U"阿联酋迪拉姆",
    U"迪拉姆", U"aed", U"卢布", U"rub", U"土耳其里拉", U"里拉", U"try", U"新西兰元", U"纽元", U"nzd",
    U"沙特里亚尔", U"里亚尔", U"sar"};
constexpr std::u32string_view kDualLeads[] = {U"同时", U"一并", U"并列", U"双币种"};
constexpr std::u32string_view kDualTails[] = {U"对比显示", U"对照显示", U"并列显示", U"双币种"};

constexpr std::u32string_view kDeterminers[] = {U"这", U"那", U"该"};
constexpr std::u32string_view kLabelMeasures[] = {U"个", U"家", U"款", U"些"};
constexpr std::u32string_view kEtcetera[] = {U"等", U"等等"};
constexpr std::u32string_view kAfterLabel[] = {U"下", U"旗", U"各", U"每", U"按"};
// within implies after_label, so 中 and 里 are after_label words too.
constexpr std::u32string_view kWithin[] = {U"中", U"里"};
// Two characters long. department_values tests for it with text.is(i, 2, W::department_label) and
// reads what follows from i + 2.
constexpr std::u32string_view kDepartmentLabel = U"部门";
// department_stopwords and department_suffix_stopwords in department_values return exactly these
// words, in this order, through words_of.
constexpr std::u32string_view kDepartmentStopwords[] = {
    U"全部", U"内部", U"外部", U"局部", U"大部", U"各部", U"多部", U"东部", U"西部", U"南部", U"北部",
    U"中部", U"上部", U"下部", U"前部", U"后部", U"顶部", U"底部", U"头部", U"尾部", U"根部", U"俱乐部",
    U"干部", U"总部", U"颈部", U"肩部", U"背部", U"腰部", U"腹部", U"胸部", U"臀部", U"腿部", U"膝部",
    U"脚部", U"足部", U"手部", U"腕部", U"面部", U"脸部", U"眼部", U"鼻部", U"唇部", U"耳部"};
// groups_or_refuses_at looks for one of these words ending just before 部门, skipping blanks. For
// example, 按 部门 and 全部门 both read as grouping by department.
constexpr std::u32string_view kGroupsDepartments[] = {U"按", U"依", U"以", U"各", U"所有", U"全部", U"全"};
constexpr std::u32string_view kDepartmentGroupings[] = {U"分组", U"汇总", U"统计", U"维度"};
constexpr std::u32string_view kRefuse = U"不";
constexpr std::u32string_view kFilterVerbs[] = {U"筛选", U"过滤"};
constexpr std::u32string_view kFilterCondition = U"条件";
constexpr std::u32string_view kSpecific = U"具体";
// 不限 is here and is also kUnrestricted. Its node carries both classes, so 部门筛选为不限 (a no_filter
// after the copula) and 部门不限 (unrestricted after the label) both refuse a department filter.
constexpr std::u32string_view kNoFilters[] = {U"空", U"无", U"不设", U"不限"};
constexpr std::u32string_view kUnrestricted = U"不限";
// The full-width comma and semicolon are read as their ASCII forms.
constexpr std::u32string_view kDepartmentValueEnds[] = {U"的", U"地", U",", U"。", U";", U"、", U"/", U"和",
                                                        U"与", U"或", U"下", U"里", U"中", U"所有", U"全部"};
// analysed() scans for these two-character verbs. It then reads name characters from two past the
// verb.
constexpr std::u32string_view kAnalysisVerbs[] = {U"分析", U"查询", U"获取", U"查看"};
// Both words are three characters, which matches the text.is(k + 1, 3, W::data_asked) test in
// analysed().
constexpr std::u32string_view kDataAsked[] = {U"的数据", U"的情况"};
// divided_by_department checks each character for this class and then looks for 部门 after the
// blanks, as in 销售额分部门看.
constexpr std::u32string_view kDivide = U"分";
constexpr std::u32string_view kPart = U"部分";
constexpr std::u32string_view kStoreWord = U"门店";
constexpr std::u32string_view kProject = U"项目";
constexpr std::u32string_view kVerbParticles[] = {U"了", U"掉"};

// Comparisons, follow-ups and sequences of members.
constexpr std::u32string_view kComparesWith[] = {
    U"高于", U"低于", U"超过", U"超出", U"超越", U"不如", U"不及", U"多于", U"少于", U"大于", U"小于", U"领先",
    U"落后", U"追上", U"赶上", U"赶超", U"胜过", U"强于", U"弱于", U"优于", U"跑赢", U"跑输"};
constexpr std::u32string_view kAsMuchAs = U"有";
constexpr std::u32string_view kDegrees[] = {U"高", U"多", U"大", U"好"};
constexpr std::u32string_view kFollowUp = U"呢";
constexpr std::u32string_view kSequences[] = {U"再", U"然后", U"顺便", U"最后", U"接着", U"随后", U"另外", U"其次"};
constexpr std::u32string_view kDifference = U"差";
constexpr std::u32string_view kDifferenceAsks[] = {U"多少", U"几", U"距", U"值", U"是多少", U"有多少", U"为多少"};
constexpr std::u32string_view kGuessTags[] = {U"对吧", U"是吧", U"对吗", U"是吗", U"对不对", U"是不是", U"没错吧"};
constexpr std::u32string_view kFollowUpLeads[] = {U"那", U"那么"};
constexpr std::u32string_view kItemMarks[] = {U".", U"、", U")"};
constexpr std::u32string_view kRankedPlaces[] = {U"垫底", U"榜首"};

// Orders, last places and counts.
constexpr std::u32string_view kLastPlaces[] = {U"最后", U"最后面", U"后面", U"末尾", U"最末", U"末位"};
constexpr std::u32string_view kFinallyVerbs[] = {U"看", U"按", U"给", U"再", U"汇总", U"把",
                                                 U"帮", U"列", U"算", U"统计", U"总结"};
constexpr std::u32string_view kEvents[] = {U"活动", U"上新", U"促销", U"大促", U"上架", U"上线", U"发布",
                                           U"调价", U"降价", U"涨价", U"开售", U"开业", U"改版", U"投放"};
// row_counter implies number_unit, so 位 and 家 are number units as well.
constexpr std::u32string_view kRowCounters[] = {U"位", U"家"};
constexpr std::u32string_view kRankedSides[] = {U"靠前", U"靠后", U"垫底"};
constexpr std::u32string_view kPercentBefore = U"百分之";
constexpr std::u32string_view kPercentAfter = U"%";
constexpr std::u32string_view kHalves[] = {U"一半", U"半数"};
constexpr std::u32string_view kEachGroups[] = {U"各", U"各个"};
// every implies each_group, so 每个, 每一个, 每一 and 每 also answer an each_group lookup.
constexpr std::u32string_view kEvery[] = {U"每个", U"每一个", U"每一", U"每"};
// magnitude_order implies order_phrase. 从高到低 and the other words here therefore count as order
// phrases, in addition to those kOrderPhrases lists.
constexpr std::u32string_view kMagnitudeOrders[] = {U"从高到低", U"由高到低", U"从低到高", U"由低到高", U"从大到小",
                                                    U"由大到小", U"从多到少", U"由多到少", U"从少到多", U"由少到多"};
constexpr std::u32string_view kHighLow[] = {U"高低", U"大小", U"多少"};
constexpr std::u32string_view kOrderKeys[] = {U"按", U"按照", U"以", U"根据", U"依据", U"依照"};
constexpr std::u32string_view kOrderBy[] = {U"按", U"以", U"根据", U"依据", U"用"};
constexpr std::u32string_view kOrderPhrases[] = {U"从小到大", U"由小到大", U"从高往低", U"由高往低", U"从低往高",
                                                 U"由低往高", U"降序",     U"升序",     U"倒序",     U"正序",
                                                 U"排序",     U"排列",     U"排名"};
constexpr std::u32string_view kSortAsks[] = {U"排个序", U"排下序", U"排一下序", U"排一下", U"排下",
                                             U"排排序", U"排排", U"排一下名", U"排个名", U"排下名"};
constexpr std::u32string_view kNotSorting[] = {U"安排", U"编排", U"彩排", U"并排"};
constexpr std::u32string_view kClosings[] = {U"吧", U"啊", U"呀", U"哈", U"呢", U"就行", U"即可"};
// The last N written in Latin letters: ranks as 倒数 does (bottom 2).
constexpr std::u32string_view kLastRanks[] = {U"bottom"};

// Component values.
constexpr std::u32string_view kLabelVerbs[] = {U"销售", U"开发"};
constexpr std::u32string_view kCountsBefore[] = {U"卖了", U"卖出", U"售出", U"只有", U"仅有", U"为", U"超过"};
// work_in_parts checks two characters from the last character of a department span. In 三部曲, the
// span's 部 followed by 曲 matches this word.
constexpr std::u32string_view kInParts = U"部曲";

// Corrections.
constexpr std::u32string_view kCorrections[] = {U"算了",   U"算了吧", U"还是算了", U"不对",   U"不",     U"不是",
                                                U"我说错了", U"说错了", U"搞错了",   U"弄错了", U"打错了", U"写错了",
                                                U"错了",   U"口误",   U"更正",     U"纠正",   U"我是说",
                                                U"sorry"};
constexpr std::u32string_view kCorrectionFillers[] = {U"啊", U"哦", U"噢", U"喔", U"呃", U"额", U"嗯", U"哎",
                                                      U"哎呀", U"诶", U"欸", U"唉", U"呀", U"哈", U"了",
                                                      U"啦", U"一下"};
constexpr std::u32string_view kCorrectionLeads[] = {U"我是说", U"我说的是", U"我指的是"};
constexpr std::u32string_view kCorrectionStill = U"算了还是";
constexpr std::u32string_view kCorrectionBreaks[] = {U"——", U"—", U"……", U"…"};
constexpr std::u32string_view kCorrectionCopulas[] = {U"是", U"应该是"};
constexpr std::u32string_view kCorrectionNegating = U"不是";
// correction_swap implies correction_lead, so 换成, 改成, 换为 and 改为 also lead a correction.
constexpr std::u32string_view kCorrectionSwaps[] = {U"换成", U"改成", U"换为", U"改为"};

// The wording a question is read in.
constexpr std::u32string_view kBy = U"按";
constexpr std::u32string_view kSalesPeople[] = {U"销售员", U"销售人员", U"业务员", U"销售负责人"};

// A class that is a subset of another implies it: a word is one row, under its narrowest class.
constexpr std::pair<W, W> kImplies[] = {
    {W::period_comparison, W::not_comparing},
    {W::line_unit, W::limit_unit},
    {W::low, W::extreme},
    {W::degree, W::extreme},
    {W::extreme, W::position_ask},
    {W::from_last, W::rank_char},
    {W::countdown, W::rank_word},
    {W::joins_or_other_side, W::joiner},
    {W::joiner, W::connecting},
    {W::comma, W::clause_mark},
    {W::question_mark, W::clause_mark},
    {W::counter, W::row_counter},
    {W::row_counter, W::number_unit},
    {W::clock_unit, W::number_unit},
    {W::within, W::after_label},
    {W::every, W::each_group},
    {W::magnitude_order, W::order_phrase},
    {W::correction_swap, W::correction_lead},
    {W::be, W::copula},
    {W::be, W::other_side},
    {W::be, W::connecting},
};

// One word alone, as a table of one.
constexpr Words one(const std::u32string_view& word) { return Words(&word, 1); }

// One row of kTables: a class and a span over a namespace-scope constant array. The span never
// owns its words, and the words live for the whole program.
struct Table {
    W cls;
    Words words;
};

// A class may have more than one row (rank_word and countdown both also take kLastRanks). Lookups
// merge the rows on the trie nodes, and words_of concatenates them in row order.
constexpr Table kTables[] = {
    {W::counting_numeral, kCountingNumerals},
    {W::approximate, kApproximate},
    {W::about, kAbout},
    {W::time_unit, kTimeUnits},
    {W::time_prefix, kTimePrefixes},
    {W::time_lead, kTimeLeads},
    {W::time_word, kTimeWords},
    {W::daily_grain, kDailyGrains},
    {W::period_grain, kPeriodGrains},
    {W::target, kTargets},
    {W::period_comparison, kPeriodComparisons},
    {W::rank_word, kRankWords},
    {W::rank_char, kRankChars},
    {W::limit_lead, kLimitLeads},
    {W::limit_count, kLimitCounts},
    {W::limit_unit, kLimitUnits},
    {W::line_unit, kLineUnits},
    {W::take_rows, kTakeRows},
    {W::cap_verb, kCapVerbs},
    {W::row_cap, kRowCaps},
    {W::count_time, kCountTimes},
    {W::clock_unit, kClockUnits},
    {W::measure_unit, kMeasureUnits},
    {W::highest_first, kHighestFirst},
    {W::lowest_first, kLowestFirst},
    {W::rank_blocker, kRankBlockers},
    {W::ordinal, one(kOrdinal)},
    {W::position_ask, kPositionAsks},
    {W::low, kLow},
    {W::rank_verb, kRankVerbs},
    {W::from_last, kFromLast},
    {W::countdown, one(kCountdown)},
    {W::joiner, kJoiners},
    {W::connecting, kConnecting},
    {W::clause_mark, kClauseMarks},
    {W::metric, kMetrics},
    {W::amount, kAmounts},
    {W::copula, kCopulas},
    {W::whether, kWhether},
    {W::yes_no_end, kYesNoEnds},
    {W::guess, kGuesses},
    {W::question_word, kQuestionWords},
    {W::asks_which, kAsksWhich},
    {W::lists_members, kListsMembers},
    {W::superlative, one(kSuperlative)},
    {W::which, one(kWhich)},
    {W::be, kBe},
    {W::comma, kCommas},
    {W::question_mark, kQuestionMarks},
    {W::request, kRequests},
    {W::request_verb, kRequestVerbs},
    {W::name_noise, kNameNoise},
    {W::name_filler, kNameFillers},
    {W::numeral_word, kNumeralWords},
    {W::field_label, kFieldLabels},
    {W::platform_name, kPlatformNames},
    {W::small_talk, kSmallTalk},
    {W::chart_document, kChartDocuments},
    {W::chart_dry_run, kChartDryRuns},
    {W::chart_structure, kChartStructures},
    {W::chart_run, kChartRuns},
    {W::name_end, kNameEnds},
    {W::region, kRegions},
    {W::country_initial, kCountryInitials},
    {W::negation_cue, kNegationCues},
    {W::fen, kFen},
    {W::not_joining, one(kNotJoining)},
    {W::measure_before, kMeasuresBefore},
    {W::selling, kSelling},
    {W::measure_after, kMeasuresAfter},
    {W::condition_cue, kConditionCues},
    {W::condition_end, kConditionEnds},
    {W::condition_range, kConditionRanges},
    {W::label_modifier, kLabelModifiers},
    {W::not_in_name, kNotInName},
    {W::not_name_start, kNotNameStart},
    {W::amount_of, kAmountOf},
    {W::counter, kCounters},
    {W::each_after, kEachAfter},
    {W::groups_before, kGroupsBefore},
    {W::groups_after, kGroupsAfter},
    {W::group_term_lead, kGroupTermLeads},
    {W::group_term_end, kGroupTermEnds},
    {W::each_member, kEachMember},
    {W::alternative, one(kAlternative)},
    {W::still_before, kStillBefore},
    {W::share, kShares},
    {W::compare, one(kCompare)},
    {W::not_comparing, kNotComparing},
    {W::versus, kVersus},
    {W::sets_against, kSetsAgainst},
    {W::not_setting_against, kNotSettingAgainst},
    {W::other_side, kOtherSide},
    {W::joins_or_other_side, kJoinsOrOtherSide},
    {W::total, kTotals},
    {W::code_suffix, kCodeSuffixes},
    {W::store_number, kStoreNumbers},
    {W::number_mark, kNumberMarks},
    {W::number_unit, kNumberUnits},
    {W::currency, kCurrencies},
    {W::dual_lead, kDualLeads},
    {W::dual_tail, kDualTails},
    {W::determiner, kDeterminers},
    {W::label_measure, kLabelMeasures},
    {W::etcetera, kEtcetera},
    {W::after_label, kAfterLabel},
    {W::within, kWithin},
    {W::department_label, one(kDepartmentLabel)},
    {W::department_stopword, kDepartmentStopwords},
    {W::groups_departments, kGroupsDepartments},
    {W::department_grouping, kDepartmentGroupings},
    {W::refuse, one(kRefuse)},
    {W::filter_verb, kFilterVerbs},
    {W::filter_condition, one(kFilterCondition)},
    {W::specific, one(kSpecific)},
    {W::no_filter, kNoFilters},
    {W::unrestricted, one(kUnrestricted)},
    {W::department_value_end, kDepartmentValueEnds},
    {W::analysis_verb, kAnalysisVerbs},
    {W::data_asked, kDataAsked},
    {W::divide, one(kDivide)},
    {W::part, one(kPart)},
    {W::store_word, one(kStoreWord)},
    {W::project, one(kProject)},
    {W::verb_particle, kVerbParticles},
    // Comparisons, follow-ups and sequences of members.
    {W::compares_with, kComparesWith},
    {W::as_much_as, one(kAsMuchAs)},
    {W::degree, kDegrees},
    {W::follow_up, one(kFollowUp)},
    {W::sequence, kSequences},
    {W::difference, one(kDifference)},
    {W::difference_ask, kDifferenceAsks},
    {W::guess_tag, kGuessTags},
    {W::follow_up_lead, kFollowUpLeads},
    {W::item_mark, kItemMarks},
    {W::ranked_place, kRankedPlaces},
    // Orders, last places and counts.
    {W::last_place, kLastPlaces},
    {W::finally_verb, kFinallyVerbs},
    {W::event, kEvents},
    {W::row_counter, kRowCounters},
    {W::ranked_side, kRankedSides},
    {W::percent_before, one(kPercentBefore)},
    {W::percent_after, one(kPercentAfter)},
    {W::half, kHalves},
    {W::each_group, kEachGroups},
    {W::every, kEvery},
    {W::magnitude_order, kMagnitudeOrders},
    {W::high_low, kHighLow},
    {W::order_key, kOrderKeys},
    {W::order_by, kOrderBy},
    {W::order_phrase, kOrderPhrases},
    {W::sort_ask, kSortAsks},
    {W::not_sorting, kNotSorting},
    {W::closing, kClosings},
    {W::rank_word, kLastRanks},
    {W::countdown, kLastRanks},
    // Component values.
    {W::label_verb, kLabelVerbs},
    {W::counts_before, kCountsBefore},
    {W::in_parts, one(kInParts)},
    // Corrections.
    {W::correction, kCorrections},
    {W::correction_filler, kCorrectionFillers},
    {W::correction_lead, kCorrectionLeads},
    {W::correction_still, one(kCorrectionStill)},
    {W::correction_break, kCorrectionBreaks},
    {W::correction_copula, kCorrectionCopulas},
    {W::correction_negating, one(kCorrectionNegating)},
    {W::correction_swap, kCorrectionSwaps},
    // The wording a question is read in.
    {W::by, one(kBy)},
    {W::sales_person, kSalesPeople},
};

}  // namespace

// Only ASCII letters count. Full-width and accented letters return false.
bool latin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Uses Python's whitespace test, so newlines, tabs and the ideographic space U+3000 all count as
// blanks.
bool blank(char32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }

// Lexicon numerals come first, then any Unicode decimal digit. For example, 十 gives 10 and 两 gives
// 2 from kNumerals, '7' or '７' gives 7 from the digit test, and a character that is neither gives
// -1.
long numeral_value(char32_t c) {
    if (const long value = lexicon().value_of(c); value >= 0)
        return value;
    const int digit = Py_UNICODE_TODECIMAL(static_cast<Py_UCS4>(c));
    return digit >= 0 ? digit : -1;
}

// Node 0 is the root, created here, so every word hangs off it. The three steps run in this order
// so that widening sees every node, including those added for the numerals.
Lexicon::Lexicon() : nodes_(1) {
    for (const Table& table : kTables)
        for (std::u32string_view word : table.words)
            add(word, table.cls);
    // A numeral that is also listed in a table (一, 十, 万) already has its node; add then only
    // reuses the path.
    for (const auto& [numeral, value] : kNumerals) {
        const char32_t word[] = {numeral};
        // An empty Classes leaves the node's classes as they are, so this step adds a path or
        // value without changing any class a table gave.
        add(std::u32string_view(word, 1), Classes());  // a value, no class: numeral_value() reads it
        // Sets the value on the one-character node just reached from the root; value_of reads it
        // back.
        nodes_[child(0, numeral)].value = value;
    }
    // Repeats passes over kImplies until no class is added, so chains close whatever the row
    // order. For example, 多 (a degree) gains extreme and then position_ask.
    for (Node& node : nodes_)
        for (bool widened = true; widened;) {
            widened = false;
            for (const auto& [narrow, wide] : kImplies)
                if (node.classes.has(narrow) && !node.classes.has(wide)) {
                    node.classes |= wide;
                    widened = true;
                }
        }
}

// Only one-character words can hold a value. A character with no node returns -1, and
// numeral_value accepts only values of 0 and above.
long Lexicon::value_of(char32_t c) const {
    const uint32_t node = child(0, key_of(c));
    return node == 0 ? -1 : nodes_[node].value;
}

// Characters pass through key_of both here and in every lookup, so a word is found under the same
// keys it was stored with.
void Lexicon::add(std::u32string_view word, Classes classes) {
    uint32_t node = 0;
    for (char32_t raw : word) {
        const char32_t c = key_of(raw);
        uint32_t next = child(node, c);
        if (next == 0) {
            next = static_cast<uint32_t>(nodes_.size());
            auto& edges = nodes_[node].next;
            // lower_bound on (c, 0) finds the first edge whose character is not below c, so the
            // edge list stays sorted for the binary search in child().
            edges.insert(std::lower_bound(edges.begin(), edges.end(), std::make_pair(c, uint32_t{0})),
                         {c, next});
            // Appended only after the insert: emplace_back may reallocate nodes_, which would
            // leave the edges reference dangling.
            nodes_.emplace_back();
        }
        node = next;
    }
    // OR-ing makes a repeated word or a word listed under several classes accumulate classes;
    // adding the same word twice changes nothing.
    nodes_[node].classes |= classes;
    // The longest word's length, counted in characters as written in the tables.
    longest_ = std::max(longest_, word.size());
}

// Returns 0 for "no edge". That value cannot be mistaken for a real child, because the root is
// never anyone's child.
uint32_t Lexicon::child(uint32_t node, char32_t c) const {
    const auto& edges = nodes_[node].next;
    auto found = std::lower_bound(edges.begin(), edges.end(), std::make_pair(c, uint32_t{0}));
    return found != edges.end() && found->first == c ? found->second : 0;
}

// Walks the whole word from the root and fails at the first missing edge. A word that is only a
// prefix of a listed one (such as 排个 of 排个序) reaches a node that holds only the classes given to
// it as a word of its own.
bool Lexicon::is(std::u32string_view word, Classes classes) const {
    uint32_t node = 0;
    for (char32_t c : word)
        if ((node = child(node, key_of(c))) == 0)
            return false;
    // The empty word would stop at the root; the explicit check makes it false whatever the root
    // holds.
    return !word.empty() && nodes_[node].classes.meets(classes);
}

// Returns 0 when i is at or past the end of the text without consulting the trie. Otherwise it
// keeps the length of the last match reported at i whose classes meet the asked ones, and 0 when
// none does.
size_t word_at(const std::u32string& text, size_t i, Classes classes) {
    size_t longest = 0;
    if (i < text.size())
        lexicon().each_at(text, i, [&](const Lexicon::Match& m) {
            if (m.classes.meets(classes))
                longest = m.length;
        });
    return longest;
}

// Reads the tables, not the trie. Classes gained through kImplies are absent, and a word listed
// twice under the class appears twice.
std::vector<std::u32string_view> words_of(W cls) {
    std::vector<std::u32string_view> words;
    for (const Table& table : kTables)
        if (table.cls == cls)
            words.insert(words.end(), table.words.begin(), table.words.end());
    return words;
}

// Looks up the single character as a one-character word, so only characters listed alone under a
// class answer true.
bool char_is(char32_t c, Classes classes) { return lexicon().is(std::u32string_view(&c, 1), classes); }

// A function-local static: built on the first call, with the initialisation synchronised by the
// language, and shared by every later call.
const Lexicon& lexicon() {
    static const Lexicon compiled;
    return compiled;
}

}  // namespace blueprint::wording
