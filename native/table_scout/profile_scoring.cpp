// Profile scoring: one card profile becomes a scored dataset candidate, with a
// reason for every point it was given, its grain coverage and its ranking key.
// Reasons are written like f-strings: every part in its str() form.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key domain_tag{"domain:"}, filter_tag{"filter:"}, colon{":"}, text_tag{"text:"}, field_tag{"field:"};
constinit vx::Key default_ad_report_reason{"default_ad_report"}, business_hint_tag{"business_hint:"};

// How many characters of a fragment a reason quotes, and how many fragments
// of one text score.
constexpr Py_ssize_t kQuotedChars = 48;
constexpr Py_ssize_t kScoredFragments = 2;

class Scoring {
  public:
    long long score = 0;
    nb::list reasons;

    void add(const vx::Global& points, nb::handle reason) {
        score += (long long)vx::as_index(points.get());
        reasons.append(reason);
    }
};

// A requested value scores when the card's expanded platforms (or plain
// values) include all of the value's members: a platform group is covered
// only when every member platform is.
void score_slots(Scoring& s, nb::handle profile, nb::handle slots, nb::handle rules) {
    for_each_item(slots, [&](nb::handle name, nb::handle requested) {
        nb::object supported = vx::item(vx::item(profile, word::slots), name);
        nb::object offered;
        for (nb::handle value : vx::sorted(requested)) {
            if (vx::length(supported) == 0)
                continue;
            if (!offers_value(name, value, supported, rules, offered))
                continue;
            if (vx::equal(vx::item(vx::item(profile, word::slot_modes), name), word::filterable))
                s.add(op::FIELD_TEXT_SCORE, vx::concat({filter_tag, nb::str(name), colon, nb::str(value)}));
            else
                s.add(op::DATASET_TEXT_SCORE, vx::concat({nb::str(name), colon, nb::str(value)}));
        }
    });
}

// Keeps the first residual terms found in `text`, each worth `points`.
void score_fragments(Plan& plan, Scoring& s, nb::handle residual_terms, nb::handle text, const vx::Key& tag,
                     const vx::Global& points) {
    Py_ssize_t kept = 0;
    for (nb::handle hit : op::_matching_fragments(plan, residual_terms, text)) {
        if (kept++ == kScoredFragments)
            break;
        s.add(points, vx::concat({tag, nb::str(vx::head(hit, kQuotedChars))}));
    }
}

}  // namespace

nb::dict score_profile(Plan& plan, nb::handle profile, nb::handle domains, nb::handle slots,
                       nb::handle residual_terms, nb::handle rules, nb::handle query, nb::handle metric_terms) {
    vx::expect_dict(profile, "profile");
    vx::expect_set(domains, "domains");
    vx::expect_dict(slots, "slots");
    vx::expect_list(residual_terms, "residual_terms");
    vx::expect_dict(rules, "rules");
    vx::expect_str(query, "query");

    nb::object card = vx::item(profile, word::card);
    Scoring s;
    nb::object card_domains = vx::item(profile, word::domains);
    nb::list shared;
    for (nb::handle domain : domains)
        if (vx::contains(card_domains, domain))
            shared.append(domain);
    if (PyList_Sort(shared.ptr()) != 0)
        vx::rethrow();
    for (nb::handle domain : shared)
        s.add(op::INTENT_PATTERN_SCORE, vx::concat({domain_tag, nb::str(domain)}));

    score_slots(s, profile, slots, rules);
    nb::object text = vx::item(profile, word::text);
    // Without residual words nothing can match, so the texts are neither
    // built nor normalized (a replaced _matching_fragments still sees them).
    if (PyList_GET_SIZE(residual_terms.ptr()) > 0 || !op::_matching_fragments.owned()) {
        score_fragments(plan, s, residual_terms, text, text_tag, op::DATASET_TEXT_SCORE);
        score_fragments(plan, s, residual_terms, plan.field_text(card), field_tag, op::FIELD_TEXT_SCORE);
    }

    if (op::_default_ad_report(plan, profile, slots, query))
        s.add(op::DEFAULT_AD_REPORT_SCORE, default_ad_report_reason);
    nb::object hint = op::_dataset_business_hint(plan, profile, query);
    if (!hint.is_none()) {
        nb::object pattern = hint[0];
        nb::object source = nb::getattr(pattern, word::pattern);
        s.add(op::EXPLICIT_DESCRIPTION_SCORE, vx::concat({business_hint_tag, nb::str(source)}));
    }

    static constinit vx::DictShape<7> scored_candidate{{&word::dataset_alias, &word::dataset_name,
                                                        &word::dataset_category, &word::score, &word::reasons,
                                                        &word::grain_coverage, &word::semantic_rank}};
    nb::object alias = vx::item(card, word::dataset_alias), name = vx::item(card, word::dataset_name);
    nb::object category = vx::item(card, word::dataset_category);
    nb::object coverage = op::_extra_slot_terms(profile, slots, rules);
    nb::object rank = op::_semantic_rank(plan, profile, domains, slots, rules, query, metric_terms);
    return scored_candidate.make({alias, name, category, vx::py_int(s.score), s.reasons, coverage, rank});
}

}  // namespace scout
