// Chinese metric evidence of a card for a question, and the default ad report:
// the card that answers an ad-type question without a grain by itself.
#include "scout.hpp"

namespace scout {
namespace {

// A technical name such as "order_qty" is no evidence that the card speaks
// the user's Chinese wording, so pure-ASCII normal forms never count.
bool is_ascii_text(nb::handle s) {
    if (PyUnicode_Check(s.ptr()))
        return PyUnicode_IS_ASCII(s.ptr());
    return vx::truth(s.attr("isascii")());
}

bool ends_with(nb::handle s, nb::handle suffix) {
    if (PyUnicode_Check(s.ptr()))
        return vx::ends_with(s, suffix);
    return vx::truth(s.attr("endswith")(suffix));
}

nb::object has_chinese_metric_evidence(nb::object query, nb::object profile) {
    vx::expect_str(query, "query");
    vx::expect_dict(profile, "profile");
    nb::object terms = vx::item(vx::item(profile, "card"), "metric_terms");
    nb::object normalize = vx::global("_normalize");
    for (nb::handle term : vx::to_list(terms)) {
        nb::object normal = normalize(term);
        if (vx::length(normal) < 2 || is_ascii_text(normal))
            continue;
        // The host matches the term as the card stores it.
        if (vx::truth(vx::call("_term_matches", term, query)))
            return vx::py_bool(true);
    }
    return vx::py_bool(false);
}

nb::object default_ad_report(nb::object profile, nb::object slots, nb::object query) {
    vx::expect_dict(profile, "profile");
    vx::expect_dict(slots, "slots");
    vx::expect_str(query, "query");
    nb::object card = vx::item(profile, "card");
    nb::object description = vx::call("_normalize", vx::get(card, "description"));
    nb::str ad_type = vx::lit("ad_type");
    if (!vx::has_key(slots, ad_type) || vx::has_key(slots, vx::lit("grain")))
        return vx::py_bool(false);
    // Exactly the requested ad types: a card summing more (or fewer) types is
    // no default report for the one asked about.
    nb::object supported = vx::item(vx::item(profile, "slots"), "ad_type");
    if (!vx::equal(supported, vx::item(slots, "ad_type")))
        return vx::py_bool(false);
    if (!ends_with(description, vx::lit("广告数据集")))
        return vx::py_bool(false);
    return vx::call("_has_chinese_metric_evidence", query, profile);
}

}  // namespace

void define_metric_evidence(nb::module_& m) {
    m.def("_has_chinese_metric_evidence", &has_chinese_metric_evidence, vx::arg("query"),
          vx::arg("profile"));
    m.def("_default_ad_report", &default_ad_report, vx::arg("profile"), vx::arg("slots"),
          vx::arg("query"));
}

}  // namespace scout
