// The last step of a resolution run: what the question writes of the
// account's values that no step placed. A value written whole, outside every
// negated stretch and every longer held value, that no filter pins, no
// exclusion takes and no message names would otherwise be left out of the
// answer without a word, whatever wording the steps did not foresee; so it
// is asked about. A value the question writes as a count (卖出一部以上) or as
// the threshold of a comparison over its own field (销量高于一部的部门) is no
// filter, and the answer says so. The step reads only what the run left: the
// question as the run read it, the texts it claimed and the values it
// enumerated.
#include "label_index.hpp"
#include "resolution_steps.hpp"

#include "../recognisers/lexicon.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace blueprint::filters {
namespace {

using wording::TokenStream;
using wording::W;

constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_dimensions{"dimensions"};
constinit vx::Key k_messages{"clarification_messages_zh"};
constinit vx::Key k_required_disclosures{"required_disclosures_zh"};
constinit vx::Key k_clarify_required{"clarify_required"};
constinit vx::Key k_ask_user{"ask_user_for_component_filter"};
constinit vx::Key k_unplaced{"component_filter_value_unplaced"};
constinit vx::Key k_unplaced_open{"问题中写了"};
constinit vx::Key k_unplaced_middle{
    "，但本次查询既没有按它筛选，也没有排除或逐个对比它，直接作答会答非所问，已阻止执行；请说明要如何使用"};
constinit vx::Key k_unplaced_close{"（例如只看它，或与其他成员逐个比较）。"};
constinit vx::Key k_labelled_middle{
    "，但没有按它筛选（它不是当前账号可见、可直接筛选的取值），已阻止执行；请指定当前账号可见的准确"};
constinit vx::Key k_labelled_close{"取值，或确认去掉该条件。"};
constinit vx::Key k_count_open{"问题中的“"};
constinit vx::Key k_count_middle{"”是数量，不是"};
constinit vx::Key k_not_filtered{"，本次未按它筛选。"};
constinit vx::Key k_threshold_open{"问题中的"};
constinit vx::Key k_threshold_middle{"是比较的基准，本次列出全部"};
constinit vx::Key k_threshold_close{"，未按它筛选。"};

// How the question uses what it writes at text[at, end): as a count (卖出一部,
// 销量为一部, 一部以上), as the other side of a comparison (高于一部), as
// either (超过一部: a threshold where the plan groups by the value's field,
// else a count), or neither. A particle after the verb is passed over (超过了).
enum class Use { other, count, comparison, count_or_comparison };
Use use_of(const TokenStream& text, size_t at, size_t end) {
    const size_t before = text.skip_blanks_back(at);
    size_t stripped = before;
    if (const size_t particle = text.word_before(before, W::verb_particle))
        stripped = text.skip_blanks_back(before - particle);
    bool counted = text.word_at(text.skip_blanks(end), W::measure_after) > 0, compared = false, sold = false;
    for (size_t b : {before, stripped}) {
        counted = counted || text.word_before(b, W::counts_before) > 0;
        compared = compared || text.word_before(b, W::measure_before) > 0;
        sold = sold || text.word_before(b, W::selling | W::amount_of) > 0;
    }
    compared = compared && !sold && text.word_at(text.skip_blanks(end), W::measure_after) == 0;
    if (counted)
        return compared ? Use::count_or_comparison : Use::count;
    return compared ? Use::comparison : Use::other;
}

// One value of the account the question writes and no step placed.
struct Unplaced {
    nb::object spec;  // held: the host is called while the values are read
    nb::object value;
    nb::str written;  // as the question writes it
    Use use;
};

// The enumerated values of a field of the chosen dataset, as this run
// enumerated them, or null: a field enumerated through a component of the
// account, which the dataset cannot filter on, is none.
nb::object run_values(const Run& run, nb::handle field_name) {
    nb::object marked = vx::get(run.enum_cache, vx::make_tuple({k_unfilterable_fields}));
    if (PyAnySet_Check(marked.ptr()) && vx::contains(marked, field_name))
        return nb::object();
    for (auto [key, values] : nb::borrow<nb::dict>(run.enum_cache))
        if (PyTuple_Check(key.ptr()) && PyTuple_GET_SIZE(key.ptr()) == 2 &&
            vx::equal(nb::handle(PyTuple_GET_ITEM(key.ptr(), 1)), field_name) && PyList_Check(values.ptr()) &&
            PyList_GET_SIZE(values.ptr()) > 0)
            return nb::borrow(values);
    return nb::object();
}

// The texts the contract already says: a value quoted there is named.
nb::list contract_texts(nb::handle contract) {
    nb::list texts;
    auto add = [&](nb::handle owner, const vx::Key& key) {
        nb::object listed = PyDict_Check(owner.ptr()) ? vx::get(owner, key) : nb::none();
        if (PyList_Check(listed.ptr()))
            for (nb::handle text : listed)
                if (vx::is_str(text))
                    texts.append(text);
    };
    nb::object view = vx::get(contract, k_model_view);
    add(view, k_messages);
    add(view, k_filter_disclosures);
    add(vx::get(contract, k_answer_contract), k_required_disclosures);
    return texts;
}

bool named_in(const nb::list& texts, nb::handle value) {
    nb::str quote = quoted(value);
    for (nb::handle text : texts)
        if (vx::find(text, quote) >= 0)
            return true;
    return false;
}

bool groups_by(nb::handle execution, nb::handle field_name) {
    nb::object template_ = vx::get(execution, k_query_template);
    nb::object dimensions = PyDict_Check(template_.ptr()) ? vx::get(template_, k_dimensions) : nb::none();
    if (!PyList_Check(dimensions.ptr()))
        return false;
    for (nb::handle dimension : dimensions)
        if (PyDict_Check(dimension.ptr()) && vx::equal(vx::get(dimension, k_field), field_name))
            return true;
    return false;
}

// The departments: those the reading takes as names outside the claimed
// texts, and held numbered departments it does not take that the question
// writes as a count or as the other side of a comparison (卖出一部以上,
// 高于二部); a number it reads as no department otherwise (一部分, 前3部门)
// is none.
void unplaced_departments(QuestionForms& forms, const Run& run, nb::handle spec, nb::handle values,
                          std::vector<Unplaced>& found) {
    const Normalizer component(op::_normalize_component_value.get(), forms);
    nb::str folded = vx::text_or_empty(component(run.query));
    const QuestionReading& spans = forms.reading(folded);
    // Most questions write no department and no 部 at all.
    if (spans.departments().empty() && !vx::contains_char(folded, U'部'))
        return;
    const TokenStream& stream = forms.stream(folded);
    const std::u32string& points = stream.points();
    const Claims claims(points, run.consumed, component);
    std::vector<bool> read(points.size() + 1, false);
    bool unclaimed = false;  // a department the reading takes that nothing claims
    for (const DepartmentSpan& span : spans.departments()) {
        for (size_t k = span.written.start; k < span.written.end && k < points.size(); ++k)
            read[k] = true;
        unclaimed = unclaimed || !claims.covers(span.name.start, span.name.end - span.name.start);
    }
    nb::object normalize = normalize_of(spec);
    const Normalizer normal(normalize, forms);
    std::optional<DepartmentValues> departments;
    if (unclaimed) {
        departments.emplace(forms, values, normal);
        const DepartmentReading reading = read_departments(forms, run.query, *departments, normal, run.consumed);
        for (nb::handle value : reading.whole)
            found.push_back({nb::borrow(spec), nb::borrow(value), vx::text_or_empty(value), Use::other});
    }
    for (size_t i = 0; i < points.size();) {
        const wording::Number number = stream.number_at(i);
        if (number.length == 0) {
            ++i;
            continue;
        }
        const size_t at = i, end = i + number.length + 1;
        i += number.length;
        if (number.quantity || end > points.size() || points[end - 1] != U'部' || read[at] ||
            claims.covers(at, end - at))
            continue;
        const Use use = use_of(stream, at, end);
        if (use == Use::other)
            continue;
        if (!departments)
            departments.emplace(forms, values, normal);
        nb::str written = text_of(points.substr(at, end - at));
        nb::object form = normal(written);
        for (size_t v = 0; v < departments->department.size(); ++v) {
            if (!vx::equal(departments->department[v], form))
                continue;
            found.push_back(
                {nb::borrow(spec),
                 nb::borrow(nb::handle(PyList_GET_ITEM(departments->values.ptr(), static_cast<Py_ssize_t>(v)))),
                 written, use});
            break;
        }
    }
}

// The values of the other fields written whole on their own, outside the
// claimed texts and every longer value held by any of these fields (美国 of
// 栖禾-美国), with how the question uses their first such place.
void unplaced_values(QuestionForms& forms, const Run& run, const std::vector<std::pair<nb::object, nb::object>>& fields,
                     std::vector<Unplaced>& found) {
    const Normalizer component(op::_normalize_component_value.get(), forms);
    nb::str folded = vx::text_or_empty(component(run.query));
    const TokenStream& stream = forms.stream(folded);
    const std::u32string& points = stream.points();
    // Only values the question may write are read further: one index of the
    // question serves every value.
    // A value with a character the question does not write (as the lexicon
    // reads characters) is passed over without its normal form.
    TextIndex index(folded);
    std::unordered_set<char32_t> written;
    for (char32_t c : points)
        written.insert(wording::key_of(c));
    auto may_be_written = [&](nb::handle value) {
        for (char32_t c : vx::code_points(value))
            if (!wording::blank(c) && !written.count(wording::key_of(c)))
                return false;
        return true;
    };
    std::vector<std::u32string> forms_of;
    std::vector<std::pair<size_t, nb::object>> owners;  // (field, value)
    for (size_t f = 0; f < fields.size(); ++f) {
        const Normalizer normal(normalize_of(fields[f].first), forms);
        for (nb::handle value : fields[f].second) {
            if (!vx::is_str(value) || !may_be_written(value))
                continue;
            nb::str form = vx::text_or_empty(normal(value));
            if (vx::str_len(form) == 0 || !index.contains_whole(form))
                continue;
            forms_of.push_back(vx::code_points(form));
            owners.emplace_back(f, nb::borrow(value));
        }
    }
    if (forms_of.empty())
        return;
    const Claims claims(points, run.consumed, component);
    const std::vector<bool> own = written_on_their_own(points, forms_of, claims.ends());
    for (size_t i = 0; i < forms_of.size(); ++i) {
        if (!own[i])
            continue;
        const std::u32string& form = forms_of[i];
        size_t at = points.find(form);
        while (at != std::u32string::npos && (claims.covers(at, form.size()) || !stands_whole(points, at, form.size())))
            at = points.find(form, at + 1);
        if (at == std::u32string::npos)
            continue;
        found.push_back({fields[owners[i].first].first, owners[i].second, text_of(form),
                         use_of(stream, at, at + form.size())});
    }
}

// Whether a negated stretch names the value: the run excludes it wherever
// else it is written (不要二部 after 一部和二部).
bool excluded(QuestionForms& forms, const Run& run, const Unplaced& value) {
    if (forms.exclusions().empty())
        return false;
    nb::object execution = vx::get(run.contract, k_execution_ref);
    nb::object values = run_values(run, vx::item(value.spec, k_field_name));
    nb::object normalize = normalize_of(value.spec);
    const Normalizer normal(normalize, forms);
    std::optional<DepartmentValues> departments;
    if (vx::equal(vx::item(value.spec, k_field_name), k_dept_name))
        departments.emplace(forms, values, normal);
    const ExcludedReading reading{value.spec, values,   normalize, run.consumed, run.enum_cache,
                                  normal,     departments ? &*departments : nullptr};
    nb::list candidate;
    candidate.append(value.value);
    return excluded_values(forms, reading, candidate).size() > 0;
}

using Named = std::vector<std::pair<nb::object, nb::object>>;  // (spec, value)

nb::str listed(const Named& named) {
    nb::list items;
    for (const auto& [spec, value] : named) {
        nb::str item = vx::concat({vx::text_or_empty(vx::item(spec, k_label_zh)), quoted(value)});
        if (!vx::contains(items, item))
            items.append(item);
    }
    return vx::join(k_list_mark, items);
}

constinit vx::Key k_fields_rows{"fields_rows"};
constinit vx::Key k_field_type{"field_type"};
constinit vx::Key k_data_type{"data_type"};
constinit vx::Key k_verbose_name{"verbose_name"};
constinit vx::Key k_dimension{"dimension"};
constinit vx::Key k_string{"string"};
constinit vx::Key k_or{"或"};

// The labels a value written after them is asked about with: the labels of
// the account's text fields that are no label word of a component field
// (关键词, 广告活动), and the Latin word that ends the Chinese label words of
// several component fields (SKU of 公司SKU, 渠道SKU), which names none of them.
std::vector<AccountLabel> account_labels(QuestionForms& forms, const Run& run) {
    std::vector<AccountLabel> labels;
    const LabelIndex& index = labels_of(forms);
    std::vector<std::pair<std::u32string, nb::list>> tails;  // tail → the labels it ends
    for (const LabelField& field : index.fields()) {
        nb::str label_zh = vx::text_or_empty(vx::get(field.spec, k_label_zh));
        for (const std::u32string& form : field.words) {
            size_t start = form.size();
            while (start > 0 && wording::latin(form[start - 1]))
                --start;
            if (start > 0 && start < form.size() && !wording::ascii_alnum(form[start - 1]) && form[start - 1] != U'_') {
                const std::u32string tail = form.substr(start);
                auto entry = tails.begin();
                while (entry != tails.end() && entry->first != tail)
                    ++entry;
                if (entry == tails.end())
                    entry = tails.insert(tails.end(), {tail, nb::list()});
                if (!vx::contains(entry->second, label_zh))
                    entry->second.append(label_zh);
            }
        }
    }
    auto known = [&](const std::u32string& form) {
        if (index.is_word(form))
            return true;
        for (const AccountLabel& label : labels)
            if (label.form == form)
                return true;
        return false;
    };
    for (const auto& [tail, owners] : tails) {
        if (owners.size() < 2 || known(tail))
            continue;
        // The tail as the first label that ends in it writes it (SKU).
        const std::u32string shown = vx::code_points(owners[0]);
        nb::str written = shown.size() >= tail.size() ? text_of(shown.substr(shown.size() - tail.size()))
                                                        : text_of(tail);
        labels.push_back({tail, written, vx::join(k_or, owners)});
    }
    if (!run.adapter.is_none()) {
        nb::object rows = vx::call_method(run.adapter, k_fields_rows);
        for (nb::handle row : rows) {
            if (!vx::str_equal(vx::entry_text(row, k_field_type), k_dimension) ||
                !vx::str_equal(vx::entry_text(row, k_data_type), k_string))
                continue;
            nb::str label = vx::entry_text(row, k_verbose_name);
            std::u32string form = folded(label);
            if (form.empty() || known(form))
                continue;
            labels.push_back({std::move(form), label, label});
        }
    }
    return labels;
}

// Whether a filter of the plan holds the value, as written or in another case.
bool filtered_on(nb::handle execution, nb::handle value) {
    nb::object template_ = vx::get(execution, k_query_template);
    nb::object filters = PyDict_Check(template_.ptr()) ? vx::get(template_, k_filters) : nb::none();
    if (!PyList_Check(filters.ptr()))
        return false;
    const std::u32string wanted = folded(value);
    auto same = [&](nb::handle held) { return vx::is_str(held) && folded(held) == wanted; };
    for (nb::handle filter : filters) {
        if (!PyDict_Check(filter.ptr()))
            continue;
        nb::object held = vx::get(filter, k_value);
        if (same(held))
            return true;
        if (PyList_Check(held.ptr()))
            for (nb::handle item : held)
                if (same(item))
                    return true;
    }
    return false;
}

// Names no step reads, written where a value stands: a Latin name right
// after a label word (品牌Lumi上月), joined to a pinned value (Walmart和Shopee)
// or right before 的 and a metric (Shopee的销售额); an unheld department a
// follow-up asks about (那运营部呢); the known values of a pinned field the
// account does not hold (美国、法国和墨西哥). Beside a pinned value such a name
// is disclosed; alone, it is asked about.
struct Pinned {
    nb::object label;     // the field's label
    nb::object values;    // the pinned values, as a list
    bool person = false;  // the sales person's field
};

struct UnheldNames {
    std::vector<Pinned> pinned;
    Named labelled;                                  // asked about by their field's label
    std::vector<nb::object> unlabelled;              // asked about with no field
    std::vector<std::pair<size_t, nb::list>> named;  // (pinned filter, names) disclosed
};

constinit vx::Key k_verbose_name_of{"verbose_name"};
constinit vx::Key k_known_values{"known_values"};
constinit vx::Key k_team_username{"team_username"};

// The account's field rows, read once for what the unheld names need: the
// label of each pinned field no component field names (the first row of the
// field, as the dataset writes it) and which Latin words of the question are
// words of a field's name or label (asin, sku: a field is no value). A wide
// account has thousands of rows: each is read in place, no text copied.
class AccountFields {
  public:
    AccountFields(const Run& run, std::vector<std::u32string> words)
        : run_(run), words_(std::move(words)), found_(words_.size(), false), words_left_(words_.size()) {}

