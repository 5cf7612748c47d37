// The semantic tier: when the question names no dataset, read its business
// semantics, keep the datasets that cover them, rank and score those, and
// select only with a clear lead; offer the default dataset where allowed.
#include "ops.hpp"

namespace scout {
namespace {

constinit vx::Key mixed{"mixed"}, incompatible_scope{"incompatible_scope"};

bool is_normal(nb::handle profile) {
    return vx::equal(vx::item(vx::item(profile, word::card), word::dataset_category), word::normal);
}

// What the tier reads from the question once.
struct Reading {
    nb::object semantics;
    nb::object host_slots;  // the host's own slots mapping, handed to every result
    nb::list domain_order;  // distinct domains, in the host's order
    nb::set domains;
    nb::dict slots;        // slot name -> set of values, in the host's order
    nb::list value_order;  // per slot, its distinct values in the host's order
    nb::list metrics;
};

Reading read_question(nb::handle query, nb::handle rules) {
    Reading r;
    r.semantics = op::extract_query_semantics(query, rules);
    for (nb::handle domain : vx::item(r.semantics, word::domains)) {
        if (r.domains.contains(domain))
            continue;
        r.domains.add(domain);
        r.domain_order.append(domain);
    }
    r.host_slots = vx::item(r.semantics, word::slots);
    for_each_item(r.host_slots, [&](nb::handle name, nb::handle host_values) {
        nb::set values;
        nb::list order;
        for (nb::handle value : host_values) {
            if (values.contains(value))
                continue;
            values.add(value);
            order.append(value);
        }
        r.slots[name] = values;
        r.value_order.append(order);
    });
    r.metrics = vx::to_list(vx::item(r.semantics, word::metrics));
    return r;
}

nb::object intent_of(const Reading& r) {
    const Py_ssize_t n = vx::length(r.domain_order);
    if (n == 1)
        return r.domain_order[0];
    return nb::borrow(n >= 2 ? mixed : word::typed_selection);
}

// Rule terms and metric words the question already shows, so the residual
// terms do not count them a second time.
nb::set matched_terms_of(const Reading& r, nb::handle query, nb::handle rules) {
    nb::set matched;
    auto add_matching = [&](nb::handle record) {
        for (nb::handle term : vx::item(record, word::terms))
            if (vx::truth(op::_term_matches(term, query)))
                matched.add(term);
    };
    for (nb::handle domain : r.domain_order)
        add_matching(vx::item(vx::item(rules, word::domains), domain));
    // Walked by the list's own iterator, which holds each item: the list was
    // handed to host code, which str() may run.
    for (nb::handle metric : nb::handle(r.metrics))
        matched.add(nb::str(metric));
    // The walk holds each slot name: the slots were handed to host code, which
    // the rules' lookups may run again, and it ends with the slots read from
    // the question, however many that code added.
    Py_ssize_t i = 0;
    for_each_item(r.slots, [&](nb::handle name, nb::handle) {
        if (i == PyList_GET_SIZE(r.value_order.ptr()))
            return false;
        nb::object value_rules = vx::item(vx::item(rules, word::slots), name);
        for (nb::handle value : r.value_order[i++])
            add_matching(vx::item(value_rules, value));
        return true;
    });
    return matched;
}

class SemanticTier {
  public:
    SemanticTier(Plan& plan, nb::handle query, nb::handle rules, nb::handle profiles, Py_ssize_t limit)
        : plan_(plan), query_(query), rules_(rules), profiles_(profiles), limit_(limit),
          r_(read_question(query, rules)) {}

    nb::object run(bool default_dataset_rejected, bool recommend_default_dataset);

  private:
    nb::object result(const vx::Key& status, nb::handle candidates, const vx::Key* missing) {
        return op::_result(status, intent_, r_.host_slots, candidates, missing ? missing->get() : nb::none());
    }
    nb::object recommend(nb::handle built, bool override_existing) {
        return op::_with_default_dataset_recommendation(built, default_candidate_, vx::py_bool(override_existing));
    }
    nb::object clarify(const vx::Key& missing) {
        return recommend(result(word::clarify_required, nb::list(), &missing), false);
    }
    // The metric words go by keyword, also to a replaced _score_profile.
    nb::object score(nb::handle profile, nb::handle domains, nb::handle slots, nb::handle residual) {
        if (op::_score_profile.owned())
            return score_profile(plan_, profile, domains, slots, residual, rules_, query_, r_.metrics);
        return vx::call(op::_score_profile.get(), {profile, domains, slots, residual, rules_, query_},
                        {{word::metric_terms, r_.metrics}});
    }
    nb::object decide(nb::handle ranked, nb::handle gap, bool override_existing);
    nb::object residual_path(nb::handle residual);
    nb::object scored_path(nb::handle residual);
    bool prefer_default(nb::handle contenders);

