// Chinese metric evidence of a card for a question, and the default ad report:
// the card that answers an ad-type question without a grain by itself.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key isascii{"isascii"}, endswith{"endswith"};
constinit vx::Key ad_report_ending{"广告数据集"};

// A technical name such as "order_qty" is no evidence that the card speaks
// the user's Chinese wording, so pure-ASCII normal forms never count. A
// normal form that is no str is asked through its own methods.
bool ascii_only(nb::handle form) {
    if (vx::is_str(form))
        return PyUnicode_IS_ASCII(form.ptr());
    return vx::truth(vx::call_method(form, isascii));
}

bool form_ends_with(nb::handle form, nb::handle suffix) {
    if (vx::is_str(form))
        return vx::ends_with(form, suffix);
    return vx::truth(vx::call_method(form, endswith, suffix));
}

}  // namespace

bool has_chinese_metric_evidence(Plan& plan, nb::handle query, nb::handle profile) {
    vx::expect_str(query, "query");
    vx::expect_dict(profile, "profile");
    nb::object terms = vx::item(vx::item(profile, word::card), word::metric_terms);
    for (nb::handle term : terms) {
        nb::object form = plan.normalize(term);
        if (vx::length(form) < 2 || ascii_only(form))
            continue;
        // The host matches the term as the card stores it.
        if (vx::truth(op::_term_matches(term, query)))
            return true;
    }
    return false;
}

bool default_ad_report(Plan& plan, nb::handle profile, nb::handle slots, nb::handle query) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_str(query, "query");
    nb::object card = vx::item(profile, word::card);
    nb::object description = plan.normalize(vx::get(card, word::description));
    if (!vx::contains(slots, word::ad_type) || vx::contains(slots, word::grain))
        return false;
    // Exactly the requested ad types: a card summing more (or fewer) types is
    // no default report for the one asked about.
    nb::object supported = vx::item(vx::item(profile, word::slots), word::ad_type);
    if (!vx::equal(supported, vx::item(slots, word::ad_type)))
        return false;
    if (!form_ends_with(description, ad_report_ending))
        return false;
    return op::_has_chinese_metric_evidence(plan, query, profile);
}

}  // namespace scout
