// Settling one enumerated component field: the value the question names is
// pinned to the account's authorized values by complete equality in a normal
// form, or the contract asks or blocks and loses its executable template.
// Nothing passes unchecked, so a filter is never silently widened.
#include "filters.hpp"
#include "label_index.hpp"
#include "resolution_steps.hpp"

#include "../recognisers/lexicon.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace blueprint {
namespace {
using namespace filters;

constinit vx::Key k_label_terms{"label_terms"};
constinit vx::Key k_reverse_lookup{"reverse_lookup"};
constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_channel_name{"channel_name"};
constinit vx::Key k_country_name{"country_name"};
constinit vx::Key k_store_name{"store_name"};
constinit vx::Key k_blocked{"blocked"};
constinit vx::Key k_clarify_required{"clarify_required"};
constinit vx::Key k_auth_required{"auth_required"};
constinit vx::Key k_enum_failed{"enum_failed"};
constinit vx::Key k_enum_unavailable{"enum_unavailable"};
constinit vx::Key k_reauthenticate{"reauthenticate"};
constinit vx::Key k_report_defect{"report_component_enum_defect"};
constinit vx::Key k_retry_enum{"retry_component_permission_enum"};
constinit vx::Key k_ask_user{"ask_user_for_component_filter"};
constinit vx::Key k_unauthorized{"component_filter_unauthorized"};
constinit vx::Key k_value_unmatched{"component_filter_value_unmatched"};
constinit vx::Key k_field_ambiguous{"component_filter_field_ambiguous"};
constinit vx::Key k_not_in_dataset{"component_filter_field_not_in_dataset"};
constinit vx::Key k_dataset_name_zh{"dataset_name_zh"};
constinit vx::Key k_named_open{"问题指定了"};
constinit vx::Key k_named_middle{"”，但当前数据集"};
constinit vx::Key k_dataset_open{"（"};
constinit vx::Key k_dataset_close{"）"};
constinit vx::Key k_no_filter{"没有可用的"};
constinit vx::Key k_no_filter_middle{"筛选，无法按该"};
constinit vx::Key k_no_filter_close{"查询，已阻止扩大为全范围查询；请改用含"};
constinit vx::Key k_no_filter_end{"的数据集，或确认去掉该筛选。"};
constinit vx::Key k_named_several_middle{"，但当前数据集"};
constinit vx::Key k_no_filter_several_middle{"筛选，无法按这些条件查询，已阻止扩大为全范围查询；请改用含"};
constinit vx::Key k_no_filter_several_end{"的数据集，或确认去掉这些筛选。"};
constinit vx::Key k_select_columns_rows{"select_columns_rows"};
constinit vx::Key k_datasets_rows{"datasets_rows"};
constinit vx::Key k_column_name{"column_name"};
constinit vx::Key k_component_dataset_alias{"component_dataset_alias"};
constinit vx::Key k_table_id{"table_id"};
constinit vx::Key k_account_components{"account_components"};
constinit vx::Key k_known_values{"known_values"};
constinit vx::Key k_auth_open{"的授权枚举因登录态失效未能完成（"};
constinit vx::Key k_auth_close{"）；这不是数据集或数据权限问题，重新登录后重试即可恢复。已阻止扩大为全范围查询。"};
constinit vx::Key k_failed_open{"的授权枚举调用失败（"};
constinit vx::Key k_failed_close{"），重试无效——通常是该筛选组件的元数据配置异常，请提交反馈由平台侧核查；已阻止扩大为全范围查询。"};
constinit vx::Key k_unavailable_open{"当前未能枚举"};
constinit vx::Key k_unavailable_close{"的授权原值，已阻止扩大为全范围查询；请原样重试一次。"};
constinit vx::Key k_unauthorized_open{"识别到"};
constinit vx::Key k_unauthorized_middle{"”等表述，但均不在当前账号授权范围内，已阻止扩大为全范围查询；请改用当前账号可见的"};
constinit vx::Key k_unauthorized_close{"取值，或确认是否需要该筛选。"};
constinit vx::Key k_unmatched_middle{"”没有唯一完整等值的授权成员，"};
constinit vx::Key k_near_members{"当前账号可见的近似成员："};
constinit vx::Key k_semicolon{"；"};
constinit vx::Key k_unmatched_close{"请指定当前账号可见的准确"};
constinit vx::Key k_name_end{"名称。"};
constinit vx::Key k_ambiguous_middle{"”同时是"};
constinit vx::Key k_ambiguous_example{"的授权值，无法确定你要按哪个字段筛选；请指明字段，例如「"};
constinit vx::Key k_copula{"是"};
constinit vx::Key k_example_end{"」。"};
constexpr Py_ssize_t kHintMembers = 8;

// What one call works with; the cache and the consumed set belong to the run.
struct Field {
    nb::handle contract, query, spec, enum_fn, adapter, enum_cache, consumed;
    bool auto_enum;
    nb::object execution, field_name, label_zh;
};

nb::object block(const Field& f, const vx::Key& status, const vx::Key& state, const vx::Key& next_action,
                 nb::handle message, nb::handle reason_code = nb::none(), nb::handle candidates = nb::none(),
                 nb::handle label_zh = k_empty) {
    return op::_block_component_filter(f.contract, f.execution, status, state, next_action, message, reason_code,
                                       candidates, label_zh);
}

// The same call's view of another component field.
Field of_field(const Field& f, nb::handle spec) {
    Field other = f;
    other.spec = spec;
    other.field_name = vx::item(spec, k_field_name);
    other.label_zh = vx::text_or_empty(vx::item(spec, k_label_zh));
    return other;
}

nb::object clarify(const Field& f, const vx::Key& reason_code, nb::handle message,
                   nb::handle candidates = nb::none()) {
    return block(f, k_clarify_required, k_clarify_required, k_ask_user, message, reason_code, candidates,
                 f.label_zh);
}

// The authorized values, enumerated at most once per table and field in a
// run; a failure is cached with them and reported by every later reader.
nb::object authorized_values(const Field& f, nb::handle component, nb::object& errors) {
    nb::object table_id = vx::get(component, k_component_table_id);
    nb::str table_text = vx::text_or_empty(table_id);
    nb::object cache_key = vx::make_tuple({table_text, f.field_name});
    nb::object values;
    if (!f.auto_enum) {
        values = nb::list();
    } else if (vx::contains(f.enum_cache, cache_key)) {
        values = vx::item(f.enum_cache, cache_key);
    } else {
        values = op::_auto_enum_component_values(f.enum_fn, table_id, f.field_name, errors);
        f.enum_cache[cache_key] = values;
        f.enum_cache[vx::make_tuple({k_error, table_text, f.field_name})] = vx::to_list(errors);
    }
    if (vx::contains(f.enum_cache, cache_key) && vx::length(errors) == 0) {
        nb::object cached = vx::get(f.enum_cache, vx::make_tuple({k_error, table_text, f.field_name}));
        errors = vx::truth(cached) ? nb::object(vx::to_list(cached)) : nb::object(nb::list());
    }
    return values;
}

// No authorized values to compare with: a department that is not named is
// only disclosed, everything else blocks.
nb::object without_values(const Field& f, nb::handle requested, nb::handle errors) {
    const bool named = vx::truth(requested);
    nb::str shown = named ? quoted(requested) : nb::borrow<nb::str>(k_empty.get());
    if (vx::length(errors) == 0) {
        nb::str message = vx::concat({k_unavailable_open, f.label_zh, shown, k_unavailable_close});
        return block(f, k_blocked, k_enum_unavailable, k_retry_enum, message);
    }
    nb::object summary = vx::item(errors, vx::py_int(0));
    if (!named && op::_has_text_level_detector(f.spec)) {
        op::_disclose_component_unavailable(f.contract, f.label_zh, summary);
        return nb::borrow(f.contract);
    }
    if (op::_is_auth_enum_error(summary)) {
        nb::str message =
            vx::concat({f.label_zh, shown, k_auth_open, vx::text_or_empty(summary), k_auth_close});
        return block(f, k_blocked, k_auth_required, k_reauthenticate, message);
    }
    nb::str message =
        vx::concat({f.label_zh, shown, k_failed_open, vx::text_or_empty(summary), k_failed_close});
    return block(f, k_blocked, k_enum_failed, k_report_defect, message);
}

nb::str normal_form(const Normalizer& normalize, nb::handle value) {
    return vx::text_or_empty(normalize(value));
}

nb::str quoted_join(nb::handle values, Py_ssize_t limit) {
    nb::list parts;
    for (nb::handle value : values) {
        if (limit-- == 0)
            break;
        parts.append(quoted(value));
    }
    return vx::join(k_list_mark, parts);
}

// No unique member: the near members first (the matches, or the values that
// hold the request), then the rest of the authorized values.
nb::object no_unique_member(const Field& f, nb::handle values, nb::handle matched, const Normalizer& normalize,
                            nb::handle requested) {
    nb::list approx;
    if (vx::length(matched) > 0) {
        approx = vx::to_list(matched);
    } else if (nb::str target = normal_form(normalize, requested); vx::str_len(target) > 0) {
        for (nb::handle value : values)
            if (vx::find(normal_form(normalize, value), target) >= 0)
                approx.append(value);
    }
    nb::list candidates = vx::to_list(approx);
    nb::set near = vx::make_set(approx);
    for (nb::handle value : values)
        if (!vx::contains(near, value))
            candidates.append(value);
    nb::str hint = approx.size() > 0 ? vx::concat({k_near_members, quoted_join(approx, kHintMembers), k_semicolon})
                                      : nb::borrow<nb::str>(k_empty.get());
    nb::str message = vx::concat({f.label_zh, k_open_quote, vx::text_or_empty(requested), k_unmatched_middle,
                                  hint, k_unmatched_close, f.label_zh, k_name_end});
    return clarify(f, k_value_unmatched, message, candidates);
}

nb::object unauthorized(const Field& f, nb::handle requested, nb::handle values) {
    nb::str message = vx::concat({k_unauthorized_open, f.label_zh, k_open_quote, vx::text_or_empty(requested),
                                  k_unauthorized_middle, f.label_zh, k_unauthorized_close});
    return clarify(f, k_unauthorized, message, values);
}

// The values a question names for fields the chosen dataset cannot filter
// on, under each field's label, in the order they are read.
struct Unfilterable {
    nb::object label;
    nb::list values;
    std::vector<bool> bare;  // found by a lookup of the field's values
};
using Unfilterables = std::vector<Unfilterable>;

void add_unfilterable(Unfilterables& named, nb::handle label, nb::handle value, bool bare = false) {
    auto entry = named.begin();
    while (entry != named.end() && !vx::equal(entry->label, label))
        ++entry;
    if (entry == named.end())
        entry = named.insert(named.end(), {nb::borrow(label), nb::list(), {}});
    if (vx::contains(entry->values, value))
        return;
    entry->values.append(value);
    entry->bare.push_back(bare);
}

nb::object field_not_in_dataset(QuestionForms& forms, const Field& f, Unfilterables named);

// The departments the question names, as the extractor reads them (a name
// that ends in a numbered department by that number: 一部 of Temu平台一部),
// joined in question order; the extractor's one when the reading finds none.
nb::object departments_written(QuestionForms& forms, nb::handle query, nb::handle requested) {
    const QuestionReading& reading = forms.reading(forms.component_form(query));
    nb::list names;
    for (const DepartmentSpan& span : reading.departments()) {
        nb::str name = reading.number(span);
        if (!vx::contains(names, name))
            names.append(name);
    }
    return names.size() > 0 ? nb::object(vx::join(k_list_mark, names)) : nb::borrow(requested);
}

nb::object ambiguous_field(const Field& f, nb::handle value, nb::handle labels) {
    nb::str message =
        vx::concat({k_open_quote, vx::text_or_empty(value), k_ambiguous_middle, quoted_join(labels, -1),
                    k_ambiguous_example, vx::text_or_empty(vx::item(labels, vx::py_int(0))), k_copula,
                    vx::text_or_empty(value), k_example_end});
    return clarify(f, k_field_ambiguous, message);
}

// The authorized values the question writes whole and that nothing has
// claimed there, in enumeration order: for the department what its reading
// takes, else what the lookup found written whole, when the lookup ran.
nb::list whole_values_written(QuestionForms& forms, const Field& f, nb::handle values, const Normalizer& normalize,
                              nb::handle normalize_fn, const DepartmentReading* departments, nb::handle whole) {
    if (departments)
        return departments->whole;
    if (whole.is_valid())
        return nb::borrow<nb::list>(whole);
    return unclaimed_hits(forms, f.query, values, normalize_fn, normalize, f.consumed).whole;
}

// What the question is echoed as for the values the lookup found: the values
// written whole, joined; the one value; the head written with another tail;
// else the head the question writes of what the values found by their head
// share, never an authorized value itself (栖禾和澜岸 echoes 栖禾, not
// 栖禾-美国).
nb::object lookup_echo(nb::handle matched, bool exact_multi, bool other_tail) {
    if (exact_multi)
        return vx::join(k_list_mark, matched);
    if (vx::length(matched) != 1)
        return head_of(op::_shared_prefix(matched));
    nb::handle value = PyList_GET_ITEM(matched.ptr(), 0);
    return other_tail ? nb::object(head_of(value)) : nb::borrow(value);
}

// The candidates no negated stretch names, in order; all of them when the
// question excludes nothing. `longer` receives what the stretches write for
// a candidate written there only with one more segment (see excluded_values).
nb::list not_excluded(QuestionForms& forms, const ExcludedReading& reading, nb::handle candidates,
                      nb::list* longer = nullptr) {
    nb::set excluded = excluded_values(forms, reading, candidates, longer);
    if (excluded.size() == 0)
        return vx::to_list(candidates);
    nb::list kept;
    for (nb::handle value : candidates)
        if (!vx::contains(excluded, value))
            kept.append(value);
    return kept;
}


// The hits of the lookup that the department reading takes as well.
LookupHits read_as_departments(LookupHits hits, const DepartmentReading& read) {
    auto kept = [&](nb::handle found) {
        nb::list taken;
        for (nb::handle value : found)
            if (vx::contains(read.whole, value))
                taken.append(value);
        return taken;
    };
    hits.matched = kept(hits.matched);
    hits.whole = kept(hits.whole);
    // A number the reading leaves to a code (AB-1部门) writes no department
    // with one more segment either.
    hits.extended_values = kept(hits.extended_values);
    if (hits.extended_values.size() == 0) {
        hits.extended = nb::list();
        hits.extended_codes = nb::list();
    }
    return hits;
}

// A value of another field written as a segment inside a code (日本 in
// 鲸选-日本-FBA) is no request for that value: the code names a channel, and
// the user is asked about the channel as written. Null when the dataset has
// no channel field.
nb::object code_as_channel(QuestionForms& forms, const Field& f, nb::handle codes) {
    nb::object spec = component_spec(k_channel_name);
    if (vx::equal(f.field_name, k_channel_name) || !spec.is_valid())
        return nb::object();
    nb::object component = op::_lookup_component(f.execution, k_channel_name, f.adapter);
    if (!vx::truth(component))
        return nb::object();
    const Field channel = of_field(f, spec);
    nb::object errors = nb::list();
    nb::object values = authorized_values(channel, component, errors);
    if (!vx::truth(values))
        return nb::object();
    nb::object normalize = normalize_of(spec);
    const Normalizer normal(normalize, forms);
    return no_unique_member(channel, values, nb::list(), normal, vx::join(k_list_mark, codes));
}

// The label words of the enumerated fields other than `own` that are found
// by name (those a value is written bare for), each with its field's entry of
// _ENUM_COMPONENT_SPECS, from the call's index of label words.
struct OtherLabel {
    std::u32string word;
    nb::object spec;  // held: the host is called while the labels are read
};
std::vector<OtherLabel> other_labels(QuestionForms& forms, nb::handle own) {
    std::vector<OtherLabel> labels;
    for (const LabelWord& word : labels_of(forms).words())
        if (word.reverse_lookup && !vx::equal(word.field_name, own))
            labels.push_back({word.form, word.spec});
    return labels;
}

using wording::TokenStream;
using wording::W;

// Between a name and the label word that names its field: 这个, 两个, 这两个,
// 这些, 等 (栖禾这个品牌, 栖禾跟澜岸两个品牌, 栖禾等品牌), blanks around them;
// after a list of names also 哪个, 哪一个 (栖禾和澜岸哪个品牌 compares them).
size_t after_determiner(const TokenStream& text, size_t at, bool listed) {
    at = text.skip_blanks(at);
    if (const size_t etcetera = text.word_at(at, W::etcetera))
        return text.skip_blanks(at + etcetera);
    size_t k = at;
    if (text.char_is(k, W::determiner) || (listed && text.char_is(k, W::which)))
        ++k;
    k += text.number_at(k).length;
    if (k > at && text.char_is(k, W::label_measure))
        ++k;
    return text.skip_blanks(k > at ? k : at);
}

// Whether a label word ending at `end` ends a name with it: the text ends,
// or a clause mark, a blank, a connecting word, a metric word or a word of
// place or grouping (下, 各, 按 …) follows; for a label word that is no verb,
// also a time, a request, question or selling word (栖禾品牌上月, 栖禾品牌在德国,
// 栖禾和澜岸品牌哪个, 栖禾品牌卖得), the other side of a comparison or the
// end of the question it ends (栖禾品牌高于…, 比澜岸品牌高吗, 澜岸品牌呢).
// 栖禾品牌销量 and 栖禾品牌的 label 栖禾; 栖禾销售情况 and 栖禾销售上月 label
// nothing.
bool ends_label(const TokenStream& text, size_t end, bool verb) {
    if (end >= text.size() || wording::blank(text[end]) ||
        text.char_is(end, W::clause_mark | W::connecting | W::after_label) || text.metric_at(end) > 0)
        return true;
    if (verb)
        return false;
    if (text.time_at(end) || text.word_at(end, W::request | W::question_word | W::selling | W::compares_with |
                                                  W::follow_up | W::yes_no_end) > 0)
        return true;
    // A degree word that ends the question (品牌高吗, 品牌多): how it compares.
    if (!text.char_is(end, W::degree | W::low))
        return false;
    const size_t next = end + 1;
    return next >= text.size() || text.char_is(next, W::clause_mark | W::yes_no_end | W::follow_up);
}

// The label word of `labels` written at text[at], longest first, or null.
const OtherLabel* label_word_at(const TokenStream& text, size_t at, const std::vector<OtherLabel>& labels) {
    const OtherLabel* found = nullptr;
    for (const OtherLabel& label : labels)
        if (text.points().compare(at, label.word.size(), label.word) == 0 &&
            (!found || label.word.size() > found->word.size()))
            found = &label;
    return found;
}

bool is_verb(const TokenStream& text, size_t at, const OtherLabel& label) {
    return text.is(at, label.word.size(), W::label_verb);
}

// The field whose label word the text writes at `at`, after a determiner (or
// 的, for a label word that is no verb: 澜岸的品牌), longest word first, and
// ending a name; null where none is, or where the word begins a metric word
// (销售 of 销售额, 销售数量).
nb::handle label_at(const TokenStream& text, size_t at, const std::vector<OtherLabel>& labels, bool listed = false) {
    size_t k = after_determiner(text, at, listed);
    bool of = false;
    if (k == text.skip_blanks(at) && k < text.size() && text[k] == U'的') {
        k = text.skip_blanks(k + 1);
        of = true;
    }
    if (k >= text.size() || text.metric_at(k) > 0)
        return nb::handle();
    const OtherLabel* found = label_word_at(text, k, labels);
    if (!found)
        return nb::handle();
    const bool verb = is_verb(text, k, *found);
    if (of && verb)
        return nb::handle();
    return ends_label(text, k + found->word.size(), verb) ? nb::handle(found->spec) : nb::handle();
}

// The field a name ending at `end` is labelled as: the label word of another
// field right after it (栖禾品牌, 栖禾这个品牌), or after a list of names it
// begins (栖禾和澜岸品牌, 栖禾跟澜岸两个品牌, 栖禾和澜岸哪个品牌). A list ends at
// a word that connects no members (的, 是, 比 …), at a clause mark, or at a
// question word. `listed`: the name ends a list already (澜岸 of 栖禾和澜岸).
constexpr size_t kListedNameLength = 16;
constexpr size_t kListedNames = 8;
nb::handle labelled_as(const TokenStream& text, size_t end, const std::vector<OtherLabel>& labels, bool listed) {
    size_t k = end;
    for (size_t names = 0; names <= kListedNames; ++names) {
        if (nb::handle spec = label_at(text, k, labels, listed || names > 0); spec.is_valid())
            return spec;
        k = text.skip_blanks(k);
        const size_t joined = text.word_at(k, W::joiner);
        if (joined == 0)
            return nb::handle();
        k = text.skip_blanks(k + joined);
        const size_t start = k;
        while (k < text.size() && k - start < kListedNameLength &&
               !text.char_is(k, W::clause_mark | W::connecting) && !wording::blank(text[k]) &&
               text.word_at(k, W::question_word) == 0) {
            ++k;
            if (nb::handle spec = label_at(text, k, labels); spec.is_valid())
                return spec;
        }
        if (k == start)
            return nb::handle();
    }
    return nb::handle();
}

// The field whose label word, no verb, the text writes right before a name
// starting at `at` (品牌澜岸, 品牌 澜岸), unless the name goes on with "-" and a
// tail: 品牌栖禾-英国 writes a channel.
nb::handle labelled_before(const TokenStream& text, size_t at, size_t length, const std::vector<OtherLabel>& labels) {
    if (at + length < text.size() && text[at + length] == U'-')
        return nb::handle();
    const size_t end = text.skip_blanks_back(at);
    const OtherLabel* found = nullptr;
    for (const OtherLabel& label : labels)
        if (end >= label.word.size() && text.points().compare(end - label.word.size(), label.word.size(), label.word) == 0 &&
            (!found || label.word.size() > found->word.size()))
            found = &label;
    if (!found || is_verb(text, end - found->word.size(), *found))
        return nb::handle();
    return nb::handle(found->spec);
}

// The heads of the field's values (栖禾 of 栖禾-美国) that the question writes
// as names of another field, with that field's label word after them:
// 栖禾品牌 names the brand 栖禾, not the channels of 栖禾. Each name (its
// normal form, and as the question writes it) is listed under the entry of
// the field it names.
struct OtherName {
    std::u32string form;
    nb::object shown;
    bool label_right_after = false;  // the label word follows the name itself (鲸选品牌)
};
std::vector<std::pair<nb::object, std::vector<OtherName>>>
heads_labelled_otherwise(QuestionForms& forms, const Field& f, nb::handle values, const Normalizer& normalize) {
    std::vector<std::pair<nb::object, std::vector<OtherName>>> named;
    const TokenStream& stream = forms.stream(normal_form(normalize, f.query));
    const std::u32string& written = stream.points();
    const std::vector<OtherLabel> labels = other_labels(forms, f.field_name);
    // Most questions write no such label word (销售 of 销售额 is none).
    bool any_label = false;
    for (const OtherLabel& label : labels)
        for (size_t at = written.find(label.word); !any_label && at != std::u32string::npos;
             at = written.find(label.word, at + 1))
            any_label = stream.metric_at(at) == 0;
    if (!any_label)
        return named;
    const Claims claims(written, f.consumed, normalize);
    std::vector<std::u32string> heads;
    for (nb::handle value : values) {
        if (!vx::is_str(value))
            continue;
        const std::u32string form = vx::code_points(normal_form(normalize, value));
        const std::u32string head = form.substr(0, form.find(U'-'));
        if (head.size() < 2 || head.size() == form.size() || written.find(head) == std::u32string::npos)
            continue;
        bool seen = false;
        for (const std::u32string& known : heads)
            seen = seen || known == head;
        if (!seen)
            heads.push_back(head);
    }
    // Where the first name labelled as another field is written, and that
    // field: a name asked after it with 呢 alone (…，澜岸呢) is one of it too.
    size_t first_labelled = written.size();
    nb::handle first_spec;
    auto asked_after = [&](size_t at, size_t end) -> nb::handle {
        const size_t start = stream.clause_start(at);
        if (!first_spec.is_valid() || start <= first_labelled || stream.skip_blanks(start) != at)
            return nb::handle();
        const size_t k = stream.skip_blanks(end);
        const size_t follow = stream.word_at(k, W::follow_up);
        return follow > 0 && stream.skip_blanks(k + follow) == stream.clause_end(k) ? first_spec : nb::handle();
    };
    for (int pass = 0; pass < 2; ++pass)
    for (const std::u32string& head : heads) {
        for (size_t at = written.find(head); at != std::u32string::npos; at = written.find(head, at + 1)) {
            if (claims.covers(at, head.size()))
                continue;
            nb::handle spec;
            if (pass == 0) {
                const bool in_list = stream.word_before(stream.skip_blanks_back(at), W::joiner) > 0;
                spec = labelled_as(stream, at + head.size(), labels, in_list);
                if (!spec.is_valid())
                    spec = labelled_before(stream, at, head.size(), labels);
                if (spec.is_valid() && at < first_labelled) {
                    first_labelled = at;
                    first_spec = spec;
                }
            } else {
                spec = asked_after(at, at + head.size());
            }
            if (!spec.is_valid())
                continue;
            auto entry = named.begin();
            while (entry != named.end() && !entry->first.is(spec))
                ++entry;
            if (entry == named.end())
                entry = named.insert(named.end(), {nb::borrow(spec), {}});
            bool listed = false;
            for (const OtherName& name : entry->second)
                listed = listed || name.form == head;
            if (!listed)
                entry->second.push_back({head, as_written(forms, f.query, written, at, at + head.size()),
                                         pass == 0 && label_word_at(stream, at + head.size(), labels) != nullptr});
            break;
        }
    }
    return named;
}

// The heads of the field's values that the question writes as names of
// another field (栖禾品牌): `claimed` receives those the other field holds
// (no head of this field there), `unfilterable` those named for a field the
// chosen dataset cannot filter on, under that field's label.
void heads_named_otherwise(QuestionForms& forms, const Field& f, nb::handle values, const Normalizer& normal,
                           std::vector<std::u32string>& claimed, Unfilterables& unfilterable,
                           nb::object* asked = nullptr) {
    for (const auto& [other, names] : heads_labelled_otherwise(forms, f, values, normal)) {
        const Field field = of_field(f, other);
        nb::object other_component = op::_lookup_component(f.execution, field.field_name, f.adapter);
        if (!vx::truth(other_component)) {
            nb::list shown;
            for (const OtherName& name : names) {
                shown.append(name.shown);
                claimed.push_back(name.form);
            }
            add_unfilterable(unfilterable, field.label_zh, vx::join(k_list_mark, shown));
            continue;
        }
        nb::object other_errors = nb::list();
        nb::object held = authorized_values(field, other_component, other_errors);
        if (!vx::truth(held))
            continue;
        nb::object other_normalize = normalize_of(other);
        const Normalizer other_normal(other_normalize, forms);
        nb::set held_forms;
        for (nb::handle value : held)
            held_forms.add(normal_form(other_normal, value));
        for (const OtherName& name : names) {
            if (vx::contains(held_forms, text_of(name.form))) {
                claimed.push_back(name.form);
                continue;
            }
            // A head the user labels as another field that does not hold it
            // names no value of this one (鲸选品牌 is no channel 鲸选-日本):
            // the user is asked about it under the label written.
            // 站点 after a channel's head names its sites as well as a country:
            // the channel asks about its head then.
            if (!name.label_right_after || vx::equal(field.field_name, k_country_name))
                continue;
            claimed.push_back(name.form);
            if (asked && !asked->is_valid())
                *asked = no_unique_member(field, held, nb::list(), other_normal, name.shown);
        }
    }
}

// The backend table of a component dataset of the account for every field
// some dataset's column names one for: the first such column of each field.
// The metadata rows are read once per run, kept in the run's cache under a
// key no enumeration has.
nb::object account_component_tables(const Field& f) {
    nb::object key = vx::make_tuple({k_account_components});
    nb::object tables = vx::get(f.enum_cache, key);
    if (PyDict_Check(tables.ptr()))
        return tables;
    nb::dict found;
    if (!f.adapter.is_none()) {
        nb::dict aliases;  // field → component alias
        nb::object columns = vx::call_method(f.adapter, k_select_columns_rows);
        for (nb::handle column : columns) {
            nb::str field = vx::entry_text(column, k_column_name);
            nb::str alias = vx::entry_text(column, k_component_dataset_alias);
            if (vx::str_len(alias) > 0 && !vx::contains(aliases, field))
                aliases[field] = alias;
        }
        if (aliases.size() > 0) {
            nb::dict tables_by_alias;
            nb::object datasets = vx::call_method(f.adapter, k_datasets_rows);
            for (nb::handle dataset : datasets) {
                nb::str alias = vx::entry_text(dataset, k_dataset_alias);
                if (!vx::contains(tables_by_alias, alias))
                    tables_by_alias[alias] = vx::get(dataset, k_table_id, k_empty);
            }
            for (auto [field, alias] : aliases) {
                nb::object table_id = vx::get(tables_by_alias, alias);
                if (vx::truth(table_id))
                    found[field] = table_id;
            }
        }
    }
    f.enum_cache[key] = found;
    return found;
}

// A component dataset of the account that enumerates the field, for a field
// the chosen dataset has no filter for; null where none does.
nb::object account_component(const Field& f) {
    nb::object table_id = vx::get(account_component_tables(f), f.field_name);
    return vx::truth(table_id) ? nb::object(vx::make_dict({{k_component_table_id, table_id}})) : nb::object();
}

// A value read with its label, up to the first metric, period comparison
// or request word after its first character: the label form reads on over
// them (品牌为栖禾销售额 names 栖禾).
nb::object value_as_named(nb::handle value) {
    const std::u32string points = vx::code_points(value);
    for (size_t k = 1; k < points.size(); ++k)
        if (wording::word_at(points, k, W::metric | W::period_comparison | W::request) > 0)
            return vx::slice(value, 0, static_cast<Py_ssize_t>(k));
    return nb::borrow(value);
}

// Whether every place `text` writes `form` is a segment of a code, after or
// before "-" (美国 of 栖禾-美国): the code is what is written.
bool only_in_codes(nb::handle text, nb::handle form) {
    const std::u32string written = vx::code_points(text), value = vx::code_points(form);
    bool apart = false;
    for (size_t at = written.find(value); !apart && !value.empty() && at != std::u32string::npos;
         at = written.find(value, at + 1)) {
        const size_t end = at + value.size();
        apart = (at == 0 || written[at - 1] != U'-') && (end >= written.size() || written[end] != U'-');
    }
    return !apart;
}

// Whether the question writes a label word of the field, as the lexicon
// reads letters (in either case, full-width or not).
bool writes_label_word(QuestionForms& forms, const Field& g) {
    const std::u32string text = wording::keys_of(forms.stream(g.query).points());
    for (const std::u32string& form : labels_of(forms).of_field(g.field_name))
        if (text.find(form) != std::u32string::npos)
            return true;
    return false;
}

void claim(QuestionForms& forms, nb::handle claimed, nb::handle value) {
    vx::set_add(claimed, op::_normalize_component_value(forms, vx::text_or_empty(value)));
}

// What the question names of a field the chosen dataset cannot filter on,
// read as the field's resolution reads it where it can: the value written
// with its label (the departments as their reading finds them), a code
// written right after a label word, else the account's values of the field
// written whole on their own (or their heads), else a common value of the
// field (法国). A value named is claimed, so that a shorter value inside it
// names nothing more (美国 of 栖禾-美国).
void read_unfilterable(QuestionForms& forms, const Field& g, nb::handle claimed, Unfilterables& named) {
    const bool department = vx::equal(g.field_name, k_dept_name);
    // Most questions name nothing of most fields: a field with no label word
    // in the question, no values of the account and no common values has
    // nothing to read.
    nb::object component;
    if (!department && !writes_label_word(forms, g)) {
        component = account_component(g);
        if (!component.is_valid() && !vx::truth(vx::get(g.spec, k_known_values)))
            return;
    }
    nb::object labelled = op::_spec_extract(forms, g.spec, g.query, vx::py_bool(true), claimed);
    if (vx::truth(labelled)) {
        add_unfilterable(named, g.label_zh,
                         department ? departments_written(forms, g.query, labelled) : value_as_named(labelled));
        claim(forms, claimed, labelled);
        return;
    }
    if (department)
        return;
    bool coded = false;
    for (const LabelledCode& code : codes_after_labels(forms, g.query, g.field_name)) {
        if (op::_value_already_consumed(op::_normalize_component_value(forms, code.code), claimed))
            continue;
        add_unfilterable(named, g.label_zh, code.code);
        claim(forms, claimed, code.code);
        coded = true;
    }
    if (coded || !vx::truth(vx::get(g.spec, k_reverse_lookup)))
        return;
    nb::object values = nb::list();
    if (!component.is_valid())
        component = account_component(g);
    if (component.is_valid()) {
        nb::object errors = nb::list();
        nb::object marker = vx::make_tuple({k_unfilterable_fields});
        nb::object marked = vx::get(g.enum_cache, marker);
        if (!PyAnySet_Check(marked.ptr())) {
            marked = nb::set();
            g.enum_cache[marker] = marked;
        }
        vx::set_add(marked, g.field_name);
        nb::object enumerated = authorized_values(g, component, errors);
        if (PyList_Check(enumerated.ptr()))
            values = enumerated;
    }
    nb::object normalize = normalize_of(g.spec);
    const Normalizer normal(normalize, forms);
    if (vx::length(values) > 0) {
        std::vector<std::u32string> otherwise;
        heads_named_otherwise(forms, g, values, normal, otherwise, named);
        for (const std::u32string& form : otherwise)
            vx::set_add(claimed, text_of(form));
        // As the field's resolution reads them: the values written whole, and
        // what is written for a value with one more segment (鲸选-日本-FBA);
        // else the heads, or the code a head begins with another tail
        // (栖禾-法国). A value written as a segment of a code (日本 of
        // 鲸选-日本) names the channel written there.
        LookupHits hits = unclaimed_hits(forms, g.query, values, normalize, normal, claimed);
        nb::list found = hits.exact ? vx::to_list(hits.whole) : nb::list();
        nb::object channel = component_spec(k_channel_name);
        const bool coded_elsewhere = channel.is_valid() && !vx::equal(g.field_name, k_channel_name);
        if (hits.exact)
            for (nb::handle written : hits.extended)
                if (!coded_elsewhere || !vx::contains(hits.extended_codes, written))
                    found.append(written);
        if (coded_elsewhere)
            for (nb::handle code : hits.extended_codes) {
                add_unfilterable(named, vx::text_or_empty(vx::item(channel, k_label_zh)), code);
                claim(forms, claimed, code);
            }
        if (hits.by_head && !hits.other_tail)
            for (nb::handle value : hits.matched)
                if (nb::str head = head_of(value); !vx::contains(found, head))
                    found.append(head);
        if (hits.by_head && hits.other_tail) {
            const std::u32string written = vx::code_points(normal_form(normal, g.query));
            // a snapshot: the normal form is host code, which may change the list
            for (nb::handle value : vx::to_list(hits.matched)) {
                const std::u32string head = vx::code_points(normal_form(normal, head_of(value)));
                for (size_t at = written.find(head); !head.empty() && at != std::u32string::npos;
                     at = written.find(head, at + 1)) {
                    const size_t end = segments_after(written, at + head.size());
                    if (end == at + head.size())
                        continue;
                    nb::str code = as_written(forms, g.query, written, at, end);
                    if (!vx::contains(found, code))
                        found.append(code);
                }
            }
        }
        for (nb::handle value : found) {
            add_unfilterable(named, g.label_zh, value, true);
            claim(forms, claimed, value);
        }
        if (found.size() > 0)
            return;
    }
    nb::object known = op::_mentioned_known_value(forms, g.spec, g.query, values, normalize, claimed);
    if (vx::truth(known) && !only_in_codes(normal_form(normal, g.query), normal_form(normal, known))) {
        add_unfilterable(named, g.label_zh, known, true);
        claim(forms, claimed, known);
    }
}

// The values named, but those found bare and written only inside a longer
// one named (美国 of the brand 栖禾-美国, 法国 of the channel code 栖禾-法国),
// whatever order the fields are read in.
Unfilterables outside_longer(QuestionForms& forms, nb::handle query, const Unfilterables& named) {
    std::vector<nb::object> values;
    std::vector<bool> bare;
    for (const Unfilterable& entry : named) {
        for (nb::handle value : entry.values)
            values.push_back(nb::borrow(value));
        bare.insert(bare.end(), entry.bare.begin(), entry.bare.end());
    }
    const std::vector<bool> own = written_apart(forms, query, values, bare);
    Unfilterables kept;
    size_t k = 0;
    for (const Unfilterable& entry : named) {
        Unfilterable listed{entry.label, nb::list(), {}};
        for (size_t i = 0; i < entry.bare.size(); ++i, ++k)
            if (own[k]) {
                listed.values.append(nb::handle(PyList_GET_ITEM(entry.values.ptr(), static_cast<Py_ssize_t>(i))));
                listed.bare.push_back(entry.bare[i]);
            }
        if (listed.values.size() > 0)
            kept.push_back(std::move(listed));
    }
    return kept;
}

// Asks about the values the question names for fields the chosen dataset
// cannot filter on: those given, then those of every other such field, so
// that one answer names them all. Run without them, the query would answer
// a wider question than the one asked.
nb::object field_not_in_dataset(QuestionForms& forms, const Field& f, Unfilterables named) {
    nb::set claimed = vx::make_set(f.consumed);
    for (const Unfilterable& entry : named)
        for (nb::handle value : entry.values)
            claim(forms, claimed, value);
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        const Field g = of_field(f, spec);
        bool listed = false;
        for (const Unfilterable& entry : named)
            listed = listed || vx::equal(entry.label, g.label_zh);
        if (listed || vx::truth(op::_lookup_component(f.execution, g.field_name, f.adapter)))
            continue;
        read_unfilterable(forms, g, claimed, named);
    }
    named = outside_longer(forms, f.query, named);
    nb::object name = vx::get(vx::item(f.contract, k_model_view), k_dataset_name_zh);
    nb::str dataset = vx::truth(name) ? vx::concat({k_dataset_open, vx::text_or_empty(name), k_dataset_close})
                                      : nb::borrow<nb::str>(k_empty.get());
    nb::object first = named.front().label;
    nb::str message;
    if (named.size() == 1) {
        message = vx::concat({k_named_open, first, k_open_quote, vx::join(k_list_mark, named.front().values),
                              k_named_middle, dataset, k_no_filter, first, k_no_filter_middle, first,
                              k_no_filter_close, first, k_no_filter_end});
    } else {
        nb::list items, labels;
        for (const Unfilterable& entry : named) {
            items.append(vx::concat({entry.label, quoted(vx::join(k_list_mark, entry.values))}));
            labels.append(entry.label);
        }
        nb::str fields = vx::join(k_list_mark, labels);
        message = vx::concat({k_named_open, vx::join(k_list_mark, items), k_named_several_middle, dataset,
                              k_no_filter, fields, k_no_filter_several_middle, fields, k_no_filter_several_end});
    }
    return block(f, k_clarify_required, k_clarify_required, k_ask_user, message, k_not_in_dataset, nb::none(),
                 first);
}