    Plan& plan_;
    nb::handle query_, rules_, profiles_;
    Py_ssize_t limit_;
    Reading r_;
    nb::object intent_ = nb::none();
    bool specialized_hint_ = false;
    nb::object default_candidate_ = nb::none();
};

// Ready when the best candidate leads by the clarify gap, else the user
// chooses among the first ones.
nb::object SemanticTier::decide(nb::handle ranked, nb::handle gap, bool override_existing) {
    nb::object listed = vx::head(ranked, limit_);
    nb::object built = nb::borrow(gap) >= op::CLARIFY_SCORE_GAP.get()
                           ? result(word::candidate_ready, listed, nullptr)
                           : result(word::clarify_required, listed, &word::dataset_selection);
    return recommend(built, override_existing);
}

// Neither domains nor slots: the residual words alone order the datasets.
nb::object SemanticTier::residual_path(nb::handle residual) {
    nb::list scored;
    for (nb::handle profile : profiles_)
        if (is_normal(profile))
            scored.append(score(profile, nb::set(), nb::dict(), residual));
    sort_candidates(scored);
    if (vx::length(scored) == 0 || !vx::less(vx::py_int(0), vx::item(scored[0], word::score)))
        return clarify(word::business_scope);
    nb::object best = vx::item(scored[0], word::score);
    // A single candidate leads by its whole score.
    nb::object gap = vx::length(scored) >= 2 ? best - vx::item(scored[1], word::score) : best;
    return decide(scored, gap, false);
}

// The default dataset may displace a ready selection whose top dataset shows
// no Chinese evidence of the named metrics while the default dataset does.
bool SemanticTier::prefer_default(nb::handle contenders) {
    if (vx::length(r_.metrics) == 0 || default_candidate_.is_none())
        return false;
    nb::dict by_alias = profiles_by_alias(profiles_);
    nb::object top = vx::get(by_alias, vx::item(contenders[0], word::dataset_alias));
    if (top.is_none())
        return false;
    nb::object fallback = vx::get(by_alias, vx::item(default_candidate_, word::dataset_alias));
    if (fallback.is_none())
        return false;
    if (op::_has_chinese_metric_evidence(plan_, query_, top))
        return false;
    return op::_has_chinese_metric_evidence(plan_, query_, fallback);
}

nb::object SemanticTier::scored_path(nb::handle residual) {
    const Py_ssize_t slot_count = vx::length(r_.slots), domain_count = vx::length(r_.domain_order);
    const bool only_platform = slot_count == 1 && vx::contains(r_.slots, word::platform);
    const bool vague = !specialized_hint_ && vx::length(r_.metrics) == 0;
    if (vague && domain_count == 0 && only_platform)
        return clarify(word::business_scope);
    if (vague && slot_count == 0 && domain_count <= 1)
        return clarify(word::business_scope);
    // A contradictory request gets no default dataset either.
    if (!op::_semantics_are_compatible(r_.slots, rules_))
        return result(word::clarify_required, nb::list(), &incompatible_scope);

    nb::list eligible;
    for (nb::handle profile : profiles_)
        if (is_normal(profile) && op::_covers(plan_, profile, r_.domains, r_.slots, rules_))
            eligible.append(profile);
    if (vx::length(eligible) == 0)
        return clarify(word::dataset_constraints);
    if (!vx::contains(r_.slots, word::ad_type) && !vx::contains(r_.slots, word::grain)) {
        bool all_specific = true;
        for (nb::handle profile : eligible) {
            if (!vx::less(vx::py_int(0), op::_unrequested_business_specificity(profile, r_.slots))) {
                all_specific = false;
                break;
            }
        }
        if (all_specific)
            return clarify(word::dataset_constraints);
    }

    nb::list scored;
    for (nb::handle profile : eligible)
        scored.append(score(profile, r_.domains, r_.slots, residual));
    // Only the best ranking key competes; the score orders within it.
    nb::object best = vx::item(scored[0], word::semantic_rank);
    for (nb::handle candidate : scored) {
        nb::object rank = vx::item(candidate, word::semantic_rank);
        if (vx::less(rank, best))
            best = rank;
    }
    nb::list contenders;
    for (nb::handle candidate : scored)
        if (vx::equal(vx::item(candidate, word::semantic_rank), best))
            contenders.append(candidate);
    sort_candidates(contenders);
    const bool override_existing = prefer_default(contenders);
    if (vx::length(contenders) == 1)
        return recommend(result(word::candidate_ready, contenders, nullptr), override_existing);
    nb::object gap = vx::item(contenders[0], word::score) - vx::item(contenders[1], word::score);
    return decide(contenders, gap, override_existing);
}

nb::object SemanticTier::run(bool default_dataset_rejected, bool recommend_default_dataset) {
    for (nb::handle profile : profiles_) {
        if (!op::_dataset_business_hint(plan_, profile, query_).is_none()) {
            specialized_hint_ = true;
            break;
        }
    }
    if (recommend_default_dataset && !default_dataset_rejected && !specialized_hint_)
        default_candidate_ =
            op::_default_dataset_candidate(plan_, profiles_, r_.domains, r_.slots, r_.metrics, rules_);
    intent_ = intent_of(r_);
    nb::object residual = op::_query_tokens(plan_, query_, matched_terms_of(r_, query_, rules_));
    if (vx::length(r_.domain_order) == 0 && vx::length(r_.slots) == 0)
        return residual_path(residual);
    return scored_path(residual);
}

}  // namespace

nb::object semantic_tier(Plan& plan, nb::handle query, nb::handle validated_rules, nb::handle profiles,
                         Py_ssize_t candidate_limit, bool default_dataset_rejected, bool recommend_default_dataset) {
    SemanticTier tier(plan, query, validated_rules, profiles, candidate_limit);
    return tier.run(default_dataset_rejected, recommend_default_dataset);
}

}  // namespace scout
