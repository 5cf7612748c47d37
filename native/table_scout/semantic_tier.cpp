// The semantic tier: when the question names no dataset, read its business
// semantics, keep the datasets that cover them, rank and score those, and
// select only with a clear lead; offer the default dataset where allowed.
#include "scout.hpp"

namespace scout {

namespace {

// One run of the tier asks for the question's business hints once per card
// and more; they are remembered only while the run lasts, so nothing is kept
// between planning calls and direct calls stay unremembered.
class HintMemoScope {
public:
    HintMemoScope() : memo_(open_hint_memo()) {}
    ~HintMemoScope() { close_hint_memo(memo_); }
    HintMemoScope(const HintMemoScope&) = delete;
    HintMemoScope& operator=(const HintMemoScope&) = delete;

private:
    HintMemo* memo_;
};

void set_add(nb::handle set, nb::handle value) {
    if (PySet_Add(set.ptr(), value.ptr()) != 0)
        vx::rethrow();
}

bool is_normal(nb::handle profile) {
    return vx::equal(vx::item(vx::item(profile, "card"), "dataset_category"), vx::lit("normal"));
}

nb::object head(nb::handle list, Py_ssize_t n) {
    PyObject* s = PySequence_GetSlice(list.ptr(), 0, n);
    if (!s)
        vx::rethrow();
    return nb::steal(s);
}

// Score, highest first; equal scores by case-folded alias. Sorting
// (-score, folded alias, position) keeps equal keys in their given order and
// never compares the candidates themselves.
nb::list by_score(nb::handle candidates) {
    nb::list items = vx::to_list(candidates);
    nb::list keys;
    Py_ssize_t n = (Py_ssize_t)items.size();
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object candidate = items[i];
        PyObject* neg = PyNumber_Negative(vx::item(candidate, "score").ptr());
        if (!neg)
            vx::rethrow();
        keys.append(vx::make_tuple({nb::steal(neg), vx::casefold(vx::item(candidate, "dataset_alias")),
                                    vx::py_int(i)}));
    }
    if (PyList_Sort(keys.ptr()) != 0)
        vx::rethrow();
    nb::list ordered;
    for (nb::handle key : keys)
        ordered.append(items[vx::as_index(key[2])]);
    return ordered;
}

bool at_least(nb::handle a, nb::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GE);
    if (r < 0)
        vx::rethrow();
    return r == 1;
}

nb::object difference(nb::handle a, nb::handle b) {
    PyObject* r = PyNumber_Subtract(a.ptr(), b.ptr());
    if (!r)
        vx::rethrow();
    return nb::steal(r);
}

// What the tier reads from the question once.
struct Reading {
    nb::object semantics;
    nb::object host_slots;     // the host's own slots mapping, handed to every result
    nb::list domain_order;     // distinct domains, in the host's order
    nb::object domains;        // set
    nb::dict slots;            // slot name -> set of values, in the host's order
    nb::list value_order;      // per slot, its distinct values in the host's order
    nb::list metrics;
};

Reading read_question(nb::handle query, nb::handle rules) {
    Reading r;
    r.semantics = vx::call("extract_query_semantics", query, rules);
    r.domains = vx::make_set();
    for (nb::handle domain : vx::to_list(vx::item(r.semantics, "domains"))) {
        if (vx::has_key(r.domains, domain))
            continue;
        set_add(r.domains, domain);
        r.domain_order.append(domain);
    }
    r.host_slots = vx::item(r.semantics, "slots");
    for (nb::handle entry : vx::items(r.host_slots)) {
        nb::object values = vx::make_set();
        nb::list order;
        for (nb::handle value : vx::to_list(entry[1])) {
            if (vx::has_key(values, value))
                continue;
            set_add(values, value);
            order.append(value);
        }
        nb::object name = entry[0];
        if (PyDict_SetItem(r.slots.ptr(), name.ptr(), values.ptr()) != 0)
            vx::rethrow();
        r.value_order.append(order);
    }
    r.metrics = vx::to_list(vx::item(r.semantics, "metrics"));
    return r;
}

nb::object intent_of(const Reading& r) {
    Py_ssize_t n = (Py_ssize_t)r.domain_order.size();
    if (n == 1)
        return r.domain_order[0];
    return vx::lit(n >= 2 ? "mixed" : "typed_selection");
}