// Whether the label of another field is written right after text[at, end)
// or right before it, blanks and a copula between them or not (澜岸-美国店铺,
// 店铺 澜岸-美国, 店铺是澜岸-美国): what the user calls the value.
// A label after 各, 按, 每个 … groups by its field and calls nothing.
bool written_with_label(const TokenStream& text, size_t at, size_t end, const std::vector<std::u32string>& labels) {
    const std::u32string& points = text.points();
    const size_t after = text.skip_blanks(end);
    size_t before = text.skip_blanks_back(at);
    if (const size_t copula = text.word_before(before, W::copula))
        before = text.skip_blanks_back(before - copula);
    for (const std::u32string& label : labels) {
        if (label.empty())
            continue;
        if (points.compare(after, label.size(), label) == 0)
            return true;
        if (before >= label.size() && points.compare(before - label.size(), label.size(), label) == 0 &&
            text.word_before(before - label.size(), W::groups_before) == 0)
            return true;
    }
    return false;
}

// Where a value of a list is written: a label written before the list or
// after it calls every member (澜岸-美国和栖禾-英国店铺).
struct Written {
    size_t at, end, value;
    bool as_store, as_channel;
};
void label_lists(const TokenStream& text, std::vector<Written>& places) {
    std::sort(places.begin(), places.end(), [](const Written& a, const Written& b) { return a.at < b.at; });
    for (size_t first = 0; first < places.size();) {
        size_t last = first;
        while (last + 1 < places.size()) {
            const size_t k = text.skip_blanks(places[last].end);
            const size_t joined = text.word_at(k, W::joiner);
            if (joined == 0 || text.skip_blanks(k + joined) != places[last + 1].at)
                break;
            ++last;
        }
        bool store = false, channel = false;
        for (size_t k = first; k <= last; ++k) {
            store = store || places[k].as_store;
            channel = channel || places[k].as_channel;
        }
        for (size_t k = first; k <= last; ++k) {
            places[k].as_store = places[k].as_store || (store && !channel);
            places[k].as_channel = places[k].as_channel || (channel && !store);
        }
        first = last + 1;
    }
}

