// Group wordings (各X, 每个X) whose X no authorized dimension of the dataset
// can stand for: the user's grouping request must not vanish silently.
#include "../ops.hpp"
#include "records.hpp"
#include "../filters/grouping_words.hpp"
#include "../filters/label_index.hpp"
#include "../filters/resolution_steps.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace blueprint {
using namespace fields;

nb::object group_dimension_re() {
    return vx::compile(R"((?:各个|各大|每一个|每个|各)(?P<term>[\u4e00-\u9fffA-Za-z0-9]{1,12}))");
}

nb::object group_term_stop_re() {
    return vx::compile(
        R"(的|每|按|和|与|及|、|，|,|。|（|\(|近|本|上|昨|今|前|去年|最近|下|库存|销售|销量|订单|广告|流量|转化|退款|退货|利润|毛利|成本|费用|收入|支出|点击|曝光|访问|评分|评论)");
}

nb::object time_grain_group_terms() {
    return vx::frozen_set(vx::str_tuple({"日", "月", "周", "年", "天", "季度", "月份", "星期", "小时", "日期"}));
}

namespace {
constinit vx::Key k_term{"term"};
constinit vx::Key k_team_username{"team_username"};
constinit vx::Key k_open_bracket{"（"};
constinit vx::Key k_close_bracket{"）"};
constinit vx::Key k_list_mark{"、"};

std::u32string code_points(nb::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        vx::raise_wrong_kind("term", "str", text);
    return vx::code_points(text);
}

// The known terms (dimension labels, then alias terms of the component
// fields the dataset has), indexed so that each group term is tested in
// time independent of how many terms are known. A group term is known when
// a known term of two or more characters occurs in it, or when it has two or
// more characters and occurs in a known term. Group terms hold at most
// kPiece characters; a longer one (a replaced pattern) is tested directly.
class KnownTerms {
  public:
    explicit KnownTerms(const std::vector<nb::object>& terms) {
        for (const nb::object& t : terms) {
            std::u32string k = code_points(t);
            if (k.size() >= 2 && k.size() <= kPiece)
                whole_.insert(k);
            for (size_t i = 0; i + 2 <= k.size(); ++i)
                for (size_t n = 2; n <= kPiece && i + n <= k.size(); ++n)
                    pieces_.insert(k.substr(i, n));
            all_.push_back(std::move(k));
        }
    }

    bool knows(const std::u32string& term) const {
        if (term.size() > kPiece)
            return knows_directly(term);
        if (term.size() >= 2 && pieces_.count(term))
            return true;
        for (size_t i = 0; i + 2 <= term.size(); ++i)
            for (size_t n = 2; i + n <= term.size(); ++n)
                if (whole_.count(term.substr(i, n)))
                    return true;
        return false;
    }

  private:
    static constexpr size_t kPiece = 12;

    bool knows_directly(const std::u32string& term) const {
        for (const std::u32string& k : all_)
            if ((k.size() > 1 && term.find(k) != std::u32string::npos) ||
                (term.size() > 1 && k.find(term) != std::u32string::npos))
                return true;
        return false;
    }

