// Chart reference mode: a question that names a saved chart by its
// identifier is answered by the chart's stored queries, not by dataset
// planning; the contract carries the host command that runs it.
#include "../ops.hpp"
#include "token_stream.hpp"

namespace blueprint {
namespace {
using wording::W;

// Whitespace runs are taken whole: neither the optional words nor the
// identifier can start with whitespace, so no other split of a run can
// succeed, and a chart word followed by a long blank run is read once.
const vx::PublishedPattern chart_reference{
    "(?:图表|chart)\\s*(?:uuid|id|编号)?\\s*(?:为|是|[:：=#])?\\s*([A-Za-z0-9][A-Za-z0-9_-]{5,127})",
    "(?:图表|chart)\\s*+(?:uuid|id|编号)?\\s*+(?:为|是|[:：=#])?\\s*+([A-Za-z0-9][A-Za-z0-9_-]{5,127})",
    true};

// These two words gate extraction. The Chinese word is looked for in the normalised text as it
// stands, and the English word in its case-folded form.
constinit vx::Key chart_word_zh{"图表"};
constinit vx::Key chart_word{"chart"};

// These are the action names chart_action returns. Comparing against them chooses the command
// flags, the disclosure sentence and the run and dry_run booleans. A structure action has no flag
// of its own.
constinit vx::Key document{"document"};
constinit vx::Key dry_run{"dry_run"};
constinit vx::Key structure{"structure"};
constinit vx::Key run{"run"};

// These are the keys of the contract dict and of its nested model view, answer contract and
// execution reference.
constinit vx::Key k_contract{"contract"};
constinit vx::Key k_query_mode{"query_mode"};
constinit vx::Key k_data_state{"data_state"};
constinit vx::Key k_metadata_source{"metadata_source"};
constinit vx::Key k_metadata_version{"metadata_version"};
constinit vx::Key k_status{"status"};
constinit vx::Key k_model_view{"model_view"};
constinit vx::Key k_answer_contract{"answer_contract"};
constinit vx::Key k_execution_ref{"execution_ref"};
constinit vx::Key k_dataset_name_zh{"dataset_name_zh"};
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_metrics{"metrics"};
constinit vx::Key k_platform_semantic_members{"platform_semantic_members"};
constinit vx::Key k_platform_filter_state{"platform_filter_state"};
constinit vx::Key k_clarification_reason_codes{"clarification_reason_codes"};
constinit vx::Key k_clarification_messages_zh{"clarification_messages_zh"};
constinit vx::Key k_next_action{"next_action"};
constinit vx::Key k_required_disclosures_zh{"required_disclosures_zh"};
constinit vx::Key k_forbidden_outputs_zh{"forbidden_outputs_zh"};
constinit vx::Key k_technical_identifiers_user_visible{"technical_identifiers_user_visible"};
constinit vx::Key k_user_visible_language{"user_visible_language"};
constinit vx::Key k_user_visible{"user_visible"};
constinit vx::Key k_chart_uuid{"chart_uuid"};
constinit vx::Key k_chart_action{"chart_action"};
constinit vx::Key k_query_command{"query_command"};
constinit vx::Key k_run{"run"};
constinit vx::Key k_dry_run{"dry_run"};
constinit vx::Key k_chart_uuid_candidates{"chart_uuid_candidates"};

// These are fixed values written into every chart contract. The empty key fills both metadata
// fields.
constinit vx::Key chart_uuid_mode{"chart_uuid"};
constinit vx::Key not_required{"not_required"};
constinit vx::Key empty{""};
constinit vx::Key planned{"planned"};
constinit vx::Key clarify_required{"clarify_required"};
constinit vx::Key saved_query_name_zh{"图表保存查询"};
constinit vx::Key not_requested{"not_requested"};
constinit vx::Key run_chart_query{"run_chart_query"};
constinit vx::Key clarify_chart_uuid{"clarify_chart_uuid"};
constinit vx::Key chart_uuid_identity{"chart_uuid_identity"};
// This clarification text is used whenever the contract cannot pick a single identifier.
constinit vx::Key several_charts_zh{"检测到多个图表 UUID，需要确认本次只查询其中一个。"};
constinit vx::Key zh_cn{"zh-CN"};

// The first four sentences are chosen one per action by action_text. The next two always follow
// that sentence in a planned contract. The remaining five fill the forbidden lists and the
// clarification disclosure.
constinit vx::Key structure_zh{"本次只获取图表保存的查询结构，不执行数据查询。"};
constinit vx::Key run_zh{"本次执行图表保存的全部查询，并合并返回结果。"};
constinit vx::Key dry_run_zh{"本次只生成图表查询 SQL，不执行数据查询。"};
constinit vx::Key document_zh{"本次生成图表查询 API 调用文档，不执行数据查询。"};
constinit vx::Key every_query_zh{"图表包含多条查询时必须遍历全部查询，并按 _query_index 区分来源。"};
constinit vx::Key account_scope_zh{"查询范围受当前认证账号权限约束。"};
constinit vx::Key no_dataset_rewrite_zh{"不得把图表 UUID 查询改写为普通数据集查询。"};
constinit vx::Key no_first_query_only_zh{"不得只读取第一条查询后把局部结果表述为完整图表结果。"};
constinit vx::Key no_local_totals_zh{"不得在本地累加明细行替代服务端返回的小计或总计。"};
constinit vx::Key several_charts_disclosure_zh{"需要说明检测到多个图表 UUID。"};
constinit vx::Key no_silent_choice_zh{"不得静默选择其中一个图表 UUID 执行。"};

// These are the words of the host command, joined by single spaces, for example "vexlor query
// chart --uuid abc123 --run --pretty".
constinit vx::Key space{" "};
constinit vx::Key word_vexlor{"vexlor"};
constinit vx::Key word_query{"query"};
constinit vx::Key word_chart{"chart"};
constinit vx::Key word_chart_doc{"chart-doc"};
constinit vx::Key word_uuid{"--uuid"};
constinit vx::Key word_run{"--run"};
constinit vx::Key word_dry_run{"--dry-run"};
constinit vx::Key word_pretty{"--pretty"};

// Maps an action to its disclosure sentence. Any action other than run, dry_run or document,
// structure included, falls through to the structure sentence.
nb::handle action_text(nb::handle action) {
    if (vx::str_equal(action, run))
        return run_zh;
    if (vx::str_equal(action, dry_run))
        return dry_run_zh;
    if (vx::str_equal(action, document))
        return document_zh;
    return structure_zh;
}

// The identifier is quoted by the shell's rules: one found in a question
// prints exactly as written, and no other text can add to the command.
nb::object command_word(nb::handle identifier) {
    // A non-string identifier is passed through unquoted.
    if (!vx::is_str(identifier))
        return nb::borrow(identifier);
    return vx::shell_word(identifier);
}

nb::object query_command(nb::handle identifier, nb::handle action) {
    // The document action swaps the subcommand to chart-doc rather than adding a flag. Run and
    // dry_run each add one flag, structure and document add none, and --pretty always closes the
    // command. For example, identifier abc123 with action dry_run gives "vexlor query chart --uuid
    // abc123 --dry-run --pretty".
    bool is_document = vx::str_equal(action, document);
    nb::list words = vx::make_list({word_vexlor, word_query, is_document ? word_chart_doc : word_chart,
                                    word_uuid, command_word(identifier)});
    if (vx::str_equal(action, run))
        words.append(word_run.get());
    else if (vx::str_equal(action, dry_run))
        words.append(word_dry_run.get());
    words.append(word_pretty.get());
    return vx::join(space, words);
}

// Builds the default view, which names no dimensions, metrics or members because the saved queries
// run as stored. When it must ask for clarification, build_chart_query_contract overwrites the
// clarification fields and next_action.
nb::dict model_view() {
    return vx::make_dict({
        {k_dataset_name_zh, saved_query_name_zh},
        {k_dimensions, nb::list()},
        {k_metrics, nb::list()},
        {k_platform_semantic_members, nb::list()},
        {k_platform_filter_state, not_requested},
        {k_clarification_reason_codes, nb::list()},
        {k_clarification_messages_zh, nb::list()},
        {k_next_action, run_chart_query},
    });
}

// Both outcomes share this answer contract. The caller supplies the disclosure and forbidden
// lists, technical identifiers are marked not user visible, and the language is fixed to zh-CN.
nb::dict answer_contract(nb::handle disclosures, nb::handle forbidden) {
    return vx::make_dict({
        {k_required_disclosures_zh, disclosures},
        {k_forbidden_outputs_zh, forbidden},
        {k_technical_identifiers_user_visible, vx::py_bool(false)},
        {k_user_visible_language, zh_cn},
    });
}

// Wraps the parts with the fields every chart contract carries: the op's model contract name, the
// chart_uuid query mode, data state not_required, and an empty metadata source and version.
nb::dict contract(nb::handle status, nb::handle view, nb::handle answer, nb::handle execution) {
    return vx::make_dict({
        {k_contract, op::MODEL_CONTRACT.get()},
        {k_query_mode, chart_uuid_mode},
        {k_data_state, not_required},
        {k_metadata_source, empty},
        {k_metadata_version, empty},
        {k_status, status},
        {k_model_view, view},
        {k_answer_contract, answer},
        {k_execution_ref, execution},
    });
}

}  // namespace

// Hands out the pattern exactly as written. Extraction runs its linear twin instead, unless the
// module attribute has been replaced.
nb::object chart_reference_pattern() { return chart_reference.publish(); }

// Matches a standard 8-4-4-4-12 hexadecimal UUID. The lookarounds stop a match inside a longer hex
// run, so nine hex digits before the first hyphen give no match.
nb::object standard_uuid_pattern() {
    return vx::compile(
        "(?<![0-9A-Fa-f])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
        "(?![0-9A-Fa-f])");
}

// Without an explicit chart word nothing is taken, not even a standard UUID.
nb::object extract_chart_uuids(nb::handle query) {
    vx::expect_str(query, "query");
    // NFKC folds full-width forms first, so ＣＨＡＲＴ and full-width digits read as ASCII. The
    // reference pattern is compiled case-insensitive, so "Chart" also matches.
    nb::str text = vx::nfkc(query);
    if (!vx::contains(text, chart_word_zh) && !vx::contains(vx::casefold(text), chart_word))
        return nb::list();
    nb::list found;
    nb::object references = chart_reference.current(op::CHART_REFERENCE_PATTERN);
    // Identifiers written after a chart word come first, in text order. Every standard UUID in the
    // text follows, even one not after a chart word. A UUID written after "chart id" is therefore
    // collected twice before op::_deduplicate.
    for (nb::handle match : vx::finditer(references, text))
        found.append(vx::group(match, 1));
    for (nb::handle match : vx::finditer(op::STANDARD_UUID_PATTERN.get(), text))
        found.append(vx::group(match, 0));
    return op::_deduplicate(found);
}

// A chart runs only when the wording asks for data, results, execution,
// analysis, export or saving; not executing, or only the structure, wins
// over those words. The lexicon reads the question in its compatibility form,
// case-folded (ＳＱＬ, ⽂档), as a chart's identifiers are read.
nb::object chart_action(nb::handle query) {
    vx::expect_str(query, "query");
    // The stream is built from the case-folded NFKC form, so the lexicon's words also match
    // full-width and upper-case spellings.
    const wording::TokenStream text(vx::casefold(vx::nfkc(query)));
    // The checks run in a fixed order and the first category found wins: document beats dry run,
    // dry run beats structure, and structure beats run. With no action word the answer is
    // structure, which executes no data query.
    if (text.holds(W::chart_document))
        return nb::borrow(document.get());
    if (text.holds(W::chart_dry_run))
        return nb::borrow(dry_run.get());
    if (text.holds(W::chart_structure))
        return nb::borrow(structure.get());
    if (text.holds(W::chart_run))
        return nb::borrow(run.get());
    return nb::borrow(structure.get());
}

// Zero or several identifiers give a clarify_required contract that lists the candidates and
// carries no command. Exactly one identifier gives a planned contract with the host command.
nb::object build_chart_query_contract(nb::handle query, nb::handle chart_uuids) {
    vx::expect_str(query, "query");
    nb::dict view = model_view();
    // The chart_uuids argument must support a length and indexing by position.
    if (vx::length(chart_uuids) != 1) {
        view[k_clarification_reason_codes.get()] = vx::make_list({chart_uuid_identity});
        view[k_clarification_messages_zh.get()] = vx::make_list({several_charts_zh});
        view[k_next_action.get()] = clarify_chart_uuid.get();
        nb::dict execution = vx::make_dict({
            {k_user_visible, vx::py_bool(false)},
            {k_chart_uuid_candidates, vx::to_list(chart_uuids)},
        });
        nb::dict answer = answer_contract(vx::make_list({several_charts_disclosure_zh}),
                                          vx::make_list({no_silent_choice_zh}));
        return contract(clarify_required, view, answer, execution);
    }
    // The action is read through op::_chart_action. The run and dry_run booleans both derive from
    // that action, so at most one of them is true.
    nb::object identifier = vx::item(chart_uuids, vx::py_int(0));
    nb::object action = op::_chart_action(query);
    nb::dict execution = vx::make_dict({
        {k_user_visible, vx::py_bool(false)},
        {k_chart_uuid, identifier},
        {k_chart_action, action},
        {k_query_command, query_command(identifier, action)},
        {k_run, vx::py_bool(vx::str_equal(action, run))},
        {k_dry_run, vx::py_bool(vx::str_equal(action, dry_run))},
    });
    // In a planned contract the action sentence comes first, followed by the traversal and
    // account-scope disclosures.
    nb::dict answer = answer_contract(
        vx::make_list({action_text(action), every_query_zh, account_scope_zh}),
        vx::make_list({no_dataset_rewrite_zh, no_first_query_only_zh, no_local_totals_zh}));
    return contract(planned, view, answer, execution);
}

}  // namespace blueprint