// The values of the store field the question writes whole that it calls
// stores (澜岸-美国店铺, 店铺是澜岸-美国) or, on a dataset that filters on stores
// and not on channels, that it does not call channels (澜岸-德国这个月的广告
// 销售额), pinned on the store field before the channel reads them: a store
// and a channel of one name are two fields, and the user's word, or the
// dataset, tells which is meant. The pinned values are claimed, so the
// channel does not read them again.
void pin_values_on_store(QuestionForms& forms, const Field& f, bool channel_filter) {
    // Beside a channel filter, the contract's own list of components names
    // the store where a value may be called one; only a dataset without
    // channels reads the metadata rows for it.
    nb::object store = channel_filter ? op::_component_of(f.execution, k_store_name)
                                      : op::_lookup_component(f.execution, k_store_name, f.adapter);
    if (!vx::truth(store) || field_written(f.execution, k_store_name))
        return;
    Field s = f;
    s.field_name = nb::borrow(k_store_name.get());
    s.label_zh = vx::text_or_empty(vx::get(store, k_label_zh));
    if (vx::str_len(s.label_zh) == 0)
        return;
    const std::u32string store_label = wording::keys_of(vx::code_points(s.label_zh));
    // The store's label must be written for a value to be called a store,
    // unless the dataset has no channel to filter on.
    const wording::TokenStream& stream = forms.stream(forms.component_form(f.query));
    if (channel_filter && stream.points().find(store_label) == std::u32string::npos)
        return;
    nb::object errors = nb::list();
    nb::object values = authorized_values(s, store, errors);
    if (!vx::truth(values) || vx::length(errors) > 0)
        return;
    nb::object normalize = op::_normalize_component_value.get();
    const Normalizer normal(normalize, forms);
    nb::list written = unclaimed_hits(forms, f.query, values, normalize, normal, f.consumed).whole;
    if (written.size() == 0)
        return;
    const std::vector<std::u32string> channel_labels = labels_of(forms).of_field(k_channel_name);
    const std::vector<std::u32string> store_labels{store_label};
    std::vector<Written> places;
    for (size_t v = 0; v < written.size(); ++v) {
        const std::u32string form = vx::code_points(normal_form(normal, written[v]));
        for (size_t at = stream.points().find(form); !form.empty() && at != std::u32string::npos;
             at = stream.points().find(form, at + 1))
            places.push_back({at, at + form.size(), v, written_with_label(stream, at, at + form.size(), store_labels),
                              written_with_label(stream, at, at + form.size(), channel_labels)});
    }
    label_lists(stream, places);
    std::vector<bool> as_store(written.size(), false), as_channel(written.size(), false);
    for (const Written& place : places) {
        as_store[place.value] = as_store[place.value] || place.as_store;
        as_channel[place.value] = as_channel[place.value] || place.as_channel;
    }
    nb::list pinned;
    for (size_t v = 0; v < written.size(); ++v)
        if (as_store[v] || (!channel_filter && !as_channel[v]))
            pinned.append(written[v]);
    if (pinned.size() == 0)
        return;
    nb::object resolved = pinned.size() == 1 ? nb::object(pinned[0]) : nb::object(pinned);
    op::_write_component_filter(f.contract, f.execution, s.field_name, s.label_zh, vx::join(k_list_mark, pinned),
                                resolved);
    for (nb::handle value : pinned)
        vx::set_add(f.consumed, op::_normalize_component_value(forms, value));
}