// Rule terms and metric words the question already shows, so the residual
// terms do not count them a second time.
nb::object matched_terms_of(const Reading& r, nb::handle query, nb::handle rules) {
    nb::object matched = vx::make_set();
    nb::object term_matches = vx::global("_term_matches");
    for (nb::handle domain : r.domain_order)
        for (nb::handle term : vx::to_list(vx::item(vx::item(vx::item(rules, "domains"), domain), "terms")))
            if (vx::truth(term_matches(term, query)))
                set_add(matched, term);
    for (nb::handle metric : r.metrics) {
        PyObject* text = PyObject_Str(metric.ptr());
        if (!text)
            vx::rethrow();
        set_add(matched, nb::steal(text));
    }
    nb::list names = vx::to_list(r.slots);
    for (size_t i = 0; i < names.size(); ++i) {
        nb::object slot_rules = vx::item(vx::item(rules, "slots"), names[i]);
        for (nb::handle value : nb::borrow<nb::list>(r.value_order[i]))
            for (nb::handle term : vx::to_list(vx::item(vx::item(slot_rules, value), "terms")))
                if (vx::truth(term_matches(term, query)))
                    set_add(matched, term);
    }
    return matched;
}

struct Tier {
    nb::handle query, rules, profiles;
    Py_ssize_t limit;
    Reading r;
    nb::object intent = nb::none();
    bool specialized_hint = false;
    nb::object default_candidate = nb::none();

    Tier(nb::handle q, nb::handle rl, nb::handle ps, Py_ssize_t lim)
        : query(q), rules(rl), profiles(ps), limit(lim), r(read_question(q, rl)) {}

    nb::object result(const char* status, nb::handle candidates, const char* missing) {
        nb::object code = missing ? nb::object(vx::lit(missing)) : nb::none();
        return vx::call("_result", vx::lit(status), intent, r.host_slots, candidates, code);
    }

    nb::object recommend(nb::handle result, bool override_existing) {
        return vx::call("_with_default_dataset_recommendation", result, default_candidate,
                        nb::arg("override_existing") = vx::py_bool(override_existing));
    }

    nb::object clarify(const char* missing) {
        return recommend(result("clarify_required", nb::list(), missing), false);
    }

    nb::object score(nb::handle profile, nb::handle domains, nb::handle slots, nb::handle residual) {
        return vx::call("_score_profile", profile, domains, slots, residual, rules, query,
                        nb::arg("metric_terms") = r.metrics);
    }

    nb::object residual_path(nb::handle residual);
    nb::object scored_path(nb::handle residual);
    bool prefer_default(nb::handle contenders);
};

// Neither domains nor slots: the residual words alone order the datasets.
nb::object Tier::residual_path(nb::handle residual) {
    nb::list scored;
    for (nb::handle profile : vx::to_list(profiles))
        if (is_normal(profile))
            scored.append(score(profile, vx::make_set(), nb::dict(), residual));
    scored = by_score(scored);
    if (scored.size() == 0 || !vx::less(vx::py_int(0), vx::item(scored[0], "score")))
        return clarify("business_scope");
    nb::object best = vx::item(scored[0], "score");
    nb::object gap = scored.size() >= 2 ? difference(best, vx::item(scored[1], "score")) : best;
    if (at_least(gap, vx::global("CLARIFY_SCORE_GAP")))
        return recommend(result("candidate_ready", head(scored, limit), nullptr), false);
    return recommend(result("clarify_required", head(scored, limit), "dataset_selection"), false);
}

// The default dataset may displace a ready selection whose top dataset shows
// no Chinese evidence of the named metrics while the default dataset does.
bool Tier::prefer_default(nb::handle contenders) {
    if (r.metrics.size() == 0 || default_candidate.is_none())
        return false;
    nb::dict by_alias;
    for (nb::handle profile : vx::to_list(profiles)) {
        nb::object alias = vx::item(vx::item(profile, "card"), "dataset_alias");
        if (PyDict_SetItem(by_alias.ptr(), alias.ptr(), profile.ptr()) != 0)
            vx::rethrow();
    }
    nb::object top = vx::get(by_alias, vx::item(nb::borrow<nb::list>(contenders)[0], "dataset_alias"));
    if (top.is_none())
        return false;
    nb::object fallback = vx::get(by_alias, vx::item(default_candidate, "dataset_alias"));
    if (fallback.is_none())
        return false;
    if (vx::truth(vx::call("_has_chinese_metric_evidence", query, top)))
        return false;
    return vx::truth(vx::call("_has_chinese_metric_evidence", query, fallback));
}