    std::unordered_set<std::u32string> whole_;
    std::unordered_set<std::u32string> pieces_;
    std::vector<std::u32string> all_;
};

// The known terms (dimension labels, then the label words of the component
// fields the dataset has), and the names of the dataset's fields.
struct Known {
    std::vector<nb::object> terms;
    nb::set names;
    std::vector<std::u32string> labels;  // the dimension labels alone
    bool sales_people = false;           // a dimension of the sales people
};

Known known_terms(QuestionForms& forms, nb::handle authorized_dimensions) {
    Known known;
    for (nb::handle entry : authorized_dimensions) {
        nb::object item = as_record(entry);
        if (item.is_none())
            continue;
        nb::object label = label_of(item);
        if (!is_empty_text(label)) {
            known.terms.push_back(label);
            known.labels.push_back(vx::code_points(label));
        }
        known.names.add(field_name_of(item));
        known.sales_people = known.sales_people || op::_is_sales_person_dimension(item);
    }
    // A component field the dataset has is also known by its label words.
    for (const filters::LabelField& field : filters::labels_of(forms).fields()) {
        if (!vx::contains(known.names, field.field_name))
            continue;
        for (const std::u32string& word : field.words)
            known.terms.push_back(filters::text_of(word));
        if (!field.label.empty())
            known.terms.push_back(filters::text_of(field.label));
    }
    return known;
}

// A group term holds up to 12 letters, digits and CJK characters.
constexpr size_t kLongestTerm = 12;

bool term_character(char32_t c) { return wording::ascii_alnum(c) || wording::cjk(c); }

// Where the group term written from `from` (up to `end`) ends: before a word
// the lexicon ends it at (a metric word such as 单量 in 各国单量, a joiner, a
// mark, a time word, a request phrase: 各位看一下) or a named metric word, found
// at its second character or later.
size_t term_end(const wording::TokenStream& stream, nb::handle normalized, size_t from, size_t end,
                const std::vector<nb::object>& metric_words) {
    using wording::W;
    for (size_t at = from + 1; at < end; ++at)
        if (stream.word_at(at, W::group_term_end | W::metric | W::request) > 0) {
            end = at;
            break;
        }
    if (!metric_words.empty() && end > from + 1) {
        nb::object written =
            vx::slice(normalized, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(end));
        for (const nb::object& word : metric_words) {
            const Py_ssize_t at = vx::find(written, word, 1);
            if (at >= 0)
                end = std::min(end, from + static_cast<size_t>(at));
        }
    }
    return end;
}

// The 各X terms the question writes (各, 各个, 各大, 每个, 每一个 and up to 12
// letters, digits and CJK characters after it), each cut and with where it
// stands; 各自, 各是多少 and 各多少 ask about each of what the question names
// and group by nothing.
std::vector<std::pair<size_t, nb::object>> each_terms(QuestionForms& forms, nb::handle normalized,
                                                      const std::vector<nb::object>& metric_words) {
    const wording::TokenStream& stream = forms.stream(normalized);
    std::vector<std::pair<size_t, nb::object>> terms;
    const size_t n = stream.size();
    for (size_t i = 0; i < n;) {
        // The longest lead a term character follows (各个， leads with 各: its term is 个).
        size_t lead = 0;
        stream.each_at(i, [&](size_t length, wording::Classes classes) {
            if (classes.has(wording::W::group_term_lead) && i + length < n && term_character(stream[i + length]))
                lead = length;
        });
        if (lead == 0) {
            ++i;
            continue;
        }
        const size_t from = i + lead;
        size_t run = from;
        while (run < n && run - from < kLongestTerm && term_character(stream[run]))
            ++run;
        i = run;
        if (grouping::each_of_them(stream, from - lead))
            continue;
        // Nor does it run into a numbered department the question names (各月份一部).
        for (const DepartmentSpan& department : forms.reading(normalized).departments())
            if (department.number && department.written.start == department.number->start &&
                department.written.start > from && department.written.start < run)
                run = department.written.start;
        const size_t end = term_end(stream, normalized, from, run, metric_words);
        terms.emplace_back(from, vx::slice(normalized, static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(end)));
    }
    return terms;
}

// Whether a ranked noun ending at `end` ends its clause, or only 的 follows
// it (最高的3个国家的销量): a noun with more words after it is no field's
// label but a name or a phrase (前20名栖禾毛利, 最高的3个买家访问次数按渠道).
bool noun_ends_clause(const wording::TokenStream& stream, size_t end) {
    using wording::W;
    const size_t after = stream.skip_blanks(end);
    return after >= stream.size() || stream[after] == U'的' ||
           stream.word_at(after, W::clause_mark | W::question_mark | W::yes_no_end) > 0;
}

// The nouns a ranked count groups by (最高的3个平台, 后两名的品牌, 前5个ASIN,
// top5的店铺): a count right after a rank word, with a counter or 的 after it,
// then the noun, cut as a group term is. They stand for 各X. A count before a
// time unit (前3天) or a share (前10%) counts no rows; what begins with a
// function word, a question, a time or a metric (最高的3个是哪些, 前五名销量,
// 最高的3个每天) names no field, nor does one that holds a numeral or a list
// (前20名二部, 栖禾和Hollowbrook) or that the question negates.
std::vector<std::pair<size_t, nb::object>> ranked_terms(QuestionForms& forms, nb::handle normalized,
                                                        const std::vector<nb::object>& metric_words) {
    using wording::W;
    const wording::TokenStream& stream = forms.stream(normalized);
    const std::vector<QuestionForms::Range>& negated_ranges = forms.negated_ranges(normalized);
    auto negated = [&](size_t from, size_t to) {
        return std::any_of(negated_ranges.begin(), negated_ranges.end(),
                           [&](const QuestionForms::Range& r) { return r.from <= from && to <= r.to; });
    };
    std::vector<std::pair<size_t, nb::object>> terms;
    const size_t n = stream.size();
    const wording::Classes no_noun = W::copula | W::be | W::whether | W::asks_which | W::which |
                                     W::question_word | W::yes_no_end | W::connecting | W::joiner | W::request |
                                     W::correction_filler | W::follow_up | W::fen | W::metric | W::time_prefix |
                                     W::time_lead | W::sequence | W::total | W::etcetera | W::guess_tag |
                                     W::each_member | W::row_counter | W::group_term_lead | W::negation_cue |
                                     W::percent_after | W::clause_mark | W::every | W::each_group | W::closing;
    for (size_t i = 0; i < n; ++i) {
        if (!wording::numeral(stream[i]) || (i > 0 && wording::numeral(stream[i - 1])) ||
            !stream.rank_word_before(i))
            continue;
        const wording::Number number = stream.number_at(i);
        if (number.length == 0 || number.value < 1 || number.value > 5000)
            continue;
        size_t k = stream.skip_blanks(i + number.length);
        if (stream.time_unit_at(k) > 0 || stream.word_at(k, W::percent_after | W::percent_before) > 0)
            continue;
        const size_t counter = stream.word_at(k, W::row_counter);
        k = stream.skip_blanks(k + counter);
        if (k < n && stream[k] == U'的')
            k = stream.skip_blanks(k + 1);
        else if (counter == 0)
            continue;
        if (k >= n || !term_character(stream[k]) || stream.word_at(k, no_noun) > 0 || stream.time_at(k))
            continue;
        size_t run = k;
        while (run < n && run - k < kLongestTerm && term_character(stream[run]))
            ++run;
        const size_t end = term_end(stream, normalized, k, run, metric_words);
        i = run - 1;
        if (end - k < 2 || !noun_ends_clause(stream, end) || negated(k, end))
            continue;
        bool plain = true;
        for (size_t at = k; at < end && plain; ++at)
            plain = !wording::numeral(stream[at]) && stream.word_at(at, W::group_term_lead | W::joiner) == 0;
        if (plain)
            terms.emplace_back(k, vx::slice(normalized, static_cast<Py_ssize_t>(k), static_cast<Py_ssize_t>(end)));
    }
    return terms;
}

// Whether a group term holds a word of the lexicon for the sales people
// (各业务员, 每个销售人员): it names them whatever their field's label.
bool names_sales_people(const std::u32string& term) {
    for (size_t i = 0; i < term.size(); ++i)
        if (wording::word_at(term, i, wording::W::sales_person) > 0)
            return true;
    return false;
}

}  // namespace

