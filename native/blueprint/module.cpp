// The planning module: turns one question and the account's authorized
// metadata into the internal plan and the model contract an agent runs or
// asks about. This file is its table of contents, in load order.
#include "ops.hpp"

namespace {

// table_scout's MAX_CANDIDATES, read once as the default of both planning
// entries: integers and None unchanged, other numbers truncated.
nb::object top_n_default_from(nb::handle planner) {
    // The attribute is looked up on the planner module handle each time this helper runs, and a
    // missing attribute makes that lookup fail while the module body is still running.
    nb::object value = planner.attr("MAX_CANDIDATES");
    // PyLong_Check also accepts bool, since bool subclasses int, so MAX_CANDIDATES = True comes
    // back as True, not 1; a None value is kept as it is, so an omitted top_n arrives as None.
    if (value.is_none() || PyLong_Check(value.ptr()))
        return value;
    // PyNumber_Check is true for objects that offer numeric conversion, such as float or Decimal,
    // and false for str, so MAX_CANDIDATES = "12" raises TypeError naming str; %.200s caps the
    // type name in the message at 200 characters.
    if (!PyNumber_Check(value.ptr()))
        vx::raise_format(PyExc_TypeError, "MAX_CANDIDATES must be a number, not %.200s",
                         Py_TYPE(value.ptr())->tp_name);
    // PyNumber_Long truncates toward zero, so 12.9 becomes 12 and -2.5 becomes -2; for
    // float('inf') or a NaN it returns NULL with OverflowError or ValueError set, and that NULL is
    // handed to vx::checked instead of being returned.
    return vx::checked(PyNumber_Long(value.ptr()));
}

}  // namespace

