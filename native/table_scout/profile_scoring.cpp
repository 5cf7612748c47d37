// Profile scoring: one card profile becomes a scored dataset candidate, with a
// reason for every point it was given, its grain coverage and its ranking key.
#include "scout.hpp"

namespace scout {
namespace {

long long constant(const char* name) { return (long long)vx::as_index(vx::global(name)); }

// Reasons are written like f-strings: every part in its str() form.
nb::str text_of(nb::handle v) {
    PyObject* s = PyObject_Str(v.ptr());
    if (!s)
        vx::rethrow();
    return nb::steal<nb::str>(s);
}

nb::str reason(std::initializer_list<nb::handle> parts) {
    nb::list texts;
    for (nb::handle p : parts)
        texts.append(text_of(p));
    return vx::join("", texts);
}

// Every element of `part` is in `whole` (both iterables, tested with `in`).
bool is_subset(nb::handle part, nb::handle whole) {
    for (nb::handle value : vx::to_list(part))
        if (!vx::has_key(whole, value))
            return false;
    return true;
}

nb::object first_chars(nb::handle text, Py_ssize_t n) {
    PyObject* s = PySequence_GetSlice(text.ptr(), 0, n);
    if (!s)
        vx::rethrow();
    return nb::steal(s);
}

// A requested value scores when the card's expanded platforms (or plain
// values) include all of the value's members: a platform group is covered
// only when every member platform is.
void score_slots(nb::handle profile, nb::handle slots, nb::handle rules, long long& score,
                 nb::list& reasons) {
    nb::str filterable = vx::lit("filterable");
    nb::str prefix = vx::lit("filter:");
    nb::str colon = vx::lit(":");
    for (nb::handle entry : vx::items(slots)) {
        nb::object name = entry[0];
        nb::object supported = vx::item(vx::item(profile, "slots"), name);
        for (nb::handle value : vx::sorted(entry[1])) {
            if (vx::length(supported) == 0)
                continue;
            nb::object single = vx::make_set(vx::make_list({value}));
            nb::object wanted = vx::call("_expanded_values", name, single, rules);
            nb::object offered = vx::call("_expanded_values", name, supported, rules);
            if (!is_subset(wanted, offered))
                continue;
            if (vx::equal(vx::item(vx::item(profile, "slot_modes"), name), filterable)) {
                score += constant("FIELD_TEXT_SCORE");
                reasons.append(reason({prefix, name, colon, value}));
            } else {
                score += constant("DATASET_TEXT_SCORE");
                reasons.append(reason({name, colon, value}));
            }
        }
    }
}

// Keeps the first two residual terms found in `text`, each worth `points`.
void score_fragments(nb::handle residual_terms, nb::handle text, const char* label,
                     const char* points, long long& score, nb::list& reasons) {
    nb::object hits = vx::call("_matching_fragments", residual_terms, text);
    nb::str tag = vx::lit(label);
    Py_ssize_t kept = 0;
    for (nb::handle hit : vx::to_list(hits)) {
        if (kept++ == 2)
            break;
        score += constant(points);
        reasons.append(reason({tag, first_chars(hit, 48)}));
    }
}

nb::str field_text(nb::handle card) {
    nb::list terms;
    for (nb::handle key : vx::to_list(vx::global("FIELD_TERM_KEYS")))
        for (nb::handle term : vx::to_list(vx::item(card, key)))
            terms.append(term);
    return vx::join(" ", terms);
}

nb::object score_profile(nb::object profile, nb::object domains, nb::object slots,
                         nb::object residual_terms, nb::object rules, nb::object query,
                         nb::object metric_terms) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_list(residual_terms, "residual_terms");
    vx::expect_dict(rules, "rules");
    vx::expect_str(query, "query");

    nb::object card = vx::item(profile, "card");
    long long score = 0;
    nb::list reasons;

    nb::object card_domains = vx::item(profile, "domains");
    nb::list shared;
    for (nb::handle domain : vx::to_list(domains))
        if (vx::has_key(card_domains, domain))
            shared.append(domain);
    nb::str domain_tag = vx::lit("domain:");
    for (nb::handle domain : vx::sorted(shared)) {
        score += constant("INTENT_PATTERN_SCORE");
        reasons.append(reason({domain_tag, domain}));
    }

    score_slots(profile, slots, rules, score, reasons);
    score_fragments(residual_terms, vx::item(profile, "text"), "text:", "DATASET_TEXT_SCORE", score,
                    reasons);
    score_fragments(residual_terms, field_text(card), "field:", "FIELD_TEXT_SCORE", score, reasons);

    if (vx::truth(vx::call("_default_ad_report", profile, slots, query))) {
        score += constant("DEFAULT_AD_REPORT_SCORE");
        reasons.append(vx::lit("default_ad_report"));
    }
    nb::object hint = vx::call("_dataset_business_hint", profile, query);
    if (!hint.is_none()) {
        score += constant("EXPLICIT_DESCRIPTION_SCORE");
        nb::object pattern = hint[0];
        reasons.append(reason({vx::lit("business_hint:"), pattern.attr("pattern")}));
    }

    nb::object alias = vx::item(card, "dataset_alias");
    nb::object name = vx::item(card, "dataset_name");
    nb::object category = vx::item(card, "dataset_category");
    nb::object coverage = vx::call("_extra_slot_terms", profile, slots, rules);
    nb::object rank = vx::call("_semantic_rank", profile, domains, slots, rules, query, metric_terms);
    return vx::make_dict({{"dataset_alias", alias},
                          {"dataset_name", name},
                          {"dataset_category", category},
                          {"score", vx::py_int(score)},
                          {"reasons", reasons},
                          {"grain_coverage", coverage},
                          {"_semantic_rank", rank}});
}

}  // namespace

void define_profile_scoring(nb::module_& m) {
    m.def("_score_profile", &score_profile, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"),
          vx::arg("residual_terms"), vx::arg("rules"), vx::arg("query"),
          vx::arg("metric_terms") = nb::tuple());
}

}  // namespace scout
