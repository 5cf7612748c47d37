// Clarification reasons in the user's words, and the candidate datasets as
// cards the agent can offer as choices.
#include "../ops.hpp"

namespace blueprint {
namespace {
constinit vx::Key k_empty{""};
constinit vx::Key k_dataset_candidates{"dataset_candidates"};
constinit vx::Key k_dataset_alias{"dataset_alias"};
constinit vx::Key k_dataset_category{"dataset_category"};
constinit vx::Key k_reasons{"reasons"};
constinit vx::Key k_business_dataset{"business_dataset"};
constinit vx::Key k_query_component{"query_component"};
constinit vx::Key k_name_conflict{"name_conflict"};
constinit vx::Key k_name_zh{"name_zh"};
constinit vx::Key k_reason_zh{"reason_zh"};
constinit vx::Key k_summary_zh{"summary_zh"};
constinit vx::Key k_fallback_message{"需要补充查询条件。"};
constinit vx::Key k_fallback_reason{"语义相关"};
constinit vx::Key k_same_name_head{"（同名第 "};
constinit vx::Key k_slash{"/"};
constinit vx::Key k_same_name_tail{" 个）"};

// The selection's candidates; absent, null and empty all read as none.
nb::object candidates_of(nb::handle selection) {
    nb::object candidates = vx::filled(selection, k_dataset_candidates);
    return candidates.is_none() ? nb::object(nb::list()) : candidates;
}

// The display name of a candidate's dataset, null when it has none.
nb::object dataset_name(nb::handle candidate, nb::handle names) {
    return vx::get(names, vx::text_form(vx::get(candidate, k_dataset_alias, k_empty)));
}

// Names compare in normal form: case, width and surrounding blanks aside.
nb::object name_key(nb::handle name) { return op::_normalize(name); }

}  // namespace

nb::object candidate_reason_labels() {
    auto pair = [](const char* prefix, const char* phrase) {
        return vx::make_tuple({vx::lit(prefix), vx::lit(phrase)});
    };
    return vx::make_tuple({
        pair("default_instant_comprehensive", "未指定数据集时的兼容优先推荐"),
        pair("explicit_alias", "技术标识精确命中"),
        pair("explicit_name", "数据集英文名精确命中"),
        pair("explicit_chinese_description", "中文名称命中"),
        pair("domain:", "业务域相关"),
        pair("filter:", "筛选条件相关"),
    });
}

// The first reason code that any label row translates decides.
nb::object reason_zh(nb::handle reasons) {
    nb::object rows = op::CANDIDATE_REASON_LABELS.get();
    for (nb::handle reason : reasons) {
        nb::str code = vx::text_form(reason);
        for (nb::handle row : rows) {
            if (vx::starts_with(code, row[0]))
                return row[1];
        }
    }
    return nb::borrow(k_fallback_reason.get());
}

// "business_dataset" has two causes; the candidates tell them apart, and a
// component dataset among them wins over a name conflict.
nb::object clarification_message(nb::handle code, nb::handle selection, nb::handle dataset_names_zh) {
    vx::expect_str(code, "code");
    vx::expect_dict(selection, "selection");
    vx::expect_dict(dataset_names_zh, "dataset_names_zh");
    if (!vx::str_equal(code, k_business_dataset))
        return vx::get(op::CLARIFICATION_MESSAGES.get(), code, k_fallback_message);
    nb::object candidates = candidates_of(selection);
    for (nb::handle candidate : candidates)
        if (vx::equal(vx::get(candidate, k_dataset_category), k_query_component))
            return vx::item(op::BUSINESS_DATASET_MESSAGES.get(), k_query_component);
    nb::set seen;
    for (nb::handle candidate : candidates) {
        nb::object name = name_key(dataset_name(candidate, dataset_names_zh));
        if (!vx::truth(name))
            continue;
        if (vx::contains(seen, name))
            return vx::item(op::BUSINESS_DATASET_MESSAGES.get(), k_name_conflict);
        seen.add(name);
    }
    return vx::item(op::CLARIFICATION_MESSAGES.get(), k_business_dataset);
}

// Candidates sharing a display name (in normal form) are numbered, so the
// agent can ask which of them is meant.
nb::object candidate_cards_zh(nb::handle selection, nb::handle dataset_names_zh, nb::handle dataset_summaries_zh) {
    vx::expect_dict(selection, "selection");
    vx::expect_dict(dataset_names_zh, "dataset_names_zh");
    vx::expect_dict(dataset_summaries_zh, "dataset_summaries_zh");
    nb::object candidates =
        vx::head(candidates_of(selection), vx::as_index(op::MAX_CANDIDATE_CARDS.get()));
    nb::dict totals;
    for (nb::handle candidate : candidates) {
        nb::object key = name_key(dataset_name(candidate, dataset_names_zh));
        if (vx::truth(key))
            totals[key] = vx::py_int(vx::as_index(vx::get(totals, key, vx::py_int(0))) + 1);
    }
    nb::dict running;
    nb::list cards;
    for (nb::handle candidate : candidates) {
        nb::str alias = vx::text_form(vx::get(candidate, k_dataset_alias, k_empty));
        nb::object name = vx::get(dataset_names_zh, alias);
        if (!vx::truth(name))
            continue;
        nb::object key = name_key(name);
        Py_ssize_t total = vx::as_index(vx::get(totals, key, vx::py_int(0)));
        if (total > 1) {
            Py_ssize_t k = vx::as_index(vx::get(running, key, vx::py_int(0))) + 1;
            running[key] = vx::py_int(k);
            name = vx::concat(
                {name, k_same_name_head, vx::decimal(k), k_slash, vx::decimal(total), k_same_name_tail});
        }
        nb::object reasons = vx::filled(candidate, k_reasons);
        nb::dict card = vx::make_dict(
            {{k_name_zh, name}, {k_reason_zh, op::_reason_zh(reasons.is_none() ? nb::object(nb::list()) : reasons)}});
        nb::object summary = vx::get(dataset_summaries_zh, alias);
        if (vx::truth(summary))
            card[k_summary_zh.get()] = summary;
        cards.append(card);
    }
    return cards;
}

}  // namespace blueprint
