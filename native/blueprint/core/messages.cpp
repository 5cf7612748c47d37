// The texts the planner hands to the agent: clarification, block and
// disclosure messages, what an answer must not do, platform labels, the
// refresh recovery and the rule for matching filter values. They are part of
// the contract, so they stand exactly as the agent must quote them, and each
// table is a read-only view shared by every call.
#include "../ops.hpp"

#include <initializer_list>
#include <string_view>

namespace blueprint {
namespace {

struct Row {
    std::string_view key;
    std::string_view text;
};

// A code-to-text table in the given key order, handed out read-only.
nb::object read_only_table(std::initializer_list<Row> rows) {
    nb::dict table;
    for (const Row& row : rows)
        table[vx::lit(row.key)] = vx::lit(row.text);
    return vx::mapping_proxy(table);
}

}  // namespace

nb::object clarification_messages() {
    return read_only_table({
        {"dataset_constraints", "需要先澄清并确认满足所需业务范围、维度和指标的数据集。"},
        {"query", "查询内容为空，请补充要查询的业务数据、时间范围与筛选条件。"},
        {"business_scope",
         "未能识别出明确的业务范围与指标，请补充要查的数据主题（如销售、广告、库存、物流）以及具体指标名称。"},
        {"dataset_selection",
         "多个数据集与当前请求同等匹配，请在给出的候选数据集中确认使用哪一个（可直接在请求中写明数据集名称）。"},
        {"business_dataset",
         "当前命中的是权限枚举组件或多个同名数据集，无法唯一确定业务数据集，请确认要使用的具体业务数据集。"},
        {"dataset_not_available_in_current_scope",
         "请求中提到的数据集标识不在当前账号的授权范围内，请改用当前账号已授权的数据集。"},
        {"incompatible_scope", "请求中的广告类型与平台组合互不兼容，请确认要查询的广告类型或平台范围。"},
        {"dataset_identity", "需要先确认要查询的数据集。"},
        {"platform_scope", "需要先确认平台范围。"},
        {"ad_type", "需要先确认广告类型。"},
        {"grain", "需要先确认查询粒度。"},
        {"field_identity", "点名字段对应多个同名物理字段，当前中文标签无法唯一绑定。"},
        {"time_scope_confirmation", "未识别到明确时间范围，需要确认是否使用默认近30天。"},
        {"recommended_fields_confirmation", "用户未点名完整字段，需要确认是否采用系统推荐字段。"},
        {"default_dataset_confirmation",
         "未明确指定数据集，建议使用已授权且兼容的即时综合数据集，需要确认是否采用。"},
        {"time_comparison_unsupported", "该数据集没有日期字段，无法按时间筛选，也无法做环比或同比。"},
        {"metric_not_in_dataset",
         "当前数据集没有请求的指标，请更换数据集，或改用该数据集已有的指标（见 field_suggestions_zh 的近似字段）。"},
        {"metric_unresolved",
         "问题问的是金额或数量，但没有对应到当前数据集的任何指标，请确认要查询的指标（见 pending_confirmations_zh 列出的该数据集指标）。"},
        {"dimension_not_in_dataset",
         "当前数据集没有请求的分组维度，请更换数据集，或改用该数据集已有的维度（见 field_suggestions_zh 的近似字段）。"},
        {"unsupported_currency",
         "请求的币种不在支持范围（仅支持 USD/GBP/CAD/EUR/JPY/CNY），请改用支持的币种，或确认按默认币种查询。"},
        {"component_filter_value_unmatched",
         "筛选值在当前账号授权枚举中没有唯一完整等值成员，请从 component_candidates_zh 中指定准确取值。"},
        {"component_filter_unauthorized",
         "请求的筛选值均不在当前账号授权范围内，已阻止扩大为全范围查询，请改用当前账号可见的取值。"},
        {"component_filter_field_ambiguous", "同一取值同时属于多个筛选字段，请指明要按哪个字段筛选。"},
        {"snapshot_metric_window_conflict",
         "库存等快照指标只反映某一天的切面，不能与按时间窗累加的流量指标在同一查询里共用多日窗口：请按日期维度分组查看，或把快照指标与流量指标拆成两次查询。"},
    });
}

nb::object business_dataset_messages() {
    return read_only_table({
        {"query_component",
         "命中的是权限枚举组件数据集，只能用于查询筛选项的可选值，不能作为业务结果数据集取数。请改为指定一个业务数据集。"},
        {"name_conflict",
         "当前账号内存在多个中文名完全相同的数据集，无法唯一确定要查哪一个。请按候选卡片中的同名序号或代表字段选择其一。"},
    });
}

nb::object block_reason_messages() {
    return read_only_table({
        {"block_platform_scope_unsupported",
         "请求中的平台不在当前规划规则支持的平台范围内，无法构造平台筛选条件。"},
        {"block_platform_scope_not_authorized",
         "当前账号的平台权限枚举中没有请求的平台，本次未执行查询。"},
        {"block_platform_filter_missing_component",
         "该数据集没有可用的平台权限枚举组件，无法校验平台筛选值，本次未执行查询。"},
        {"block_platform_enum_ambiguous", "平台权限枚举值同时命中多个平台语义，禁止猜测，本次未执行查询。"},
    });
}

nb::object disclosure_messages() {
    return read_only_table({
        {"permission_enum_required", "正式查询前需要按当前账号权限枚举确认平台筛选值。"},
        {"dataset_confirmation_required", "需要先确认满足本次业务范围和字段要求的数据集。"},
        {"field_confirmation_required", "需要先确认所需维度和指标。"},
        {"blocked_reason_required", "需要说明当前查询被阻断的原因。"},
    });
}

nb::object platform_member_labels() {
    return read_only_table({
        {"amazon_sc", "亚马逊SC"},
        {"amazon_vc", "亚马逊VC"},
        {"tiktok", "TikTok"},
        {"walmart", "Walmart"},
        {"wayfair", "Wayfair"},
        {"temu", "Temu"},
        {"shopify", "Shopify"},
        {"shein", "SHEIN"},
        {"sams", "山姆"},
    });
}

nb::object forbidden_output_messages() {
    return vx::str_tuple({
        "不得向用户展示英文数据集标识或内部技术标识。",
        "不得把内部技术标识作为业务判断理由。",
        "未完成当前账号权限枚举校验时，不得声称正式平台筛选范围已确定。",
        "筛选组件存在唯一精确或规范化等值命中时，不得把仅因名称包含该文本的其他枚举成员一并查询。",
        "不得自行心算、猜测或替换相对时间及年份；只能使用规划器由 Python 生成的绝对日期窗口。",
    });
}

nb::object metadata_upgrade_command() { return vx::lit("vexlor skills upgrade vex-dataset-query"); }

// One row per recovery state: (hint, command). The command is the very
// METADATA_UPGRADE_COMMAND string, bound just before this table.
nb::object refresh_recovery() {
    nb::dict table;
    table[vx::lit("refresh_failed")] = vx::make_tuple(
        {vx::lit("自动刷新失败：手动执行 recovery_command 刷新后重跑本规划命令；仍失败时向用户如实说明元数据异常，并按 references/feedback-guide.md 提交一次反馈。"),
         op::METADATA_UPGRADE_COMMAND.get()});
    return vx::mapping_proxy(table);
}

// How a filter value the user names is matched against the account's
// enumerated values. The contract publishes a copy of it, so its
// `normalizations` is a list, equal to the copy's.
nb::object filter_value_match_policy() {
    nb::dict policy = vx::make_dict({
        {vx::lit("strategy"), vx::lit("exact_normalized_then_clarify")},
        {vx::lit("normalizations"),
         vx::str_list({"NFKC", "trim", "casefold", "department_arabic_chinese_numeral_equivalence"})},
        {vx::lit("exact_match_is_exclusive"), vx::py_bool(true)},
        {vx::lit("exact_match_confirmation_required"), vx::py_bool(false)},
        {vx::lit("substring_match_allowed"), vx::py_bool(false)},
        {vx::lit("no_exact_match_action"), vx::lit("clarify_required")},
        {vx::lit("rule_zh"),
         vx::lit("先对用户筛选值与当前账号组件枚举原值做规范化完整等值比较；部门名称额外允许阿拉伯数字与中文数字等价。唯一等值命中时只使用该枚举原值并直接执行，不得再次向用户确认，也不得加入仅包含请求文本的其他成员；无唯一等值命中时必须让用户澄清。例如“9部”只匹配“九部”，不匹配“项目九部”；“瀚溪朗”不匹配“瀚溪朗体系外”。")},
    });
    return vx::mapping_proxy(policy);
}

}  // namespace blueprint