    // The label of each field named, null where no row has it.
    std::vector<nb::object> first_labels(const std::vector<nb::object>& field_names) {
        std::vector<nb::object> labels(field_names.size());
        size_t left = field_names.size();
        if (run_.adapter.is_none() || left == 0)
            return labels;
        for (nb::handle row : vx::call_method(run_.adapter, k_fields_rows)) {
            nb::str name = vx::entry_text(row, k_field_name);
            for (size_t f = 0; f < field_names.size(); ++f)
                if (!labels[f].is_valid() && vx::str_equal(name, field_names[f])) {
                    labels[f] = vx::entry_text(row, k_verbose_name_of);
                    --left;
                }
            if (left == 0)
                break;
        }
        return labels;
    }
    // Whether `word` (folded) is a Latin word of a field's name or label.
    bool names_word(const std::u32string& word) {
        if (!read_) {
            read_ = true;
            if (!run_.adapter.is_none() && words_left_ > 0)
                for (nb::handle row : vx::call_method(run_.adapter, k_fields_rows)) {
                    mark_words(vx::entry_text(row, k_field_name));
                    mark_words(vx::entry_text(row, k_verbose_name_of));
                    if (words_left_ == 0)
                        break;
                }
        }
        for (size_t w = 0; w < words_.size(); ++w)
            if (words_[w] == word)
                return found_[w];
        return false;
    }