// One field settled in one pass: the field, what the question requests of
// it, the authorized values read for it and what the question is found to
// name among them. The stages below fill it in order; each either goes on or
// ends the field with the contract it returns.
struct FieldRun {
    QuestionForms& forms;
    Field f;
    bool first_pass;
    bool department;
    nb::object requested;     // the value the field's own reading requests, or ""
    nb::object labeled_first;  // the value written with the field's label, or ""
    bool enumerated = false;   // the labelled value begins a list (美国、英国)
    nb::object component;
    nb::object values;
    nb::object normalize;
    std::optional<Normalizer> normal;
    // The department, read with its numeral forms when it is needed.
    std::optional<DepartmentValues> department_values;
    std::optional<DepartmentReading> departments;
    bool lookup = false;  // the values are found by the lookup, not by the request
    nb::list matched;
    nb::object whole;     // the values the lookup found written whole
    nb::list continued;   // codes written with a glued suffix, as normal forms
    bool exact = false, by_head = false, other_tail = false;

    const DepartmentReading* department_reading() {
        if (!department)
            return nullptr;
        if (!department_values)
            department_values.emplace(forms, values, *normal);
        if (!departments)
            departments = read_departments(forms, f.query, *department_values, *normal, f.consumed);
        return &*departments;
    }
    FieldRun(QuestionForms& forms_, Field field, bool first)
        : forms(forms_), f(std::move(field)), first_pass(first), department(vx::equal(f.field_name, k_dept_name)) {}