size_t fields::labels_beginning(const std::vector<std::u32string>& labels, char32_t c) {
    std::unordered_set<std::u32string> begun;
    for (const std::u32string& label : labels)
        if (label.size() > 1 && label[0] == c)
            begun.insert(label);
    return begun.size();
}

std::vector<std::pair<size_t, char32_t>> fields::one_character_group_terms(QuestionForms& forms,
                                                                          nb::handle normalized) {
    std::vector<std::pair<size_t, char32_t>> found;
    for (const auto& [at, term] : each_terms(forms, normalized, {}))
        if (vx::str_len(term) == 1)
            found.emplace_back(at, static_cast<char32_t>(vx::char_at(term, 0)));
    return found;
}

namespace {

// One question read for its group terms: the 各X terms and the nouns a ranked
// count groups by first, then the label
// words of the fields the dataset lacks.
struct GroupTerms {
    explicit GroupTerms(QuestionForms& call_forms) : forms(call_forms) {}

    QuestionForms& forms;
    nb::object normalized;
    const wording::TokenStream* stream = nullptr;
    Known known;
    std::vector<nb::object> metric_words;  // normal forms
    std::optional<KnownTerms> index;
    std::unordered_set<std::u32string> reported, known_seen;
    std::vector<grouping::Span> terms_read;  // where the 各X terms stand
    nb::list unmatched;

    bool knows(const std::u32string& term) {
        if (!index)
            index.emplace(known.terms);
        return index->knows(term);
    }

    void read_each_terms();
    void read_missing_label_words();