  private:
    // Marks the question's words that are a whole run of ASCII letters and
    // digits of `text`, folded as the lexicon reads it.
    void mark_words(nb::handle text) {
        const void* data = PyUnicode_DATA(text.ptr());
        const Py_ssize_t size = PyUnicode_GET_LENGTH(text.ptr());
        switch (PyUnicode_KIND(text.ptr())) {
            case PyUnicode_1BYTE_KIND:
                return mark_runs(static_cast<const Py_UCS1*>(data), size);
            case PyUnicode_2BYTE_KIND:
                return mark_runs(static_cast<const Py_UCS2*>(data), size);
            default:
                return mark_runs(static_cast<const Py_UCS4*>(data), size);
        }
    }
    static bool in_run(char32_t c) {
        c = wording::key_of(c);
        return c < 0x80 && latin_or_digit(c);
    }
    template <typename Char>
    void mark_runs(const Char* text, Py_ssize_t size) {
        for (Py_ssize_t k = 0; k < size;) {
            while (k < size && !in_run(text[k]))
                ++k;
            const Py_ssize_t start = k;
            while (k < size && in_run(text[k]))
                ++k;
            const size_t length = static_cast<size_t>(k - start);
            for (size_t w = 0; length > 1 && w < words_.size(); ++w) {
                if (found_[w] || words_[w].size() != length)
                    continue;
                size_t c = 0;
                while (c < length && wording::key_of(text[start + c]) == words_[w][c])
                    ++c;
                if (c == length) {
                    found_[w] = true;
                    --words_left_;
                }
            }
        }
    }

