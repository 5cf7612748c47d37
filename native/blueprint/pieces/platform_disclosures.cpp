// The sentences an answer owes the user when the platform scope queried is not
// what was literally asked: honoured exclusions, a bare "亚马逊" read as
// both Amazon accounts, and named platforms of which the account may hold
// only part.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_excluded_semantic_members{"excluded_semantic_members"};
constinit vx::Key k_requested_slots{"requested_slots"};
constinit vx::Key k_enum_resolution{"enum_resolution"};
constinit vx::Key k_status{"status"};
constinit vx::Key k_resolved{"resolved"};
constinit vx::Key k_resolved_members{"resolved_semantic_members"};
constinit vx::Key k_missing_members{"missing_semantic_members"};
constinit vx::Key k_amazon{"amazon"};

constinit vx::Key k_enumeration_comma{"、"};
constinit vx::Key k_plus{" + "};
constinit vx::Key k_excluded_head{"已按用户要求排除"};
constinit vx::Key k_excluded_tail{"，未将排除项重新扩入查询范围。"};
constinit vx::Key k_bare_amazon_default{"用户未指定亚马逊SC或亚马逊VC，本次默认按亚马逊SC + 亚马逊VC处理。"};
constinit vx::Key k_bare_amazon_blocked{
    "「亚马逊」按亚马逊SC + 亚马逊VC解释，但本次查询被阻断，未按该范围执行任何取数。"};
constinit vx::Key k_partial_head{"当前账号实际可用范围为"};
constinit vx::Key k_partial_middle{"，未枚举到"};
constinit vx::Key k_partial_tail{"；本次直接查询可用部分，不把结果表述为完整亚马逊范围。"};
constinit vx::Key k_partial_request_tail{"；本次直接查询可用部分，不把结果表述为完整请求范围。"};

// Display labels of member codes, in order; a code the label table lacks is
// shown as itself.
nb::list member_labels(nb::handle members, nb::handle labels) {
    nb::list shown;
    if (!vx::truth(members))
        return shown;
    for (nb::handle member : members) {
        nb::str code = vx::text_form(member);
        shown.append(vx::get(labels, code, code));
    }
    return shown;
}

// Only the slot value "amazon" itself is a bare Amazon request.
bool asks_bare_amazon(nb::handle platform) {
    nb::object slots = vx::get(platform, k_requested_slots);
    if (slots.is_none())
        return false;
    for (nb::handle slot : slots)
        if (vx::equal(slot, k_amazon))
            return true;
    return false;
}

// "当前账号实际可用范围为A，未枚举到B" + tail, appended when the enumeration
// resolved part of the requested members and missed the rest.
void add_partial_authorization(nb::list& texts, nb::handle platform, nb::handle labels, bool bare_amazon) {
    nb::object resolution = vx::filled(platform, k_enum_resolution);
    if (resolution.is_none() || !vx::equal(vx::get(resolution, k_status), k_resolved))
        return;
    nb::list resolved = member_labels(vx::get(resolution, k_resolved_members), labels);
    nb::list missing = member_labels(vx::get(resolution, k_missing_members), labels);
    if (vx::length(resolved) == 0 || vx::length(missing) == 0)
        return;
    const vx::Key& tail = bare_amazon ? k_partial_tail : k_partial_request_tail;
    texts.append(
        vx::concat({k_partial_head, vx::join(k_plus, resolved), k_partial_middle, vx::join(k_plus, missing), tail}));
}
}  // namespace

nb::handle bare_amazon_default_text() { return k_bare_amazon_default; }

// An exclusion takes the place of the bare Amazon texts; either way a
// requested member the account does not hold is told, not dropped in silence.
nb::object platform_scope_disclosures(nb::handle platform, nb::handle blocked) {
    vx::expect_dict(platform, "platform");
    nb::object labels = op::PLATFORM_MEMBER_LABELS.get();
    nb::list excluded = member_labels(vx::get(platform, k_excluded_semantic_members), labels);
    const bool is_blocked = vx::truth(blocked);
    nb::list texts;
    if (vx::length(excluded) > 0) {
        texts.append(vx::concat({k_excluded_head, vx::join(k_enumeration_comma, excluded), k_excluded_tail}));
        if (is_blocked)
            return texts;
    }
    const bool bare_amazon = asks_bare_amazon(platform);
    if (vx::length(excluded) == 0 && bare_amazon)
        texts.append(is_blocked ? k_bare_amazon_blocked : k_bare_amazon_default);
    // A blocked query must not claim that anything was queried.
    if (!is_blocked)
        add_partial_authorization(texts, platform, labels, bare_amazon);
    return texts;
}

}  // namespace blueprint