    // The negated stretches read for the field: for the department with its
    // numeral forms, read at the start when the question excludes anything.
    ExcludedReading exclusions() const {
        const bool read = department && !forms.exclusions().empty();
        return {f.spec, values, normalize, f.consumed, f.enum_cache, *normal, read ? &*department_values : nullptr};
    }
};
using Outcome = std::optional<nb::object>;
Outcome done(nb::handle contract) { return nb::borrow(contract); }

// What the question requests of the field: its own reading (in the first
// pass the value written with its label only), and whether the labelled
// value begins a list of values. Nothing requested in the first pass, or of a
// field whose values are not looked up, ends the field.
Outcome read_request(FieldRun& run) {
    const Field& f = run.f;
    run.requested = op::_spec_extract(run.forms, f.spec, f.query, vx::py_bool(run.first_pass), f.consumed);
    nb::object labeled = op::_labeled_value_match(f.query, vx::or_new_list(vx::get(f.spec, k_label_terms)));
    run.labeled_first = vx::item(labeled, vx::py_int(0));
    run.enumerated = vx::truth(vx::item(labeled, vx::py_int(1))) && vx::truth(run.requested) &&
                     vx::equal(run.requested, run.labeled_first);
    if (!vx::truth(run.requested) && (run.first_pass || !vx::truth(vx::get(f.spec, k_reverse_lookup))))
        return done(f.contract);
    return std::nullopt;
}

