// The mandatory sentence for a dataset whose fixed scope is wider than the
// request. A finer grain can be summed up to the requested one; any other
// surplus (platforms, ad types) cannot be filtered out and is in the totals.
#include "../ops.hpp"
#include "records.hpp"

namespace blueprint {
using namespace fields;

namespace {
constinit vx::Key k_grain{"grain"};
constinit vx::Key k_slot_label_zh{"slot_label_zh"};
constinit vx::Key k_requested_zh{"requested_zh"};
constinit vx::Key k_surplus_zh{"surplus_zh"};
constinit vx::Key k_value_separator{"、"};
constinit vx::Key k_grain_head{"所选数据集的"};
constinit vx::Key k_grain_middle{"比请求更细，额外覆盖："};
constinit vx::Key k_grain_tail{"；结论中必须说明这一口径差异，不得把更细粒度的明细当成请求粒度的汇总。"};
constinit vx::Key k_scope_head{"所选数据集无法按"};
constinit vx::Key k_scope_middle{"筛选，返回数据已包含 "};
constinit vx::Key k_scope_requested{"，是把这些一起算进来的合计；结论中必须说明这一范围差异，不得当作纯 "};
constinit vx::Key k_scope_tail{" 的数据汇报。"};

// The Chinese labels of a value list, each in its text form, joined with 、.
nb::object value_list(nb::handle detail, const vx::Key& key) {
    nb::list texts;
    for (nb::handle value : vx::or_empty_tuple(vx::get(detail, key)))
        texts.append(nb::str(value));
    return vx::join(k_value_separator, texts);
}
}  // namespace

nb::object slot_surplus_disclosure_zh(nb::handle slot_name, nb::handle detail) {
    vx::expect_str(slot_name, "slot_name");
    vx::expect_dict(detail, "detail");
    nb::object label = vx::get(detail, k_slot_label_zh);
    label = nb::str(vx::truth(label) ? label : nb::borrow(slot_name));
    nb::object surplus = value_list(detail, k_surplus_zh);
    nb::object requested = value_list(detail, k_requested_zh);
    if (vx::str_equal(slot_name, k_grain))
        return vx::concat({k_grain_head, label, k_grain_middle, surplus, k_grain_tail});
    return vx::concat({k_scope_head, label, k_scope_middle, surplus, k_scope_requested, requested, k_scope_tail});
}

}  // namespace blueprint
