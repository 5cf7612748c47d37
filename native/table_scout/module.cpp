// table_scout: validates the account's dataset cards and chooses one dataset
// for a question in three tiers (named, described, semantic).
#include "ops.hpp"

VX_MODULE(table_scout, m) {
    vx::remember_globals();
    using namespace scout;

    // Standard facilities, the sibling term module, then the host modules.
    vx::bind_module(op::json, "json");
    // identifier_in_query uses re only off its fast path, for a non-ASCII identifier or a changed
    // boundary. There it escapes the identifier, wraps it in a negative lookbehind and lookahead
    // on the boundary class, and compiles that pattern with IGNORECASE on every call.
    vx::bind_module(op::re, "re");
    vx::bind_name(op::Sequence, "collections.abc", "Sequence");
    vx::bind_module(op::term_lexicon, "vexlor.query.services.planner.term_lexicon");
    vx::bind_module(op::scoped_metadata_index, "vexlor.query.services.planner.scoped_metadata_index");
    // from_schema reads attributes from this returned module during the load. Grain coverage
    // instead reads op::schema again at each call, for slot_label and slot_value_label.
    nb::object schema = vx::bind_module(op::schema, "vexlor.query.services.planner.typed_schema_linking");
    // An attribute of the host's schema linking, bound under a local name; a
    // missing one fails the load.
    auto from_schema = [&](const vx::Global& local, const char* name) { vx::bind_value(local, schema.attr(name)); };
    vx::bind_name(op::MetadataAdapter, "vexlor.query.services.planner.metadata_adapter", "MetadataAdapter");

    // Scoring constants and limits.
    vx::bind_value(op::EXPLICIT_ALIAS_SCORE, vx::py_int(100));
    vx::bind_value(op::EXPLICIT_NAME_SCORE, vx::py_int(90));
    vx::bind_value(op::EXPLICIT_DESCRIPTION_SCORE, vx::py_int(80));
    vx::bind_value(op::INTENT_PATTERN_SCORE, vx::py_int(40));
    vx::bind_value(op::DATASET_TEXT_SCORE, vx::py_int(15));
    vx::bind_value(op::FIELD_TEXT_SCORE, vx::py_int(8));
    vx::bind_value(op::DEFAULT_AD_REPORT_SCORE, vx::py_int(15));
    vx::bind_value(op::CLARIFY_SCORE_GAP, vx::py_int(8));
    vx::bind_value(op::CONTRACT, vx::lit("planner_contract_v2"));
    vx::bind_value(op::MAX_CANDIDATES, vx::py_int(3));
    vx::bind_value(op::MAX_QUERY_CHARS, vx::py_int(4096));
    vx::bind_value(op::MAX_OUTPUT_BYTES, vx::py_int(6000));

    // The host's own limits and alias pattern, copied once.
    from_schema(op::MAX_TEXT_LENGTH, "MAX_TEXT_LENGTH");
    // FIELD_TERM_KEYS names the card keys whose term lists identity masking blanks out of the
    // question, after the alias, name and description.
    from_schema(op::FIELD_TERM_KEYS, "FIELD_TERM_KEYS");
    from_schema(op::ALIAS_REFERENCE_RE, "ALIAS_REFERENCE_RE");

    vx::bind_value(op::DEFAULT_DATASET_DISPLAY_NAME, default_dataset_display_name());
    vx::bind_value(op::TECHNICAL_DATASET_NAME_RE, technical_dataset_name_pattern());
    vx::bind_value(op::DATASET_BUSINESS_HINTS, dataset_business_hints());

    // Host operations, fixed now: a later change on the host module itself
    // does not reach the planner, a replaced attribute here does.
    from_schema(op::_normalize, "normalize");
    // term_matches is called as (term, query) and its result is truth-tested, both by the
    // permission-enum check and by the Chinese metric evidence, which passes each term as the card
    // stores it.
    from_schema(op::_term_matches, "term_matches");
    from_schema(op::_validate_rules, "validate_rules");
    from_schema(op::extract_query_semantics, "extract_query_semantics");
    from_schema(op::_profile_card, "profile_card");

    vx::bind_value(op::TOKEN_RE, token_pattern());
    // identifier_in_query takes its fast path only while this global is a str equal to
    // "[a-z0-9_]". Any other value sends every identifier through a compiled pattern.
    vx::bind_value(op::IDENTIFIER_BOUNDARY, identifier_boundary());
    vx::bind_value(op::QUERY_PREFIXES, query_prefixes());
    vx::bind_value(op::QUERY_SUFFIXES, query_suffixes());
    vx::bind_value(op::STOP_TOKENS, stop_tokens());
    // permission_enum_requested returns true at the first of these terms that term_matches
    // accepts, so their order affects only how many calls are made.
    vx::bind_value(op::PERMISSION_ENUM_TERMS, permission_enum_terms());
    vx::bind_value(op::DEFAULT_DATASET_REJECTION_TERMS, default_dataset_rejection_terms());

    // An empty normal form never matches. Otherwise a hit needs no boundary character just before
    // or after it, so "ads" is found in "show ADS." but not in "show ads_daily", whose run
    // "ads_daily" differs from the head "ads".
    def(m, op::_identifier_in_query, vx::arg("query"), vx::arg("identifier"),
        "Whether the question names the identifier as a whole word, case-insensitively.");
    def(m, op::_validate_string_list, vx::arg("value"), vx::arg("label"),
        "The card's term list itself, a new empty list for None; anything else is an error.");
    def(m, op::_validate_cards, vx::arg("cards"),
        "The validated cards: new shallow copies with term lists and name conflicts.");
    def(m, op::_explicit_candidates, vx::arg("query"), vx::arg("profiles"),
        "Candidates the question names by alias or English name.");
    def(m, op::_permission_enum_requested, vx::arg("query"),
        "Whether the question asks for the permitted values of a field.");
    def(m, op::_description_candidates, vx::arg("query"), vx::arg("profiles"),
        "Candidates whose whole Chinese description the question holds, nested hits dropped.");
    def(m, op::_description_candidate_profiles, vx::arg("candidates"), vx::arg("profiles"),
        "The profiles of the candidates, in candidate order.");
    // Each distinct term becomes as many spaces as it has characters, longest first. A 5-character
    // term leaves 5 spaces, so the question keeps its length.
    def(m, op::_semantic_query_without_candidate_identity, vx::arg("query"), vx::arg("candidates"),
        vx::arg("profiles"), "The question with the named datasets' identity texts blanked.");
    def(m, op::_domains_are_covered, vx::arg("profile"), vx::arg("domains"), vx::arg("rules"),
        "Whether the card shows every requested domain, in its description or its fields.");
    def(m, op::_description_candidates_cover_constraints, vx::arg("candidates"), vx::arg("profiles"),
        vx::arg("domains"), vx::arg("slots"), vx::arg("rules"),
        "Whether every named dataset serves the domains and the slots but the platform.");
    def(m, op::_has_chinese_metric_evidence, vx::arg("query"), vx::arg("profile"),
        "Whether one of the card's own Chinese metric terms occurs in the question.");
    // True only when ad types are requested with no grain, the card's ad types equal the request,
    // its normalized description ends in 广告数据集, and a Chinese metric term of at least two
    // characters occurs in the question.
    def(m, op::_default_ad_report, vx::arg("profile"), vx::arg("slots"), vx::arg("query"),
        "Whether the card is the default ad report of the requested ad types.");
    def(m, op::_query_tokens, vx::arg("query"), vx::arg("matched_terms"),
        "The residual words of the question.");
    def(m, op::_expanded_values, vx::arg("name"), vx::arg("values"), vx::arg("rules"),
        "Slot values with platform groups replaced by their members.");
    def(m, op::_slot_is_covered, vx::arg("profile"), vx::arg("name"), vx::arg("requested"), vx::arg("rules"),
        "Whether the card supports every requested value of the slot.");
    // Only slots the card supports in fixed mode count. For example, a card fixed on platforms a,
    // b and c against a request for a yields the surplus [b, c], sorted, beside the sorted
    // requested labels.
    def(m, op::_extra_slot_terms, vx::arg("profile"), vx::arg("slots"), vx::arg("rules"),
        "The fixed slots on which the card covers more than requested, with Chinese labels.");
    // Updates the given dicts and returns the same list. A candidate whose alias has no profile
    // gets no grain_coverage key. If two readings yield 2 and 3 surplus values on a slot, the
    // 3-value detail is kept.
    def(m, op::_attach_slot_coverage, vx::arg("candidates"), vx::arg("profiles"), vx::arg("slot_readings"),
        vx::arg("rules"), "Sets each candidate's grain coverage from the readings; returns the candidates.");
    // Reads the slots through the host's extract_query_semantics on the question as given, without
    // blanking the named datasets' identity text.
    def(m, op::_raw_slot_reading, vx::arg("query"), vx::arg("rules"),
        "The slots the unmasked question requests.");
    def(m, op::_covers, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"), vx::arg("rules"),
        "Whether the card serves every requested domain and slot.");
    def(m, op::_is_default_dataset_profile, vx::arg("profile"),
        "Whether the card is the instant comprehensive dataset.");
    def(m, op::_default_dataset_candidate, vx::arg("profiles"), vx::arg("domains"), vx::arg("slots"),
        vx::arg("metrics"), vx::arg("rules"), "The default dataset candidate, or None.");
    def(m, op::_with_default_dataset_recommendation, vx::arg("result"), vx::arg("candidate"), nb::kw_only(),
        vx::arg("override_existing") = false,
        "The result, or a result re-issued around the default dataset for confirmation.");
    def(m, op::_slot_extra_count, vx::arg("profile"), vx::arg("slots"), vx::arg("rules"), vx::arg("names"),
        "How many supported values of the named requested slots go beyond the request.");
    def(m, op::_unrequested_specificity, vx::arg("profile"), vx::arg("slots"),
        "How many values the card fixes on slots the question does not request.");
    def(m, op::_unrequested_business_specificity, vx::arg("profile"), vx::arg("slots"),
        "How many ad types and grains the card fixes that the question does not request.");
    def(m, op::_business_hint_targets, vx::arg("query"), "The business hints the question names.");
    def(m, op::_dataset_business_hint, vx::arg("profile"), vx::arg("query"),
        "The first named business hint that the card answers, or None.");
    def(m, op::_covers_requested_metrics, vx::arg("profile"), vx::arg("metric_terms"),
        "Whether the card covers every named metric word.");
    def(m, op::_semantic_rank, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"), vx::arg("rules"),
        vx::arg("query") = nb::str(""), vx::arg("metric_terms") = nb::tuple(),
        "The seven counts of the semantic ranking key; smaller is better.");
    def(m, op::_semantics_are_compatible, vx::arg("slots"), vx::arg("rules"),
        "Whether the requested ad types exist on the requested platforms.");
    def(m, op::_matching_fragments, vx::arg("fragments"), vx::arg("text"),
        "The fragments that occur in the text, in fragment order.");
    def(m, op::_score_profile, vx::arg("profile"), vx::arg("domains"), vx::arg("slots"),
        vx::arg("residual_terms"), vx::arg("rules"), vx::arg("query"), vx::arg("metric_terms") = nb::tuple(),
        "The scored candidate of a card, with its reasons, grain coverage and ranking key.");
    def(m, op::_result, vx::arg("status"), vx::arg("intent"), vx::arg("slots"), vx::arg("candidates"),
        vx::arg("missing"), "The selection result, size-guarded.");
    def(m, op::plan_query, vx::arg("query"), vx::arg("cards"), vx::arg("rules"), vx::arg("top_n") = 3,
        nb::kw_only(), vx::arg("recommend_default_dataset") = true,
        "Chooses the dataset for a question among the account's cards.");
    def(m, op::load_authorized_cards, vx::arg("adapter"), "The validated cards of the account.");
}