// A value named for a field the dataset cannot filter on is asked about,
// never dropped: the department as its reading finds it, a value written
// with its label, and in the second pass the account's values of the field
// written bare (a code written bare stays unread).
nb::object field_not_filterable(FieldRun& run) {
    const Field& f = run.f;
    Unfilterables named;
    if (run.department || run.first_pass) {
        if (vx::truth(run.requested))
            add_unfilterable(named, f.label_zh,
                             run.department ? departments_written(run.forms, f.query, run.requested)
                                            : value_as_named(run.requested));
    } else if (vx::truth(vx::get(f.spec, k_reverse_lookup))) {
        read_unfilterable(run.forms, f, vx::make_set(f.consumed), named);
    }
    return named.empty() ? nb::borrow(f.contract) : field_not_in_dataset(run.forms, f, std::move(named));
}

// The field's component and its authorized values; a field the dataset has
// no component for, or whose values cannot be read, ends here.
Outcome read_values(FieldRun& run) {
    const Field& f = run.f;
    // The department the question names cannot be dropped because the
    // dataset has no department to filter on.
    run.component = op::_lookup_component(f.execution, f.field_name, f.adapter);
    // A channel's values the question calls stores are the store's.
    if (!run.first_pass && vx::equal(f.field_name, k_channel_name)) {
        pin_values_on_store(run.forms, f, vx::truth(run.component));
        if (!is_planned(f.contract))
            return done(f.contract);
    }
    if (!vx::truth(run.component))
        return field_not_filterable(run);
    nb::object errors = nb::list();
    run.values = authorized_values(f, run.component, errors);
    if (!vx::truth(run.values) && !vx::truth(run.requested) && vx::length(errors) == 0)
        return done(f.contract);
    if (!vx::truth(run.values))
        return without_values(f, run.requested, errors);
    run.normalize = normalize_of(f.spec);
    run.normal.emplace(run.normalize, run.forms);
    if (run.department && !run.forms.exclusions().empty())
        run.department_values.emplace(run.forms, run.values, *run.normal);
    run.lookup = !vx::truth(run.requested) || run.enumerated;
    return std::nullopt;
}

