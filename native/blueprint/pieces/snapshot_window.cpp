// A snapshot metric is a state on one day, and the backend would add daily
// snapshots up across a window; so the window collapses to the latest
// complete snapshot day, and a comparison period to its own last day.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_start{"start"};
constinit vx::Key k_end{"end"};
constinit vx::Key k_reference_date{"reference_date"};
constinit vx::Key k_comparison{"comparison"};
constinit vx::Key k_label_zh{"label_zh"};
constinit vx::Key k_fromisoformat{"fromisoformat"};
constinit vx::Key k_isoformat{"isoformat"};
constinit vx::Key k_snapshot_head{"快照口径：最新完整快照日 "};
constinit vx::Key k_window_head{"（请求窗口 "};
constinit vx::Key k_window_joiner{" ~ "};
constinit vx::Key k_window_tail{"）"};
constinit vx::Key k_comparison_label{"对比周期"};
constinit vx::Key k_comparison_head{"（取该周期末日 "};
constinit vx::Key k_comparison_tail{" 的快照）"};

nb::object iso_date(nb::handle text) { return vx::call_method(op::date_type.get(), k_fromisoformat, text); }

// The comparison read on its own last day, as the window is; its end is
// quoted as the window held it, not reparsed.
nb::object comparison_snapshot(nb::handle comparison) {
    nb::object end = vx::item(comparison, k_end);
    nb::dict copy = vx::dict_copy(comparison);
    copy[k_start.get()] = end;
    copy[k_end.get()] = end;
    nb::object label = vx::get(comparison, k_label_zh, k_comparison_label);
    copy[k_label_zh.get()] =
        vx::concat({vx::text_form(label), k_comparison_head, vx::text_form(end), k_comparison_tail});
    return copy;
}
}  // namespace

nb::object snapshot_scope(nb::handle scope) {
    vx::expect_dict(scope, "scope");
    nb::object start_text = vx::item(scope, k_start);
    nb::object end_text = vx::item(scope, k_end);
    nb::object start = iso_date(start_text);
    nb::object end = iso_date(end_text);
    nb::object reference = iso_date(vx::item(scope, k_reference_date));
    // Today's snapshot is usually incomplete, so yesterday is the latest
    // complete day; a window wholly in the past keeps its own last day.
    nb::object latest = reference - op::timedelta(vx::py_int(1));
    nb::object day = vx::less(end, latest) ? end : (vx::less(start, latest) ? latest : start);
    nb::object day_text = vx::call_method(day, k_isoformat);
    nb::dict window = vx::dict_copy(scope);
    window[k_start.get()] = day_text;
    window[k_end.get()] = day_text;
    window[k_label_zh.get()] =
        vx::concat({k_snapshot_head, day_text, k_window_head, vx::text_form(start_text), k_window_joiner,
                    vx::text_form(end_text), k_window_tail});
    nb::object comparison = vx::get(scope, k_comparison);
    if (vx::is_dict(comparison) && vx::truth(vx::get(comparison, k_end)))
        window[k_comparison.get()] = comparison_snapshot(comparison);
    return window;
}

}  // namespace blueprint