  private:
    std::vector<std::u32string> missing_label_words(grouping::Ranking& ranked);
    std::vector<std::u32string> longer_words() const;
    grouping::Stretches hidden_stretches() const;
};

void GroupTerms::read_each_terms() {
    nb::object time_words = op::_TIME_GRAIN_GROUP_TERMS.get();
    std::vector<std::pair<size_t, nb::object>> terms = each_terms(forms, normalized, metric_words);
    for (auto& ranked : ranked_terms(forms, normalized, metric_words))
        terms.push_back(std::move(ranked));
    for (const auto& [from, term] : terms) {
        if (vx::contains(time_words, term))
            continue;
        std::u32string key = code_points(term);
        // One character is a label's first (各国, 各店): the label it begins
        // where it begins exactly one; where it begins none it groups nothing
        // (各位, 各种).
        const size_t begun = key.size() == 1 ? labels_beginning(known.labels, key[0]) : 0;
        if (key.size() == 1 && begun == 0)
            continue;
        terms_read.emplace_back(from, from + key.size());
        if (reported.count(key) || known_seen.count(key))
            continue;
        if (begun == 1 || knows(key) || (known.sales_people && names_sales_people(key))) {
            known_seen.insert(std::move(key));
            continue;
        }
        reported.insert(std::move(key));
        unmatched.append(term);
    }
}

// A label word of a component field the dataset lacks, written where the
// question ranks or groups by it (销售额前三的品牌, 品牌维度, 按品牌看), asks for
// a grouping as 各品牌 does; inside a 各X term, a negated stretch or a longer
// label or metric word (销售 in 销售额) it is none.
void GroupTerms::read_missing_label_words() {
    grouping::Ranking ranked(forms, normalized);
    std::vector<std::u32string> candidates = missing_label_words(ranked);
    if (candidates.empty())
        return;
    grouping::LongerLabels inside(*stream, longer_words());
    const grouping::Stretches hidden = hidden_stretches();
    for (std::u32string& word : candidates) {
        if (reported.count(word) || !grouping::names_for_grouping(*stream, word, ranked, &hidden, &inside))
            continue;
        unmatched.append(filters::text_of(word));
        reported.insert(std::move(word));
    }
}

// The words tried first without the negated stretches and longer labels,
// which most questions never need: an occurrence inside a metric word of the
// question is none already.
std::vector<std::u32string> GroupTerms::missing_label_words(grouping::Ranking& ranked) {
    std::vector<std::u32string> metric_forms;
    for (const nb::object& word : metric_words)
        metric_forms.push_back(code_points(word));
    grouping::LongerLabels in_metric_words(*stream, std::move(metric_forms));
    std::vector<std::u32string> words;
    std::optional<bool> sales_people;
    for (const filters::LabelField& entry : filters::labels_of(forms).fields()) {
        const nb::object& field = entry.field_name;
        if (vx::contains(known.names, field))
            continue;
        auto consider = [&](const std::u32string& key) {
            if (key.size() < 2 || stream->points().find(key) == std::u32string::npos)
                return;
            if (reported.count(key) || !grouping::names_for_grouping(*stream, key, ranked, nullptr, &in_metric_words) ||
                knows(key))
                return;
            // 销售 names the sales people only where the lexicon says so
            // (not in 销售数量).
            if (vx::str_equal(field, k_team_username)) {
                if (!sales_people)
                    sales_people = sales_person_dimension_requested(normalized);
                if (!*sales_people)
                    return;
            }
            words.push_back(key);
        };
        for (const std::u32string& word : entry.words)
            consider(word);
        consider(entry.label);
    }
    return words;
}

// The known terms, the metric words and the label words of every component
// field.
std::vector<std::u32string> GroupTerms::longer_words() const {
    std::vector<std::u32string> longer;
    for (const nb::object& term : known.terms)
        longer.push_back(code_points(term));
    for (const nb::object& word : metric_words)
        longer.push_back(code_points(word));
    for (std::u32string& word : grouping::label_words(forms))
        longer.push_back(std::move(word));
    return longer;
}

// The 各X terms read and the negated stretches.
grouping::Stretches GroupTerms::hidden_stretches() const {
    grouping::Stretches hidden(stream->size());
    for (const auto& [from, to] : terms_read)
        hidden.add(from, to);
    for (const QuestionForms::Range& range : forms.negated_ranges(normalized))
        hidden.add(range.from, range.to);
    hidden.settle();
    return hidden;
}

}  // namespace

nb::object unmatched_group_dimension_terms(QuestionForms& forms, nb::handle query, nb::handle authorized_dimensions,
                                           nb::handle metric_terms) {
    vx::expect_str(query, "query");
    GroupTerms q(forms);
    q.normalized = op::_normalize(query);
    q.stream = &forms.stream(q.normalized);
    q.known = known_terms(forms, authorized_dimensions);
    for (nb::handle word : metric_terms) {
        nb::object w = op::_normalize(word);
        if (!is_empty_text(w))
            q.metric_words.push_back(std::move(w));
    }
    q.read_each_terms();
    q.read_missing_label_words();
    return q.unmatched;
}