// The values equal to the requested one. A code named by its label with a
// suffix (渠道为澜岸-德国FBM, or 澜岸-德国 FBM, whose label form stops at the
// blank) is read as a bare one is: the held code it is by the dash alone,
// else asked about.
Outcome match_request(FieldRun& run) {
    const Field& f = run.f;
    const Normalizer& normal = *run.normal;
    // A numbered department read inside a longer department written whole
    // is that department (运营一部, not 一部).
    if (const DepartmentReading* read = run.department_reading();
        read && read->containing.is_valid() && vx::equal(normal_form(normal, run.requested), read->first_read))
        run.requested = read->containing;
    nb::str target = normal_form(normal, run.requested);
    for (nb::handle value : run.values)
        if (vx::str_equal(normal_form(normal, value), target))
            run.matched.append(value);
    if (run.department || run.matched.size() > 1)
        return std::nullopt;
    std::u32string code = vx::code_points(target);
    nb::object shown = run.requested;
    if (run.matched.size() == 1) {
        // What the question writes after the value, when it is a code.
        const std::u32string written = code.find(U'-') == std::u32string::npos
                                           ? std::u32string()
                                           : vx::code_points(normal_form(normal, f.query));
        const size_t at = written.find(code);
        const size_t end = at == std::u32string::npos ? at : code_suffix_end(written, at + code.size());
        code = end == at || end == at + code.size() ? std::u32string() : written.substr(at, end - at);
        if (!code.empty())
            shown = as_written(run.forms, f.query, written, at, end);
    }
    const SuffixedCode read = code.empty() ? SuffixedCode{} : read_suffixed_code(code, run.values, normal);
    if (read.held.is_valid()) {
        run.matched = nb::list();
        run.matched.append(read.held);
        run.continued.append(text_of(code));
    } else if (read.shorter.is_valid()) {
        nb::list near;
        near.append(read.shorter);
        return no_unique_member(f, run.values, near, normal, shown);
    }
    return std::nullopt;
}

// Every class of the lexicon.
wording::Classes any_class() {
    wording::Classes all;
    for (unsigned w = 0; w < static_cast<unsigned>(W::count); ++w)
        all |= static_cast<W>(w);
    return all;
}

// Where a run of country initials that starts at `at` ends (美英 of 美英两国,
// 美英德 of 美英德的销量), `at` when none does: two initials or more, the
// last followed by a word the lexicon reads, a clause mark or the end, so
// 其中美国, 中美洲 and 墨西哥 hold none.
size_t initials_end(const TokenStream& text, size_t at) {
    size_t end = at;
    while (end < text.size() && text.char_is(end, W::country_initial))
        ++end;
    if (end - at < 2)
        return at;
    bool word_after = end == text.size() || text.clause_end(end) == end;
    text.each_at(end, [&](size_t, wording::Classes) { word_after = true; });
    return word_after ? end : at;
}

// A region (北美, 欧洲, 东南亚) or a run of country initials (美英, 中美) that
// the question writes outside the claimed texts names several countries and
// none of them: the user is asked which, with what is written. Read for the
// country field only, before its values are looked up, so 北美国家 pins no
// 美国 and 欧洲站 is not the whole account.
Outcome regions_named(FieldRun& run) {
    const Field& f = run.f;
    if (!vx::equal(f.field_name, k_country_name))
        return std::nullopt;
    const Normalizer& normal = *run.normal;
    const TokenStream& text = run.forms.stream(normal_form(normal, f.query));
    if (!text.holds(W::region | W::country_initial))
        return std::nullopt;
    std::optional<Claims> claims;
    for (size_t at = 0; at < text.size(); ++at) {
        size_t end = at + text.word_at(at, W::region);
        if (end == at && text.char_is(at, W::country_initial) && (at == 0 || !text.char_is(at - 1, W::country_initial)))
            end = initials_end(text, at);
        if (end == at || text.inside_word(at, any_class()))
            continue;
        if (!claims)
            claims.emplace(text.points(), f.consumed, normal);
        if (claims->covers(at, end - at))
            continue;
        nb::str shown = as_written(run.forms, f.query, text.points(), at, end);
        return no_unique_member(f, run.values, nb::list(), normal, shown);
    }
    return std::nullopt;
}

// The values the question writes, found by the lookup of the authorized
// values. A head written as the name of another field (栖禾品牌) is that
// field's value where the field holds it, and no head of this one; where
// the dataset cannot filter on that field, the user is told.
Outcome look_up_values(FieldRun& run) {
    const Field& f = run.f;
    const Normalizer& normal = *run.normal;
    if (Outcome asked = regions_named(run))
        return asked;
    std::vector<std::u32string> named_otherwise;
    if (!run.department) {
        Unfilterables unfilterable;
        nb::object asked;
        heads_named_otherwise(run.forms, f, run.values, normal, named_otherwise, unfilterable, &asked);
        if (!unfilterable.empty())
            return field_not_in_dataset(run.forms, f, std::move(unfilterable));
        if (asked.is_valid())
            return asked;
    }
    LookupHits hits =
        unclaimed_hits(run.forms, f.query, run.values, run.normalize, normal, f.consumed, named_otherwise,
                       !run.department);
    // A department found whole is one its reading takes: 3部 is no
    // department where it is the 部 of 部门 or 部分 (前3部门, 一部分).
    if (const DepartmentReading* read = run.department_reading(); read && hits.exact)
        hits = read_as_departments(std::move(hits), *read);
    // A value written with one more segment is not that value, and a head
    // written as a member of its own beside the values written whole is not
    // dropped: the user is asked, with what is written.
    if (hits.extended_codes.size() > 0) {
        nb::object channel = code_as_channel(run.forms, f, hits.extended_codes);
        if (channel.is_valid())
            return channel;
    }
    if (hits.extended.size() > 0)
        return no_unique_member(f, run.values, hits.extended_values, normal, vx::join(k_list_mark, hits.extended));
    if (hits.beside.size() > 0)
        return no_unique_member(f, run.values, hits.beside, normal, hits.beside_head);
    run.matched = hits.matched;
    run.whole = hits.whole;
    run.continued = hits.continued;
    run.exact = hits.exact;
    run.by_head = hits.by_head;
    run.other_tail = hits.other_tail;
    if (run.matched.size() > 0)
        return std::nullopt;
    if (!vx::truth(run.requested))
        run.requested =
            op::_mentioned_known_value(run.forms, f.spec, f.query, run.values, run.normalize, f.consumed);
    if (!vx::truth(run.requested))
        return done(f.contract);
    return unauthorized(f, run.requested, run.values);
}