    const Run& run_;
    std::vector<std::u32string> words_;
    std::vector<bool> found_;
    size_t words_left_;
    bool read_ = false;
};

// Every run of ASCII letters and digits of two or more that begins with a
// letter: the words a Latin name may be made of.
std::vector<std::u32string> latin_words(const std::u32string& keys) {
    std::vector<std::u32string> words;
    for (size_t k = 0; k < keys.size();) {
        size_t e = k;
        while (e < keys.size() && keys[e] < 0x80 && latin_or_digit(keys[e]))
            ++e;
        if (e - k >= 2 && keys[k] >= U'a' && keys[k] <= U'z') {
            std::u32string word = keys.substr(k, e - k);
            bool seen = false;
            for (const std::u32string& other : words)
                seen = seen || other == word;
            if (!seen)
                words.push_back(std::move(word));
        }
        k = e > k ? e : k + 1;
    }
    return words;
}

std::vector<Pinned> pinned_filters(nb::handle execution, AccountFields& fields) {
    std::vector<Pinned> pinned;
    nb::object template_ = vx::get(execution, k_query_template);
    nb::object filters = PyDict_Check(template_.ptr()) ? vx::get(template_, k_filters) : nb::none();
    if (!PyList_Check(filters.ptr()))
        return pinned;
    // The label of a pinned field: its component field's, else the dataset's.
    std::vector<nb::object> unlabelled;  // the fields of `pinned` no component field names
    std::vector<size_t> unlabelled_at;
    for (nb::handle filter : vx::to_list(filters)) {
        if (!PyDict_Check(filter.ptr()))
            continue;
        nb::object field_name = vx::get(filter, k_field);
        nb::object value = vx::get(filter, k_value);
        if (!vx::is_str(field_name))
            continue;
        nb::list values;
        if (vx::is_str(value))
            values.append(value);
        else if (PyList_Check(value.ptr()))
            for (nb::handle item : vx::to_list(value))
                if (vx::is_str(item))
                    values.append(item);
        if (values.size() == 0)
            continue;
        nb::object label;
        if (nb::object spec = component_spec(field_name); spec.is_valid()) {
            label = vx::text_or_empty(vx::item(spec, k_label_zh));
        } else {
            unlabelled.push_back(field_name);
            unlabelled_at.push_back(pinned.size());
        }
        pinned.push_back({label, values, vx::str_equal(field_name, k_team_username)});
    }
    if (!unlabelled.empty()) {
        std::vector<nb::object> labels = fields.first_labels(unlabelled);
        for (size_t k = 0; k < labels.size(); ++k)
            pinned[unlabelled_at[k]].label = labels[k];
    }
    std::erase_if(pinned, [](const Pinned& p) { return !p.label.is_valid() || vx::str_len(p.label) == 0; });
    return pinned;
}

UnheldNames unheld_names(QuestionForms& forms, const Run& run, nb::handle execution, const nb::list& texts) {
    UnheldNames out;
    using wording::W;
    nb::str nfkc = forms.nfkc(run.query);
    const TokenStream& stream = forms.stream(nfkc);
    const std::u32string& points = stream.points();
    const std::u32string keys = wording::keys_of(points);
    AccountFields account(run, latin_words(keys));
    out.pinned = pinned_filters(execution, account);
    const std::vector<Pinned>& pinned = out.pinned;
    const size_t n = points.size();
    const Normalizer component(op::_normalize_component_value.get(), forms);
    std::optional<Claims> claims;
    auto claimed = [&](size_t at, size_t end) {
        if (!claims)
            claims.emplace(keys, run.consumed, component);
        return claims->covers(at, end - at);
    };
    // A name a correction takes back (上月TikTok Shop的销量，不对，是Temu) is
    // asked about no more.
    auto retracted = [&](size_t at, size_t end) {
        const std::vector<QuestionForms::Retraction>& retractions = forms.retractions(nfkc);
        return std::any_of(retractions.begin(), retractions.end(),
                           [&](const auto& r) { return r.back_from <= at && end <= r.back_to; });
    };
    auto unread = [&](nb::handle name) {
        return !named_in(texts, name) && !filtered_on(execution, name) &&
               !op::_value_already_consumed(component(name), run.consumed);
    };

    // Where each pinned value is written: (start, end, filter).
    struct Place {
        size_t start, end, filter;
    };
    std::vector<Place> places;
    for (size_t f = 0; f < pinned.size(); ++f)
        for (nb::handle value : pinned[f].values) {
            const std::u32string form = folded(value);
            for (size_t at = form.empty() ? std::u32string::npos : keys.find(form); at != std::u32string::npos;
                 at = keys.find(form, at + 1))
                places.push_back({at, at + form.size(), f});
        }

    // The Latin names: a run of letters and digits, a letter first, a small
    // letter in it (SHEIN, GMV are no names here), no word of the lexicon,
    // no platform or domain term and no product identifier.
    struct Name {
        size_t start, end;
        nb::str text;
        int filter = -1;  // the pinned filter it is listed with
        bool alone = false, after_label = false;
        nb::object spec;  // the field whose label it is written after
        bool lone_word = false;  // one Latin word not yet checked against the field words
    };
    std::vector<Name> names;
    nb::object generic;  // read where a name is found
    // One word of letters and digits at text[at], or 0 where none that may
    // be part of a name is.
    // `fields`: whether a word of a field's name or label ends the name too;
    // reading those takes the account's rows, so a lone word is checked
    // against them only once a name has found its place.
    auto word_end = [&](size_t at, bool* lower, bool fields) -> size_t {
        size_t end = at;
        while (end < n && latin_or_digit(points[end]) && points[end] < 0x80) {
            *lower = *lower || (points[end] >= U'a' && points[end] <= U'z');
            ++end;
        }
        if (end - at < 2 || (end < n && latin_or_digit(points[end])) || !(keys[at] >= U'a' && keys[at] <= U'z'))
            return 0;
        // A word of the lexicon begins no name (top5 ranks, ok is small talk).
        if (stream.word_at(at, W::small_talk | W::request | W::rank_word | W::versus | W::code_suffix | W::target |
                                   W::metric | W::time_word) > 0)
            return 0;
        const std::u32string word = keys.substr(at, end - at);
        if (labels_of(forms).is_word(word) || (fields && account.names_word(word)) ||
            op::_is_asin_like(vx::upper(text_of(points.substr(at, end - at)))))
            return 0;
        return end;
    };
    for (size_t i = 0; i < n; ++i) {
        if (!(keys[i] >= U'a' && keys[i] <= U'z') || (i > 0 && latin_or_digit(points[i - 1])))
            continue;
        bool lower = false;
        const size_t start = i;
        size_t end = word_end(start, &lower, false);
        // Latin words one blank apart are one name (Prime Day): where one
        // follows, the name is read word by word, each checked whole.
        bool joined = false;
        if (end != 0 && end + 1 < n && points[end] == U' ') {
            bool ignored = false;
            joined = word_end(end + 1, &ignored, false) != 0;
            if (!joined)
                word_end(end + 1, &lower, false);  // its small letters count, as it is read
        }
        if (joined) {
            lower = false;
            end = word_end(start, &lower, true);
        }
        if (end == 0) {
            while (i + 1 < n && latin_or_digit(points[i + 1]))
                ++i;
            continue;
        }
        while (joined && end + 1 < n && points[end] == U' ') {
            const size_t next = word_end(end + 1, &lower, true);
            if (next == 0)
                break;
            end = next;
        }
        i = end;
        // A word of an identifier (@order_sale_set, custom_set) is no name.
        const bool in_identifier = (start > 0 && (points[start - 1] == U'_' || points[start - 1] == U'@')) ||
                                   (end < n && points[end] == U'_');
        if (!lower || in_identifier)
            continue;
        nb::str text = text_of(points.substr(start, end - start));
        if (!generic.is_valid())
            generic = op::_generic_slot_terms();
        if (vx::contains(generic, component(text)) || claimed(start, end) || !unread(text) || retracted(start, end))
            continue;
        names.push_back({start, end, text, -1, false, false, nb::object(), !joined});
    }

    // A department named alone after 那 and before 呢 (那运营部呢) that no
    // step read.
    std::optional<size_t> dept_filter;
    for (size_t f = 0; f < pinned.size(); ++f)
        if (nb::object spec = component_spec(k_dept_name);
            spec.is_valid() && vx::equal(pinned[f].label, vx::item(spec, k_label_zh)))
            dept_filter = f;
    for (size_t i = 0; i < n; ++i) {
        const size_t lead = stream.word_at(i, W::follow_up_lead);
        if (lead == 0)
            continue;
        const size_t start = i + lead;
        size_t end = start;
        while (end < n && end - start <= 8 && wording::cjk(points[end]) && stream.word_at(end, W::follow_up) == 0)
            ++end;
        i = start;
        if (end >= n || stream.word_at(end, W::follow_up) == 0 || end - start < 2 || points[end - 1] != U'部' ||
            claimed(start, end))
            continue;
        nb::str text = text_of(points.substr(start, end - start));
        if (!unread(text))
            continue;
        Name name{start, end, text, -1, false, false, nb::object()};
        if (dept_filter)
            name.filter = static_cast<int>(*dept_filter);
        else
            name.spec = component_spec(k_dept_name);
        names.push_back(std::move(name));
    }
    if (names.empty() && pinned.empty())
        return out;

    // Where each name stands.
    auto ends_name = [&](size_t end) {
        return end >= n || wording::blank(points[end]) ||
               stream.word_at(end, W::clause_mark | W::connecting | W::metric | W::time_prefix | W::time_lead |
                                       W::time_word | W::request | W::selling | W::after_label) > 0;
    };
    auto joined_before = [&](size_t at) -> size_t {  // where the member before a joiner ends, or npos
        const size_t back = stream.skip_blanks_back(at);
        const size_t joiner = stream.word_before(back, W::joiner);
        return joiner == 0 ? std::u32string::npos : stream.skip_blanks_back(back - joiner);
    };
    auto joined_after = [&](size_t end) -> size_t {  // where the member after a joiner starts, or npos
        const size_t next = stream.skip_blanks(end);
        const size_t joiner = stream.word_at(next, W::joiner);
        return joiner == 0 ? std::u32string::npos : stream.skip_blanks(next + joiner);
    };
    // A person written after a joiner right after a pinned person (张伟和王强的
    // 销量, 销售张伟和销售王强): two or three characters of no word of the
    // lexicon, then 的, a joiner, a metric or the clause's end.
    auto no_word_at = [&](size_t at) {
        bool word = wording::numeral(points[at]);
        stream.each_at(at, [&](size_t, wording::Classes) { word = true; });
        return !word;
    };
    for (const Place& place : places) {
        if (!pinned[place.filter].person)
            continue;
        size_t at = joined_after(place.end);
        if (at == std::u32string::npos || at >= n)
            continue;
        for (const LabelWord& label : labels_of(forms).words())
            if (label.verb && keys.compare(at, label.form.size(), label.form) == 0) {
                at = stream.skip_blanks(at + label.form.size());
                break;
            }
        size_t end = at;
        while (end < n && end - at < 3 && wording::cjk(points[end]) && no_word_at(end))
            ++end;
        const bool ends = end >= n || points[end] == U'的' || wording::blank(points[end]) ||
                          stream.word_at(end, W::joiner | W::clause_mark | W::metric | W::time_word) > 0;
        if (end - at < 2 || !ends || points[end - 1] == U'部' || claimed(at, end))
            continue;
        nb::str text = text_of(points.substr(at, end - at));
        if (unread(text))
            names.push_back({at, end, text, static_cast<int>(place.filter), false, false, nb::object(), false});
    }
    for (Name& name : names) {
        if (name.spec.is_valid() || name.filter >= 0)
            continue;
        const size_t back = stream.skip_blanks_back(name.start);
        for (const LabelWord& label : labels_of(forms).words()) {
            const std::u32string& form = label.form;
            if (form.size() > back || keys.compare(back - form.size(), form.size(), form) != 0)
                continue;
            // After a label word that sells (销售 Acme) or groups (各品牌Acme),
            // or where the name goes on (品牌Acme系列), it names no value.
            name.after_label = true;
            if (!label.verb && ends_name(name.end) && stream.word_before(back - form.size(), W::groups_before) == 0) {
                name.spec = label.spec;
                break;
            }
        }
        if (name.spec.is_valid() || name.after_label)
            continue;
        const size_t before = joined_before(name.start), after = joined_after(name.end);
        for (const Place& place : places)
            if (place.end == before || place.start == after)
                name.filter = static_cast<int>(place.filter);
        if (name.filter >= 0)
            continue;
        // Right before a label word of a component field that does not sell
        // (Zenith店铺, Lumi品牌), it names a value of that field; right before
        // another field's label (Shopee平台, Shopify站点), a value of none the
        // plan reads.
        // A label with a copula after it labels what follows (Acme渠道是…).
        const size_t next = stream.skip_blanks(name.end);
        auto labels_after = [&](size_t length) {
            return stream.word_at(stream.skip_blanks(next + length), W::copula | W::be) > 0;
        };
        // A platform's name (Shopify站点) is a value of no component field.
        const bool platform = stream.word_at(name.start, W::platform_name) == name.end - name.start;
        size_t longest = 0;
        for (const LabelWord& label : labels_of(forms).words())
            if (!platform && !label.verb && label.form.size() > longest &&
                keys.compare(next, label.form.size(), label.form) == 0 && !labels_after(label.form.size())) {
                longest = label.form.size();
                name.spec = label.spec;
            }
        if (name.spec.is_valid())
            continue;
        const size_t field_label = next < n ? stream.word_at(next, W::field_label) : 0;
        if (next < n && ((points[next] == U'的' && stream.metric_at(stream.skip_blanks(next + 1)) > 0) ||
                         (field_label > 0 && !labels_after(field_label))))
            name.alone = true;
    }
    // A word of a field's name or label is no name. Where no name has found
    // its place, none will, and the account's fields need not be read.
    const bool any_placed = std::any_of(names.begin(), names.end(), [](const Name& name) {
        return name.spec.is_valid() || name.filter >= 0 || name.alone;
    });
    if (any_placed)
        std::erase_if(names, [&](const Name& name) {
            return name.lone_word && account.names_word(keys.substr(name.start, name.end - name.start));
        });
    // A name listed with another takes its place: disclosed beside a pinned
    // value, asked about beside a name asked about.
    for (size_t round = 0; round < names.size(); ++round) {
        bool moved = false;
        for (Name& name : names) {
            if (name.spec.is_valid() || name.filter >= 0 || name.after_label)
                continue;
            const size_t before = joined_before(name.start), after = joined_after(name.end);
            for (const Name& other : names) {
                if (&other == &name || (other.end != before && other.start != after))
                    continue;
                if (other.filter >= 0) {
                    name.filter = other.filter;
                    moved = true;
                } else if (other.alone && !name.alone) {
                    name.alone = moved = true;
                }
            }
        }
        if (!moved)
            break;
    }
    for (const Name& name : names) {
        if (name.spec.is_valid()) {
            out.labelled.emplace_back(name.spec, name.text);
        } else if (name.filter >= 0) {
            auto entry = out.named.begin();
            while (entry != out.named.end() && entry->first != static_cast<size_t>(name.filter))
                ++entry;
            if (entry == out.named.end())
                entry = out.named.insert(out.named.end(), {static_cast<size_t>(name.filter), nb::list()});
            if (!vx::contains(entry->second, name.text))
                entry->second.append(name.text);
        } else if (name.alone) {
            out.unlabelled.push_back(name.text);
        }
    }

    // The known values of a pinned component field the account does not
    // hold, each written whole outside the claimed texts.
    for (size_t f = 0; f < pinned.size(); ++f) {
        nb::object spec;
        for (nb::handle entry : op::_ENUM_COMPONENT_SPECS.get())
            if (vx::equal(vx::item(entry, k_label_zh), pinned[f].label))
                spec = nb::borrow(entry);
        if (!spec.is_valid())
            continue;
        nb::object known = vx::get(spec, k_known_values);
        nb::object held = run_values(run, vx::item(spec, k_field_name));
        if (!vx::truth(known) || !held.is_valid())
            continue;
        const Normalizer normal(normalize_of(spec), forms);
        nb::set authorized;
        for (nb::handle value : vx::to_list(held))
            authorized.add(normal(value));
        for (nb::handle entry : vx::to_list(known)) {
            if (!vx::is_str(entry) || vx::contains(authorized, normal(entry)) || !unread(entry))
                continue;
            const std::u32string form = folded(entry);
            size_t at = form.empty() ? std::u32string::npos : keys.find(form);
            while (at != std::u32string::npos && (claimed(at, at + form.size()) || !stands_whole(keys, at, form.size())))
                at = keys.find(form, at + 1);
            if (at == std::u32string::npos)
                continue;
            auto slot = out.named.begin();
            while (slot != out.named.end() && slot->first != f)
                ++slot;
            if (slot == out.named.end())
                slot = out.named.insert(out.named.end(), {f, nb::list()});
            if (!vx::contains(slot->second, entry))
                slot->second.append(entry);
        }
    }
    return out;
}

// Asks about what the question writes by a label word that no filter holds
// (品牌 Acme, 渠道 QH-01, 关键词 dog bed, SKU ABC-123), then about the held
// values no step placed.
nb::object ask(const Run& run, nb::handle execution, const Named& labelled, const std::vector<LabelledValue>& by_account,
               const std::vector<nb::object>& unlabelled, const Named& held, nb::handle candidates) {
    if (!labelled.empty()) {
        nb::str label = vx::text_or_empty(vx::item(labelled.front().first, k_label_zh));
        nb::str message =
            vx::concat({k_unplaced_open, listed(labelled), k_labelled_middle, label, k_labelled_close});
        op::_block_component_filter(run.contract, execution, k_clarify_required, k_clarify_required, k_ask_user,
                                    message, k_unplaced, nb::none(), label);
    } else if (!by_account.empty()) {
        // Every label the values were written after is asked for.
        nb::list items, fields, shown;
        for (const LabelledValue& value : by_account) {
            nb::str item = vx::concat({value.label->shown, quoted(value.value)});
            if (!vx::contains(items, item))
                items.append(item);
            if (!vx::contains(fields, value.label->fields))
                fields.append(value.label->fields);
            if (!vx::contains(shown, value.label->shown))
                shown.append(value.label->shown);
        }
        nb::str message = vx::concat({k_unplaced_open, vx::join(k_list_mark, items), k_labelled_middle,
                                      vx::join(k_or, fields), k_labelled_close});
        op::_block_component_filter(run.contract, execution, k_clarify_required, k_clarify_required, k_ask_user,
                                    message, k_unplaced, nb::none(), vx::join(k_or, shown));
    } else if (!unlabelled.empty()) {
        // A name written where a value stands and no label names its field:
        // every field the dataset filters on may hold it.
        nb::list items, fields;
        for (const nb::object& name : unlabelled)
            if (nb::str item = quoted(name); !vx::contains(items, item))
                items.append(item);
        for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
            nb::object label = vx::get(spec, k_label_zh);
            if (vx::is_str(label) && !vx::contains(fields, label) &&
                vx::truth(op::_lookup_component(execution, vx::item(spec, k_field_name), run.adapter)))
                fields.append(label);
        }
        nb::str message = vx::concat({k_unplaced_open, vx::join(k_list_mark, items), k_labelled_middle,
                                      vx::join(k_or, fields), k_labelled_close});
        op::_block_component_filter(run.contract, execution, k_clarify_required, k_clarify_required, k_ask_user,
                                    message, k_unplaced, nb::none(), vx::join(k_or, fields));
    }
    if (!held.empty()) {
        nb::str values = listed(held);
        nb::str message = vx::concat({k_unplaced_open, values, k_unplaced_middle, values, k_unplaced_close});
        op::_block_component_filter(run.contract, execution, k_clarify_required, k_clarify_required, k_ask_user,
                                    message, k_unplaced, candidates,
                                    vx::text_or_empty(vx::item(held.front().first, k_label_zh)));
    }
    return nb::borrow(run.contract);
}

}  // namespace