// The bindings below run in the order written, so each table, regex and function is bound before
// the next line executes.
VX_MODULE(blueprint, m) {
    vx::remember_globals();
    using namespace blueprint;

    // bind_module stores a whole module in an op slot, while bind_name stores a single attribute,
    // given as module path then attribute name, as copy.deepcopy is stored in op::deepcopy.
    vx::bind_module(op::json, "json");
    vx::bind_module(op::re, "re");
    vx::bind_name(op::date_type, "datetime", "date");
    vx::bind_name(op::timedelta, "datetime", "timedelta");
    vx::bind_module(op::unicodedata, "unicodedata");
    vx::bind_name(op::deepcopy, "copy", "deepcopy");
    vx::bind_name(op::files, "importlib.resources", "files");
    vx::bind_name(op::Any, "typing", "Any");
    vx::bind_name(op::Iterable, "typing", "Iterable");
    vx::bind_name(op::Sequence, "typing", "Sequence");
    // Only this bind keeps its return value, because the top_n default below is read from the
    // planner module.
    nb::object planner = vx::bind_module(op::planner, "vexlor.query.services.planner.table_scout");
    vx::bind_module(op::dataset_guidance, "vexlor.query.services.planner.dataset_guidance");
    vx::bind_module(op::plan_integrity, "vexlor.query.services.planner.plan_integrity");
    vx::bind_module(op::time_scope, "vexlor.query.services.planner.time_scope");
    vx::bind_module(op::schema, "vexlor.query.services.planner.typed_schema_linking");
    vx::bind_name(op::MetadataAdapter, "vexlor.query.services.planner.metadata_adapter", "MetadataAdapter");
    // Read once here and passed as the default of both build_blueprint and build_model_blueprint,
    // so both share one default value; reassigning table_scout.MAX_CANDIDATES after import changes
    // neither default.
    const nb::object top_n_default = top_n_default_from(planner);
    // adapter and query are required, and requested_fields and authorized_platform_values may
    // still be passed positionally; rules, top_n and refresh_fn follow nb::kw_only and must be
    // named, so build_blueprint(a, q, (), None, r) is refused while build_blueprint(a, q, rules=r)
    // is accepted.
    vx::def(m, op::build_blueprint, vx::arg("adapter"), vx::arg("query"),
            vx::arg("requested_fields") = nb::tuple(), vx::arg("authorized_platform_values") = nb::none(),
            nb::kw_only(), vx::arg("rules") = nb::none(), vx::arg("top_n") = top_n_default,
            vx::arg("refresh_fn") = nb::none());
    // Both arguments are required here, whereas the public builders default refresh_fn to None.
    vx::def(m, op::_ensure_ready_adapter, vx::arg("adapter"), vx::arg("refresh_fn"));
    // When the caller passes nothing, recovery_state takes the string "refresh_failed".
    vx::def(m, op::_refresh_contract, vx::arg("recovery_state") = nb::str("refresh_failed"));
    vx::def(m, op::_next_action, vx::arg("selection"), vx::arg("guidance"), vx::arg("platform_scope"));
    vx::def(m, op::_load_rules_resource);
    // Each bind_value stores the result of a blueprint builder function called once at this point,
    // so these contracts, limits and message tables are built at load rather than on each planning
    // call.
    vx::bind_value(op::INTERNAL_CONTRACT, internal_contract());
    vx::bind_value(op::MODEL_CONTRACT, model_contract());
    vx::bind_value(op::MAX_OUTPUT_BYTES, max_output_bytes());
    vx::bind_value(op::MAX_RECOMMENDED_FIELDS, max_recommended_fields());
    vx::bind_value(op::MAX_CANDIDATE_CARDS, max_candidate_cards());
    vx::bind_value(op::MAX_FILTER_COMPONENTS, max_filter_components());
    vx::bind_value(op::MAX_COMPONENT_CANDIDATES, max_component_candidates());
    vx::bind_value(op::SUPPORTED_GLOBAL_CURRENCIES, supported_global_currencies());
    vx::bind_value(op::CLARIFICATION_MESSAGES, clarification_messages());
    vx::bind_value(op::BUSINESS_DATASET_MESSAGES, business_dataset_messages());
    vx::bind_value(op::BLOCK_REASON_MESSAGES, block_reason_messages());
    vx::bind_value(op::DISCLOSURE_MESSAGES, disclosure_messages());
    vx::bind_value(op::FORBIDDEN_OUTPUT_MESSAGES, forbidden_output_messages());
    vx::bind_value(op::PLATFORM_MEMBER_LABELS, platform_member_labels());
    vx::bind_value(op::METADATA_UPGRADE_COMMAND, metadata_upgrade_command());
    vx::bind_value(op::_REFRESH_RECOVERY, refresh_recovery());
    vx::bind_value(op::FILTER_VALUE_MATCH_POLICY, filter_value_match_policy());
    vx::bind_value(op::_ASIN_TOKEN_RE, asin_token_re());
    vx::bind_value(op::_VALUE_SEPARATOR, value_separator());
    vx::def(m, op::_normalize, vx::arg("value"));
    vx::def(m, op::_normalize_enum, vx::arg("value"));
    vx::def(m, op::_deduplicate, vx::arg("values"));
    // query is keyword-only with an empty-string default, so _platform_scope(sel, rules, values)
    // still works, and a caller that wants the question considered must write query=....
    vx::def(m, op::_platform_scope, vx::arg("selection"), vx::arg("rules"),
            vx::arg("authorized_platform_values"), nb::kw_only(), vx::arg("query") = nb::str(""));
    vx::def(m, op::_resolve_platform_enum, vx::arg("semantic_members"), vx::arg("authorized_values"),
            vx::arg("rules"));
    vx::def(m, op::_platform_component_lookup, vx::arg("adapter"), vx::arg("dataset_alias"),
            vx::arg("query"));
    vx::bind_value(op::_KNOWN_COUNTRY_VALUES, known_country_values());
    vx::bind_value(op::_CHINESE_DIGITS, chinese_digits());
    vx::bind_value(op::_DEPARTMENT_NUMBER_RE, department_number_re());
    vx::bind_value(op::_DEPARTMENT_LABEL_RE, department_label_re());
    vx::bind_value(op::_DEPARTMENT_GROUPING_RE, department_grouping_re());
    vx::bind_value(op::_DEPARTMENT_FILTER_NEGATION_RE, department_filter_negation_re());
    vx::bind_value(op::_DEPARTMENT_ANALYSIS_RE, department_analysis_re());
    vx::bind_value(op::_DEPARTMENT_WIDE_SUFFIX_RE, department_wide_suffix_re());
    vx::bind_value(op::_DEPARTMENT_NOISE_PREFIX_RE, department_noise_prefix_re());
    vx::bind_value(op::_DEPARTMENT_SUFFIX_STOPWORDS, department_suffix_stopwords());
    vx::def(m, op::_normalize_department_value, vx::arg("value"));
    vx::def(m, op::_extract_requested_department_value, vx::arg("query"));
    vx::def(m, op::_extract_wide_suffix_department_value, vx::arg("query"));
    // The planner's lexicon is compiled with the word tables, before any question is read.
    wording::lexicon();
    vx::bind_value(op::_ENUM_COMPONENT_SPECS, enum_component_specs());
    vx::bind_value(op::_CURRENCY_INTENT_PATTERNS, currency_intent_patterns());
    vx::bind_value(op::_UNSUPPORTED_CURRENCY_PATTERNS, unsupported_currency_patterns());
    vx::def(m, op::_detect_global_currencies, vx::arg("query"));
    vx::def(m, op::_detect_global_currency, vx::arg("query"));
    vx::def(m, op::_detect_unsupported_currencies, vx::arg("query"));
    // Unlike the three detectors above, which take only the query, _currency_keyword_spans takes
    // the pattern list as a second argument.
    vx::def(m, op::_currency_keyword_spans, vx::arg("query"), vx::arg("patterns"));
    vx::def(m, op::_metric_conditions, vx::arg("query"), vx::arg("metric_labels"));
    vx::def(m, op::_extract_chart_uuids, vx::arg("query"));
    vx::def(m, op::_chart_action, vx::arg("query"));
    vx::def(m, op::_build_chart_query_contract, vx::arg("query"), vx::arg("chart_uuids"));
    vx::bind_value(op::CHART_REFERENCE_PATTERN, chart_reference_pattern());
    vx::bind_value(op::STANDARD_UUID_PATTERN, standard_uuid_pattern());
    vx::def(m, op::_label_spans, vx::arg("label"), vx::arg("normalized_query"));
    // The argument order is normalized_query then label, the reverse of _label_spans, so
    // positional callers must not swap them.
    vx::def(m, op::_label_is_negated, vx::arg("normalized_query"), vx::arg("label"), vx::arg("negated"));
    // short and long are only the Python argument names here, so callers may pass them as
    // short=... and long=....
    vx::def(m, op::_is_swallowed, vx::arg("short"), vx::arg("long"), vx::arg("normalized_query"));
    // normalized_query defaults to the empty string, so the function can be called with fields
    // alone.
    vx::def(m, op::_longest_unique_labels, vx::arg("fields"), vx::arg("normalized_query") = nb::str(""));
    vx::def(m, op::_requested_fields, vx::arg("guidance"), vx::arg("field_type"), vx::arg("query"));
    vx::def(m, op::_ambiguous_natural_field_labels, vx::arg("guidance"), vx::arg("query"));
    vx::def(m, op::_is_sales_person_dimension, vx::arg("item"));
    vx::def(m, op::_is_broad_sales_dimension_false_positive, vx::arg("item"), vx::arg("query"));
    vx::def(m, op::_selected_fields, vx::arg("guidance"), vx::arg("query"),
            vx::arg("authorized_field_labels"));
    vx::def(m, op::_field_names, vx::arg("fields"));
    vx::def(m, op::_execution_fields, vx::arg("fields"));
    vx::bind_value(op::_DAILY_GRAIN_RE, daily_grain_re());
    vx::bind_value(op::_TIME_GRAIN_NAME_RE, time_grain_name_re());
    vx::bind_value(op::_TIME_GRAIN_LABEL_RE, time_grain_label_re());
    vx::def(m, op::_daily_grain_requested, vx::arg("query"));
    vx::def(m, op::_period_grain_requested, vx::arg("query"));
    vx::def(m, op::_is_time_grain_dimension, vx::arg("item"));
    vx::bind_value(op::_GROUP_DIMENSION_RE, group_dimension_re());
    vx::bind_value(op::_GROUP_TERM_STOP_RE, group_term_stop_re());
    vx::bind_value(op::_TIME_GRAIN_GROUP_TERMS, time_grain_group_terms());
    vx::def(m, op::_unmatched_group_dimension_terms, vx::arg("query"), vx::arg("authorized_dimensions"),
            vx::arg("metric_terms"));
    vx::def(m, op::_requested_metric_terms, vx::arg("query"));
    vx::def(m, op::_drop_dimensions_swallowed_by_metric_terms, vx::arg("dimensions"), vx::arg("metric_terms"),
            vx::arg("normalized_query"));
    vx::def(m, op::_field_alias_mappings, vx::arg("fields"), vx::arg("normalized_query"));
    vx::def(m, op::_slot_surplus_disclosure_zh, vx::arg("slot_name"), vx::arg("detail"));
    vx::def(m, op::_status, vx::arg("internal"));
    // data_ready is keyword-only with a default of true, so the valid forms are
    // _platform_filter_state(p) and _platform_filter_state(p, data_ready=False), and a positional
    // second argument is refused.
    vx::def(m, op::_platform_filter_state, vx::arg("platform"), nb::kw_only(), vx::arg("data_ready") = true);
    vx::def(m, op::_answer_contract, vx::arg("status"), vx::arg("clarification_reasons"),
            vx::arg("platform_filter_state"), vx::arg("guidance"));
    // blocked is keyword-only and defaults to false.
    vx::def(m, op::_platform_scope_disclosures, vx::arg("platform"), nb::kw_only(),
            vx::arg("blocked") = false);
    vx::bind_value(op::CANDIDATE_REASON_LABELS, candidate_reason_labels());
    vx::def(m, op::_reason_zh, vx::arg("reasons"));
    vx::def(m, op::_clarification_message, vx::arg("code"), vx::arg("selection"),
            vx::arg("dataset_names_zh"));
    vx::def(m, op::_candidate_cards_zh, vx::arg("selection"), vx::arg("dataset_names_zh"),
            vx::arg("dataset_summaries_zh"));
    vx::def(m, op::_bigrams, vx::arg("text"));
    vx::def(m, op::_field_suggestions, vx::arg("unknown_fields"), vx::arg("authorized_field_labels"));
    vx::bind_value(op::_ROW_UNIT, row_unit());
    vx::bind_value(op::_TIME_UNIT_AFTER_COUNT, time_unit_after_count());
    vx::bind_value(op::_LIMIT_RE, limit_re());
    vx::bind_value(op::_DESC_RE, desc_re());
    vx::bind_value(op::_ASC_RE, asc_re());
    vx::bind_value(op::_ORDER_FIELD_RE, order_field_re());
    vx::bind_value(op::_LIMIT_WORDS, limit_words());
    vx::bind_value(op::_LIMIT_DIGITS, limit_digits());
    vx::def(m, op::_parse_count, vx::arg("text"));
    vx::def(m, op::_match_ordered_field, vx::arg("label"), vx::arg("fields"));
    vx::def(m, op::_resolve_order_and_limit, vx::arg("query"), vx::arg("dimensions"), vx::arg("metrics"));
    // platform_values and global_currency default to None, and unlike the keyword-only options
    // elsewhere they may still be given positionally, as the sixth and seventh arguments.
    vx::def(m, op::_build_query_template, vx::arg("table_id"), vx::arg("dimensions"), vx::arg("metrics"),
            vx::arg("date_fields"), vx::arg("scope"), vx::arg("platform_values") = nb::none(),
            vx::arg("global_currency") = nb::none());
    vx::def(m, op::_attach_multi_currency_templates, vx::arg("contract"), vx::arg("query"));
    vx::def(m, op::_platform_enum_command, vx::arg("component_table_id"));
    vx::def(m, op::_filter_components, vx::arg("guidance"));
    vx::bind_value(op::_FILTER_OPERATOR_ZH, filter_operator_zh());
    vx::def(m, op::_snapshot_scope, vx::arg("scope"));
    vx::def(m, op::_default_filters_ref, vx::arg("guidance"));
    vx::def(m, op::_default_filters_zh, vx::arg("refs"));
    // auto_enum follows kw_only with no default, so every call must name it, for example
    // auto_enum=True, while adapter may be left out and then becomes None.
    vx::def(m, op::_resolve_component_filters, vx::arg("contract"), vx::arg("query"), vx::arg("enum_fn"),
            nb::kw_only(), vx::arg("auto_enum"), vx::arg("adapter") = nb::none());
    vx::def(m, op::_resolve_asin_filter, vx::arg("contract"), vx::arg("query"), vx::arg("adapter"));
    vx::def(m, op::_time_literals_consumed, vx::arg("contract"));
    vx::def(m, op::_currency_literals_consumed, vx::arg("query"));
    vx::def(m, op::_component_of, vx::arg("execution"), vx::arg("field_name"));
    vx::def(m, op::_lookup_component, vx::arg("execution"), vx::arg("field_name"), vx::arg("adapter"));
    vx::def(m, op::_dataset_has_field, vx::arg("execution"), vx::arg("field_name"), vx::arg("adapter"));
    vx::def(m, op::_has_text_level_detector, vx::arg("spec"));
    // None of the four names after kw_only has a default, so field_name, label_zh, requested and
    // resolved must each be passed by keyword.
    vx::def(m, op::_write_component_filter, vx::arg("contract"), vx::arg("execution"), nb::kw_only(),
            vx::arg("field_name"), vx::arg("label_zh"), vx::arg("requested"), vx::arg("resolved"));
    // status, state, next_action and message_zh are required keywords; reason_code and candidates
    // fall back to None, and label_zh falls back to an empty string.
    vx::def(m, op::_block_component_filter, vx::arg("contract"), vx::arg("execution"), nb::kw_only(),
            vx::arg("status"), vx::arg("state"), vx::arg("next_action"), vx::arg("message_zh"),
            vx::arg("reason_code") = nb::none(), vx::arg("candidates") = nb::none(),
            vx::arg("label_zh") = nb::str(""));
    vx::def(m, op::_disclose_component_unavailable, vx::arg("contract"), vx::arg("label_zh"),
            vx::arg("error_summary"));
    vx::def(m, op::_auto_enum_platform_values, vx::arg("enum_fn"), vx::arg("component_table_id"));
    // errors defaults to None and is the only optional argument here.
    vx::def(m, op::_auto_enum_component_values, vx::arg("enum_fn"), vx::arg("component_table_id"),
            vx::arg("field_name"), vx::arg("errors") = nb::none());
    vx::def(m, op::_is_auth_enum_error, vx::arg("error_summary"));
    // Like _load_rules_resource and _generic_slot_terms, _auth_error_type_names is bound with no
    // arguments.
    vx::def(m, op::_auth_error_type_names);
    vx::def(m, op::_is_asin_like, vx::arg("token"));
    vx::def(m, op::_extract_asin_values, vx::arg("query"));
    vx::def(m, op::_normalize_component_value, vx::arg("value"));
    vx::def(m, op::_labeled_value_match, vx::arg("query"), vx::arg("label_terms"));
    vx::def(m, op::_extract_labeled_value, vx::arg("query"), vx::arg("label_terms"));
    vx::def(m, op::_extract_patterned_value, vx::arg("query"), vx::arg("pattern"));
    // labeled_only defaults to False and consumed to an empty tuple, and both are keyword-only.
    vx::def(m, op::_spec_extract, vx::arg("spec"), vx::arg("query"), nb::kw_only(),
            vx::arg("labeled_only") = false, vx::arg("consumed") = nb::tuple());
    vx::def(m, op::_value_already_consumed, vx::arg("normalized_value"), vx::arg("consumed"));
    vx::def(m, op::_generic_slot_terms);
    // Both reverse-lookup functions take the same three arguments in the same order, with
    // normalize supplied by the caller.
    vx::def(m, op::_reverse_lookup_component_matches, vx::arg("query"), vx::arg("values"),
            vx::arg("normalize"));
    vx::def(m, op::_reverse_lookup_component_values, vx::arg("query"), vx::arg("values"),
            vx::arg("normalize"));
    vx::def(m, op::_shared_prefix, vx::arg("values"));
    vx::def(m, op::_mentioned_known_value, vx::arg("spec"), vx::arg("query"), vx::arg("values"),
            vx::arg("normalize"), vx::arg("consumed"));
    // auto_enum, adapter and enum_cache are required keywords here; consumed defaults to None
    // rather than the empty tuple used by _spec_extract, so the two helpers differ in what an
    // omitted consumed becomes.
    vx::def(m, op::_resolve_enum_component_filter, vx::arg("contract"), vx::arg("query"), vx::arg("spec"),
            vx::arg("enum_fn"), nb::kw_only(), vx::arg("auto_enum"), vx::arg("adapter"),
            vx::arg("enum_cache"), vx::arg("labeled_only") = false, vx::arg("consumed") = nb::none());
    // All six arguments are positional and required, including enum_cache and adapter, which are
    // keyword-only in the resolver above.
    vx::def(m, op::_cross_field_candidates, vx::arg("owner_spec"), vx::arg("value"), vx::arg("execution"),
            vx::arg("enum_fn"), vx::arg("enum_cache"), vx::arg("adapter"));
    // Unlike build_blueprint, the keyword-only part starts with refresh_fn and adds enum_fn,
    // defaulting to None, and auto_enum, defaulting to true; rules keeps its None default, and
    // top_n shares the value read from MAX_CANDIDATES.
    vx::def(m, op::build_model_blueprint, vx::arg("adapter"), vx::arg("query"),
            vx::arg("requested_fields") = nb::tuple(), vx::arg("authorized_platform_values") = nb::none(),
            nb::kw_only(), vx::arg("refresh_fn") = nb::none(), vx::arg("enum_fn") = nb::none(),
            vx::arg("auto_enum") = true, vx::arg("rules") = nb::none(), vx::arg("top_n") = top_n_default);
    vx::def(m, op::_attach_fallback_guidance, vx::arg("contract"));
    // Only internal is required; query defaults to an empty string and the three label and summary
    // maps default to None, all of them still positional.
    vx::def(m, op::build_model_contract, vx::arg("internal"), vx::arg("query") = nb::str(""),
            vx::arg("authorized_field_labels") = nb::none(), vx::arg("dataset_names_zh") = nb::none(),
            vx::arg("dataset_summaries_zh") = nb::none());
}