// The values the question names: by the lookup where nothing or a list is
// requested, else those equal to the request.
Outcome find_matches(FieldRun& run) { return run.lookup ? look_up_values(run) : match_request(run); }

// A value the question excludes is never pinned, wherever else it is
// written; with nothing else left, the user is asked for the values. An
// exclusion of a code one segment longer than a value asked for is of that
// code, which the account does not hold: it is asked about too, echoed as
// written.
Outcome drop_excluded(FieldRun& run) {
    if (run.matched.size() == 0)
        return std::nullopt;
    nb::list longer;
    nb::list kept = not_excluded(run.forms, run.exclusions(), run.matched, &longer);
    if (kept.size() == 0 || longer.size() > 0) {
        nb::list named;
        for (nb::handle value : run.matched)
            if (!vx::contains(kept, value))
                named.append(value);
        for (nb::handle text : longer)
            named.append(text);
        return clarify_exclusion(run.f.contract, run.f.execution, run.f.label_zh, vx::join(k_list_mark, named),
                                 run.values);
    }
    run.matched = kept;
    return std::nullopt;
}

// The value or values pinned: one member, several written whole, or one
// found by its head; a value several code fields hold is asked about, and
// one named among several the question writes whole takes them all.
Outcome pin_matched(FieldRun& run) {
    const Field& f = run.f;
    const Normalizer& normal = *run.normal;
    const bool exact_multi = run.lookup && run.exact && run.matched.size() >= 2;
    // A head written with "-" and a tail no authorized value has names a
    // value the account does not hold: no head match.
    const bool head_match = run.lookup && run.by_head && run.matched.size() == 1 && !run.other_tail;
    if (run.lookup)
        run.requested = lookup_echo(run.matched, exact_multi, run.other_tail);
    if ((run.matched.size() != 1 && !exact_multi) || run.other_tail)
        return no_unique_member(f, run.values, run.matched, normal, run.requested);
    nb::object resolved = exact_multi ? nb::object(run.matched) : nb::object(run.matched[0]);
    if (!vx::truth(run.labeled_first) && !exact_multi && f.auto_enum) {
        nb::object labels =
            op::_cross_field_candidates(f.spec, resolved, f.execution, f.enum_fn, f.enum_cache, f.adapter);
        if (vx::length(labels) >= 2)
            return ambiguous_field(f, resolved, labels);
    }
    // One value named among several the question writes whole: all of them
    // are meant, so none is dropped in silence.
    if (!exact_multi && !head_match) {
        nb::list several = not_excluded(run.forms, run.exclusions(),
                                        whole_values_written(run.forms, f, run.values, normal, run.normalize,
                                                             run.department_reading(), run.whole));
        if (several.size() >= 2 && vx::contains(several, resolved)) {
            run.matched = several;
            run.requested = vx::join(k_list_mark, run.matched);
            resolved = run.matched;
        }
    }
    if (head_match) {
        nb::str head = head_of(resolved);
        write_head_match_filter(f.contract, f.execution, f.field_name, f.label_zh, run.requested, resolved, head);
        // The head is what the question writes: no other field reads it there.
        vx::set_add(f.consumed, op::_normalize_component_value(run.forms, head));
    } else {
        op::_write_component_filter(f.contract, f.execution, f.field_name, f.label_zh, run.requested, resolved);
    }
    return std::nullopt;
}

// What the pinned values claim, and a value named beside them that the
// account does not hold (every department the question names, when unheld).
void claim_and_disclose(FieldRun& run) {
    const Field& f = run.f;
    vx::set_add(f.consumed, op::_normalize_component_value(run.forms, run.requested));
    // a snapshot: the pinned list is the contract's, and normalising runs host code
    for (nb::handle value : vx::to_list(run.matched))
        vx::set_add(f.consumed, op::_normalize_component_value(run.forms, value));
    // A code pinned for what is written with a glued suffix is claimed as
    // written (德国 in 澜岸-德国FBM is no country).
    for (nb::handle text : run.continued)
        vx::set_add(f.consumed, text);
    nb::object unheld =
        op::_mentioned_known_value(run.forms, f.spec, f.query, run.values, run.normalize, f.consumed);
    if (run.department && !vx::truth(unheld)) {
        if (!run.department_values)
            run.department_values.emplace(run.forms, run.values, *run.normal);
        nb::list names = unheld_departments(run.forms, f.query, *run.department_values, *run.normal, f.consumed);
        if (names.size() > 0)
            unheld = vx::join(k_list_mark, names);
    }
    if (vx::truth(unheld))
        disclose_unheld_value(f.contract, f.label_zh, unheld, run.matched);
}

}  // namespace

nb::object resolve_enum_component_filter(QuestionForms& forms, nb::handle contract, nb::handle query,
                                         nb::handle spec, nb::handle enum_fn, nb::handle auto_enum,
                                         nb::handle adapter, nb::handle enum_cache, nb::handle labeled_only,
                                         nb::handle consumed) {
    vx::expect_dict(contract, "contract");
    vx::expect_str(query, "query");
    vx::expect_dict(spec, "spec");
    vx::expect_dict(enum_cache, "enum_cache");
    vx::expect_set(consumed, "consumed", true);
    nb::object execution = vx::get(contract, k_execution_ref);
    if (!PyDict_Check(execution.ptr()))
        return nb::borrow(contract);
    nb::object own_consumed = consumed.is_none() ? nb::object(nb::set()) : nb::borrow(consumed);
    FieldRun run(forms,
                 Field{contract, query, spec, enum_fn, adapter, enum_cache, own_consumed, vx::truth(auto_enum),
                       execution, vx::item(spec, k_field_name), vx::text_or_empty(vx::item(spec, k_label_zh))},
                 vx::truth(labeled_only));
    // A field the first pass already wrote is left alone.
    if (field_written(execution, run.f.field_name))
        return nb::borrow(contract);
    // The request, the values, what the question names among them, less
    // what it excludes, pinned.
    for (Outcome (*stage)(FieldRun&) :
         {read_request, read_values, find_matches, drop_excluded, pin_matched})
        if (Outcome ended = stage(run))
            return *ended;
    claim_and_disclose(run);
    return nb::borrow(contract);
}

namespace filters {

nb::object ask_field_not_in_dataset(QuestionForms& forms, const Run& run, nb::handle spec, nb::handle value) {
    nb::object own_consumed = run.consumed.is_none() ? nb::object(nb::set()) : nb::borrow(run.consumed);
    const Field f{run.contract,
                  run.query,
                  spec,
                  run.enum_fn,
                  run.adapter,
                  run.enum_cache,
                  own_consumed,
                  run.auto_enum,
                  vx::get(run.contract, k_execution_ref),
                  vx::item(spec, k_field_name),
                  vx::text_or_empty(vx::item(spec, k_label_zh))};
    Unfilterables named;
    add_unfilterable(named, f.label_zh, value);
    return field_not_in_dataset(forms, f, std::move(named));
}

std::vector<std::pair<nb::object, nb::list>> heads_labelled_as_other_fields(QuestionForms& forms, nb::handle spec,
                                                                           nb::handle text, nb::handle values,
                                                                           nb::handle consumed) {
    std::vector<std::pair<nb::object, nb::list>> named;
    if (values.is_none() || vx::length(values) == 0)
        return named;
    const Field f{nb::none(), text, spec, nb::none(), nb::none(), nb::none(), consumed, false, nb::none(),
                  vx::item(spec, k_field_name), vx::text_or_empty(vx::item(spec, k_label_zh))};
    nb::object normalize = normalize_of(spec);
    const Normalizer normal(normalize, forms);
    for (auto& [other, names] : heads_labelled_otherwise(forms, f, values, normal)) {
        nb::list shown;
        for (const OtherName& name : names)
            shown.append(name.shown);
        named.emplace_back(std::move(other), shown);
    }
    return named;
}

}  // namespace filters

}  // namespace blueprint