nb::object ask_unplaced_values(QuestionForms& forms, const Run& run) {
    if (!is_planned(run.contract))
        return nb::borrow(run.contract);
    nb::object execution = vx::get(run.contract, k_execution_ref);
    if (!PyDict_Check(execution.ptr()) || !PyDict_Check(vx::get(execution, k_query_template).ptr()))
        return nb::borrow(run.contract);
    const nb::list texts = contract_texts(run.contract);
    Named labelled, asked;
    nb::object candidates;

    // A code written right after a label word that no step pinned: where the
    // dataset cannot filter on the field, that is said; else it is asked about.
    for (const LabelledCode& code : codes_after_labels(forms, run.query)) {
        nb::object spec = component_spec(code.field_name);
        if (!spec.is_valid() || named_in(texts, code.code) ||
            op::_value_already_consumed(op::_normalize_component_value(forms, code.code), run.consumed))
            continue;
        if (!vx::truth(op::_lookup_component(execution, code.field_name, run.adapter)))
            return ask_field_not_in_dataset(forms, run, spec, code.code);
        labelled.emplace_back(spec, code.code);
    }
    // A value excluded on a field the dataset lacks.
    if (nb::object asked = ask_exclusion_outside_dataset(forms, run); !asked.is(run.contract))
        return asked;
    // A name a correction puts instead of a member, which no field holds.
    for (const auto& [spec, name] : forms.unheld_replacements()) {
        if (named_in(texts, name))
            continue;
        if (!vx::truth(op::_lookup_component(execution, vx::item(spec, k_field_name), run.adapter)))
            return ask_field_not_in_dataset(forms, run, spec, name);
        labelled.emplace_back(spec, name);
    }
    // A code or name written right after a label of the account that no
    // component field has, or after a word that ends several labels: it is
    // asked about, naming every label it may stand for.
    // Most questions write no code and no Latin name: the account's fields
    // are not read for them.
    std::vector<AccountLabel> labels;
    if (writes_code_or_latin_name(run.query))
        labels = account_labels(forms, run);
    std::vector<LabelledValue> by_account;
    for (const LabelledValue& value : values_after_account_labels(forms, run.query, labels))
        if (!named_in(texts, value.value) && !filtered_on(execution, value.value) &&
            !op::_value_already_consumed(op::_normalize_component_value(forms, value.value), run.consumed))
            by_account.push_back(value);

    // Names no step read, written where a value stands.
    UnheldNames unheld = unheld_names(forms, run, execution, texts);
    for (const auto& [spec, name] : unheld.labelled) {
        if (!vx::truth(op::_lookup_component(execution, vx::item(spec, k_field_name), run.adapter)))
            return ask_field_not_in_dataset(forms, run, spec, name);
        bool listed_already = false;
        for (const auto& [other_spec, other] : labelled)
            listed_already = listed_already || vx::equal(other, name);
        if (!listed_already)
            labelled.emplace_back(spec, name);
    }

    // The held values of the fields this run enumerated.
    std::vector<Unplaced> found;
    std::vector<std::pair<nb::object, nb::object>> others;  // (spec, values)
    for (nb::handle entry : op::_ENUM_COMPONENT_SPECS.get()) {
        nb::object spec = nb::borrow(entry);
        nb::object field_name = vx::item(spec, k_field_name);
        nb::object values = run_values(run, field_name);
        if (!values.is_valid())
            continue;
        if (vx::equal(field_name, k_dept_name))
            unplaced_departments(forms, run, spec, values, found);
        else
            others.emplace_back(spec, values);
    }
    if (!others.empty())
        unplaced_values(forms, run, others, found);

    for (const Unplaced& value : found) {
        if (named_in(texts, value.value) || excluded(forms, run, value))
            continue;
        nb::object field_name = vx::item(value.spec, k_field_name);
        nb::str label = vx::text_or_empty(vx::item(value.spec, k_label_zh));
        const bool grouped = groups_by(execution, field_name);
        if (value.use == Use::count || (value.use == Use::count_or_comparison && !grouped)) {
            add_required_disclosure(run.contract, vx::concat({k_count_open, value.written, k_count_middle, label,
                                                              quoted(value.value), k_not_filtered}));
        } else if ((value.use == Use::comparison || value.use == Use::count_or_comparison) && grouped) {
            add_required_disclosure(run.contract, vx::concat({k_threshold_open, label, quoted(value.value),
                                                              k_threshold_middle, label, k_threshold_close}));
        } else {
            if (asked.empty())
                candidates = run_values(run, field_name);
            asked.emplace_back(value.spec, value.value);
        }
    }
    if (labelled.empty() && by_account.empty() && unheld.unlabelled.empty() && asked.empty()) {
        // Beside the pinned values, the names the account does not hold are
        // said: the answer covers less than the question asked.
        for (const auto& [filter, names] : unheld.named)
            disclose_unheld_value(run.contract, unheld.pinned[filter].label, vx::join(k_list_mark, names),
                                  unheld.pinned[filter].values);
        return nb::borrow(run.contract);
    }
    return ask(run, execution, labelled, by_account, unheld.unlabelled, asked,
               candidates.is_valid() ? nb::handle(candidates) : nb::none());
}

}  // namespace blueprint::filters