nb::object Tier::scored_path(nb::handle residual) {
    nb::object names = vx::to_list(r.slots);
    bool only_platform =
        r.slots.size() == 1 && vx::equal(nb::borrow<nb::list>(names)[0], vx::lit("platform"));
    bool vague = !specialized_hint && r.metrics.size() == 0;
    if (vague && r.domain_order.size() == 0 && only_platform)
        return clarify("business_scope");
    if (vague && r.slots.size() == 0 && r.domain_order.size() <= 1)
        return clarify("business_scope");
    // A contradictory request gets no default dataset either.
    if (!vx::truth(vx::call("_semantics_are_compatible", r.slots, rules)))
        return result("clarify_required", nb::list(), "incompatible_scope");

    nb::list eligible;
    for (nb::handle profile : vx::to_list(profiles))
        if (is_normal(profile) && vx::truth(vx::call("_covers", profile, r.domains, r.slots, rules)))
            eligible.append(profile);
    if (eligible.size() == 0)
        return clarify("dataset_constraints");
    if (!vx::has_key(r.slots, vx::lit("ad_type")) && !vx::has_key(r.slots, vx::lit("grain"))) {
        bool all_specific = true;
        for (nb::handle profile : eligible) {
            nb::object count = vx::call("_unrequested_business_specificity", profile, r.slots);
            if (!vx::less(vx::py_int(0), count)) {
                all_specific = false;
                break;
            }
        }
        if (all_specific)
            return clarify("dataset_constraints");
    }

    nb::list scored;
    for (nb::handle profile : eligible)
        scored.append(score(profile, r.domains, r.slots, residual));
    // Only the best ranking key competes; the score orders within it.
    nb::object best = vx::item(scored[0], "_semantic_rank");
    for (nb::handle candidate : scored) {
        nb::object rank = vx::item(candidate, "_semantic_rank");
        if (vx::less(rank, best))
            best = rank;
    }
    nb::list tied;
    for (nb::handle candidate : scored)
        if (vx::equal(vx::item(candidate, "_semantic_rank"), best))
            tied.append(candidate);
    nb::list contenders = by_score(tied);
    bool override_existing = prefer_default(contenders);
    if (contenders.size() == 1)
        return recommend(result("candidate_ready", contenders, nullptr), override_existing);
    nb::object gap = difference(vx::item(contenders[0], "score"), vx::item(contenders[1], "score"));
    bool ready = at_least(gap, vx::global("CLARIFY_SCORE_GAP"));
    nb::object listed = head(contenders, limit);
    nb::object built = ready ? result("candidate_ready", listed, nullptr)
                             : result("clarify_required", listed, "dataset_selection");
    return recommend(built, override_existing);
}

}  // namespace

nb::object semantic_tier(nb::handle query, nb::handle validated_rules, nb::handle profiles,
                         Py_ssize_t candidate_limit, bool default_dataset_rejected,
                         bool recommend_default_dataset) {
    HintMemoScope hint_memo;
    Tier t(query, validated_rules, profiles, candidate_limit);
    for (nb::handle profile : vx::to_list(profiles)) {
        if (!vx::call("_dataset_business_hint", profile, query).is_none()) {
            t.specialized_hint = true;
            break;
        }
    }
    if (recommend_default_dataset && !default_dataset_rejected && !t.specialized_hint)
        t.default_candidate = vx::call("_default_dataset_candidate", profiles, t.r.domains, t.r.slots,
                                       t.r.metrics, validated_rules);
    t.intent = intent_of(t.r);
    nb::object residual = vx::call("_query_tokens", query, matched_terms_of(t.r, query, validated_rules));
    if (t.r.domain_order.size() == 0 && t.r.slots.size() == 0)
        return t.residual_path(residual);
    return t.scored_path(residual);
}

}  // namespace scout