namespace {

// One dimension label: its normal form and its verbose name as written.
struct Label {
    std::u32string form;
    nb::str written;
    size_t order;  // in the dataset's list
};

// The dimension labels whose last character the question writes: only they
// can end in a word it writes. Read before any label is normalized.
std::vector<Label> labels_ending_in(const std::u32string& text, nb::handle authorized_dimensions) {
    std::vector<Label> labels;
    for (nb::handle entry : authorized_dimensions) {
        nb::object item = as_record(entry);
        if (item.is_none())
            continue;
        nb::str written = vx::entry_text(item, k_verbose_name);
        const Py_ssize_t n = vx::str_len(written);
        if (n < 2)
            continue;
        // ASCII and CJK characters are their own normal form but for case.
        const Py_UCS4 last = vx::char_at(written, n - 1);
        const bool plain = (last > 0x20 && last < 0x80) || (last >= 0x3000 && last <= 0x9FFF);
        const char32_t folded = last >= U'A' && last <= U'Z' ? last + (U'a' - U'A') : last;
        if (plain && text.find(folded) == std::u32string::npos)
            continue;
        std::u32string form = code_points(label_of(item));
        if (!form.empty())
            labels.push_back({std::move(form), std::move(written), labels.size()});
    }
    return labels;
}

bool ends_with(const std::u32string& text, const std::u32string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The endings two or more labels share are the suffixes of the longest ones
// neighbours share once the labels are sorted from their ends.
nb::list ambiguous_label_endings(QuestionForms& forms, nb::handle query, nb::handle authorized_dimensions) {
    nb::list out;
    nb::object normalized = op::_normalize(query);
    const wording::TokenStream& stream = forms.stream(normalized);
    const std::u32string& text = stream.points();
    std::vector<Label> labels = labels_ending_in(text, authorized_dimensions);
    if (labels.size() < 2)
        return out;
    std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) {
        return std::lexicographical_compare(a.form.rbegin(), a.form.rend(), b.form.rbegin(), b.form.rend());
    });
    std::unordered_set<std::u32string> whole;
    for (const Label& label : labels)
        whole.insert(label.form);
    std::vector<std::u32string> endings;
    std::unordered_set<std::u32string> seen;
    for (size_t i = 1; i < labels.size(); ++i) {
        const std::u32string& a = labels[i - 1].form;
        const std::u32string& b = labels[i].form;
        size_t shared = 0;
        while (shared < a.size() && shared < b.size() && a[a.size() - 1 - shared] == b[b.size() - 1 - shared])
            ++shared;
        for (size_t k = 2; k <= shared; ++k) {
            std::u32string ending = a.substr(a.size() - k);
            if (!whole.count(ending) && text.find(ending) != std::u32string::npos && seen.insert(ending).second)
                endings.push_back(std::move(ending));
        }
    }
    if (endings.empty())
        return out;
    // Longest first: a shorter ending inside a longer one is no word of its own.
    std::stable_sort(endings.begin(), endings.end(),
                     [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
    // Hidden inside a longer label, a label word of a component field (卖家SKU)
    // or a longer ending.
    std::vector<std::u32string> longer;
    for (const Label& label : labels)
        longer.push_back(label.form);
    for (const filters::LabelWord& word : filters::labels_of(forms).words())
        longer.push_back(word.form);
    longer.insert(longer.end(), endings.begin(), endings.end());
    grouping::LongerLabels inside(text, std::move(longer));
    grouping::Ranking ranked(forms, normalized);
    for (const std::u32string& ending : endings) {
        if (!grouping::names_for_grouping(stream, ending, ranked, nullptr, &inside))
            continue;
        std::vector<const Label*> named;
        for (const Label& label : labels)
            if (ends_with(label.form, ending))
                named.push_back(&label);
        std::sort(named.begin(), named.end(), [](const Label* a, const Label* b) { return a->order < b->order; });
        nb::list written;
        for (const Label* label : named)
            written.append(label->written);
        // The word as the labels write it (where their normal form keeps its
        // length), then the labels to choose from: SKU（公司SKU、渠道SKU）.
        const Label& first = *named.front();
        const Py_ssize_t n = vx::str_len(first.written);
        nb::object word = static_cast<size_t>(n) == first.form.size()
                              ? nb::object(vx::slice(first.written, n - static_cast<Py_ssize_t>(ending.size()), n))
                              : nb::object(filters::text_of(ending));
        out.append(vx::concat({word, k_open_bracket, vx::join(k_list_mark, written), k_close_bracket}));
    }
    return out;
}

}  // namespace blueprint
