// Members the user takes back. A correction (上月一部，哦不，三部的销售额;
// 先看一部，算了还是看二部吧; 三部的毛利，换成一部吧) puts the members it
// introduces instead of the members of their field written before it: the
// question asks about 三部 alone, never about the total of both. What is taken
// back is no exclusion either: it is read as if it were not written, so it is
// neither pinned, nor echoed, nor asked about.
#include "filters.hpp"
#include "label_index.hpp"
#include "resolution_steps.hpp"

#include "../recognisers/lexicon.hpp"
#include "../recognisers/question_reading.hpp"
#include "../recognisers/token_stream.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace blueprint::filters {
namespace {

using wording::TokenStream;
using wording::W;

constinit vx::Key k_reverse_lookup{"reverse_lookup"};
constinit vx::Key k_dept_name{"dept_name"};
constinit vx::Key k_exact{"exact"};
constinit vx::Key k_known_values{"known_values"};
constinit vx::Key k_team_username{"team_username"};

// A stretch of the question between clause marks or breaks in speech (——, …).
struct Clause {
    size_t start, end;
};

// One correction: the members it takes back are written before `at`; those
// it puts instead are written in [from, to), or, where `direct`, at `from`
// (换成一部; the department reading may take the words before a numbered
// department into its name, 换成一部 as a name ending in 一部). Where `swap`
// (德国换成日本), a member named again right before it is the one taken back.
struct Correction {
    size_t at, from, to;
    bool direct;
    bool swap = false;
};

// The clauses of the text in order, empty ones kept.
std::vector<Clause> clauses_of(const TokenStream& text) {
    std::vector<Clause> clauses;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        size_t mark = text.char_is(i, W::clause_mark) ? 1 : text.word_at(i, W::correction_break);
        if (mark == 0) {
            ++i;
            continue;
        }
        clauses.push_back({start, i});
        start = i += mark;
    }
    clauses.push_back({start, text.size()});
    return clauses;
}

// Whether the clause says nothing once its negated stretches are blanked
// (`seen`): 不要一部 puts no member instead of another.
bool empty_clause(const std::u32string& seen, const Clause& clause) {
    for (size_t i = clause.start; i < clause.end; ++i)
        if (!wording::blank(seen[i]))
            return false;
    return true;
}

// A run of correction words (不对, 算了, 不是 …) and the interjections and
// particles they are said with (啊不对, 哦不, 算了吧) from i: where its last
// word ends, where the next word that is neither begins (blanks skipped;
// the clause's end where none), and whether it holds a correction word.
struct Run {
    size_t end, stop;
    bool corrects;
};
Run correction_run(const TokenStream& text, size_t i, size_t clause_end) {
    Run run{i, i, false};
    for (i = text.skip_blanks(i); i < clause_end; i = text.skip_blanks(i)) {
        const size_t length = text.word_at(i, W::correction | W::correction_filler);
        if (length == 0 || i + length > clause_end)
            break;
        run.corrects = run.corrects || text.is(i, length, W::correction);
        run.end = i += length;
    }
    run.stop = std::min(i, clause_end);
    return run;
}

// Whether the clause is a correction said on its own: correction words with
// the interjections and particles they are said with, and nothing else.
bool correction_alone(const TokenStream& text, const Clause& clause) {
    const Run run = correction_run(text, clause.start, clause.end);
    return run.corrects && run.stop == clause.end;
}

// Where the member a correction puts instead is written, the correction's
// words ending at `at`: right there, or after the 是 that follows them
// (不对是九部, sorry 是李娜); never after 是不是, which asks.
size_t put_at(const TokenStream& text, size_t at) {
    const size_t copula = text.word_at(at, W::correction_copula);
    if (copula == 0 || text.word_at(at, W::whether) > 0)
        return at;
    return text.skip_blanks(at + copula);
}

// The corrections the text writes: a correction on its own, with the next
// clause that says more than a correction and more than what it negates;
// correction words that open a clause or follow a blank, then 是 (不对是九部)
// or a blank (美国销量 哦不 英国), with the member written right after them; 算了还是, with the rest of its clause; 换成, 改成
// or 我是说, with the member written right after it. `seen` is the text with
// its negated stretches blanked.
std::vector<Correction> corrections_in(const TokenStream& text, const std::u32string& seen,
                                       const std::vector<Clause>& clauses) {
    std::vector<bool> alone(clauses.size());
    for (size_t k = 0; k < clauses.size(); ++k)
        alone[k] = correction_alone(text, clauses[k]);
    // For each clause, the first clause after it that says more.
    std::vector<size_t> says_more(clauses.size(), clauses.size());
    for (size_t k = clauses.size() - 1; k-- > 0;)
        says_more[k] = alone[k + 1] || empty_clause(seen, clauses[k + 1]) ? says_more[k + 1] : k + 1;
    std::vector<Correction> found;
    for (size_t k = 0; k < clauses.size(); ++k) {
        const Clause& clause = clauses[k];
        if (alone[k]) {
            if (const size_t next = says_more[k]; next < clauses.size())
                found.push_back({clause.start, clauses[next].start, clauses[next].end, false});
            continue;
        }
        for (size_t i = clause.start; i < clause.end; ++i) {
            if (i > clause.start && (!wording::blank(text[i - 1]) || wording::blank(text[i])))
                continue;
            // Correction words that open the clause or follow a blank put the
            // member after them instead: after 是 (不对是九部), or set apart by
            // a blank (美国销量 哦不 英国). A lone 不是 does neither: it negates
            // the member after it (二部的销量 不是 三部) as it does written
            // right before one, or asks (不是是二部吗).
            const Run spoken = correction_run(text, i, clause.end);
            const size_t first = std::min(text.skip_blanks(i), spoken.end);
            if (spoken.corrects && spoken.stop < clause.end &&
                !text.is(first, spoken.end - first, W::correction_negating)) {
                const size_t member = put_at(text, spoken.stop);
                if (member != spoken.stop || spoken.end < spoken.stop)
                    found.push_back({i, member, clause.end, true});
            }
            i = std::max(i, spoken.end);
        }
        for (size_t i = clause.start; i < clause.end; ++i) {
            if (const size_t still = text.word_at(i, W::correction_still); still > 0) {
                found.push_back({i, i + still, clause.end, false});
                i += still - 1;
            } else if (const size_t lead = text.word_at(i, W::correction_lead); lead > 0) {
                const size_t member = text.skip_blanks(i + lead);
                if (member < clause.end)
                    found.push_back({i, member, clause.end, true, text.is(i, lead, W::correction_swap)});
                i += lead - 1;
            }
        }
    }
    return found;
}

// One member written in the question, in the offsets of the text read, and
// the field it is a value of (an index of the fields read). `said_from` is
// where the words read as its name begin: the department reading may take
// the words before a numbered department into its name (换成一部, 美国一部),
// which are no part of the member.
struct Member {
    size_t start, end;
    size_t field;
    size_t said_from;
};

// The authorized values of a field, read once per table and field into the
// run's cache with the errors met, as the run reads them: the run finds them
// there and enumerates nothing twice.
nb::object run_values(nb::handle component, nb::handle field_name, nb::handle enum_fn, nb::handle enum_cache) {
    nb::object table_id = vx::get(component, k_component_table_id);
    nb::str table_text = vx::text_or_empty(table_id);
    nb::object key = vx::make_tuple({table_text, field_name});
    if (vx::contains(enum_cache, key))
        return vx::item(enum_cache, key);
    nb::list errors;
    nb::object values = op::_auto_enum_component_values(enum_fn, table_id, field_name, errors);
    enum_cache[key] = values;
    enum_cache[vx::make_tuple({k_error, table_text, field_name})] = vx::to_list(errors);
    return values;
}

// What the members are read in: the component normal form of the text, and
// where it begins in the text (the blanks it trims). Empty where the normal
// form does not keep the text's places.
struct Written {
    std::u32string form;
    size_t lead = 0;
};
Written written_of(QuestionForms& forms, nb::handle text) {
    Written written;
    nb::str nfkc = forms.nfkc(text);
    const Py_ssize_t n = vx::str_len(nfkc);
    if (n != vx::str_len(text))
        return written;
    Py_ssize_t lead = 0, trail = n;
    while (lead < n && Py_UNICODE_ISSPACE(vx::char_at(nfkc, lead)))
        ++lead;
    while (trail > lead && Py_UNICODE_ISSPACE(vx::char_at(nfkc, trail - 1)))
        --trail;
    std::u32string form = vx::code_points(forms.component_form(text));
    if (static_cast<Py_ssize_t>(form.size()) != trail - lead)
        return written;
    written.form = std::move(form);
    written.lead = static_cast<size_t>(lead);
    return written;
}

// Where `form` is written whole in the text outside the claimed texts, each
// handed to found(at); a head (栖禾 of 栖禾-美国) counts only where no other
// tail follows it.
template <typename Found>
void each_written(const std::u32string& text, const std::u32string& form, const Claims& claims, bool head,
                  Found&& found) {
    for (size_t at = text.find(form); at != std::u32string::npos; at = text.find(form, at + 1)) {
        const size_t end = at + form.size();
        if (stands_whole(text, at, form.size()) && !claims.covers(at, form.size()) &&
            !(head && end < text.size() && text[end] == U'-'))
            found(at);
    }
}

// The members of the enumerated fields the text writes, outside the texts
// the run claims (加拿大 of 加拿大元 is no country). Field 0 is the
// department, read as the question's reading reads it: a numbered department
// by its number (一部 of 美国一部), any other by its name. The others are the
// fields found by their values that the chosen dataset filters on, each read
// from its authorized values: the values written whole, and the heads the
// values share (栖禾 of 栖禾-美国) as the lookup reads them.
struct Members {
    std::vector<Member> written;
    size_t fields = 1;
    // Each field's label words (品牌, 销售), which a correction may write
    // before the member it puts instead (哦不 品牌澜岸, 我是说销售李娜).
    std::vector<std::vector<std::u32string>> labels{{}};
    std::vector<nb::object> specs{component_spec(k_dept_name)};
};
Members members_of(QuestionForms& forms, nb::handle text, const Written& written, nb::handle contract,
                   nb::handle enum_fn, bool auto_enum, nb::handle adapter, nb::handle enum_cache) {
    Members members;
    const QuestionReading& reading = forms.reading(forms.component_form(text));
    for (const DepartmentSpan& span : reading.departments()) {
        const size_t start = span.number && !span.numbered() ? span.number->start : span.written.start;
        members.written.push_back({start, std::max(span.written.end, span.name.end), 0, span.written.start});
    }
    nb::object execution = vx::get(contract, k_execution_ref);
    if (!auto_enum || !PyDict_Check(execution.ptr()))
        return members;
    nb::set consumed = vx::make_set(op::_time_literals_consumed(contract));
    for (nb::handle literal : op::_currency_literals_consumed(text))
        consumed.add(literal);
    const Normalizer component_form(op::_normalize_component_value.get(), forms);
    const Claims claims(written.form, consumed, component_form);
    nb::object generic;  // read when a field first has heads
    for (nb::handle spec : op::_ENUM_COMPONENT_SPECS.get()) {
        nb::object held_spec = nb::borrow(spec);
        nb::object field_name = vx::get(held_spec, k_field_name);
        if (vx::equal(field_name, k_dept_name) || !vx::truth(vx::get(held_spec, k_reverse_lookup)))
            continue;
        nb::object component = op::_lookup_component(execution, field_name, adapter);
        if (!vx::truth(component))
            continue;
        nb::object values = run_values(component, field_name, enum_fn, enum_cache);
        if (!PyList_Check(values.ptr()) || PyList_GET_SIZE(values.ptr()) == 0)
            continue;
        nb::object normalize = normalize_of(held_spec);
        const Normalizer normal(normalize, forms);
        const size_t field = members.fields++;
        members.specs.push_back(held_spec);
        std::vector<std::u32string>& labels = members.labels.emplace_back();
        for (const LabelField& entry : labels_of(forms).fields())
            if (vx::equal(entry.field_name, field_name)) {
                labels = entry.words;
                if (!entry.label.empty())
                    labels.push_back(entry.label);
                break;
            }
        auto add = [&](size_t at, size_t length) { members.written.push_back({at, at + length, field, at}); };
        nb::object found = op::_reverse_lookup_component_matches(forms, text, values, normalize);
        if (vx::equal(vx::item(found, vx::py_int(1)), k_exact))
            for (nb::handle value : vx::item(found, vx::py_int(0))) {
                const std::u32string form = vx::code_points(vx::text_or_empty(normal(value)));
                if (!form.empty())
                    each_written(written.form, form, claims, false, [&](size_t at) { add(at, form.size()); });
            }
        std::vector<std::u32string> heads;
        for (nb::handle value : vx::to_list(values)) {
            if (!vx::is_str(value))
                continue;
            const std::u32string form = vx::code_points(vx::text_or_empty(normal(value)));
            const std::u32string head = form.substr(0, form.find(U'-'));
            if (head.size() < 2 || head.size() == form.size() ||
                std::find(heads.begin(), heads.end(), head) != heads.end() ||
                written.form.find(head) == std::u32string::npos)
                continue;
            if (!generic.is_valid())
                generic = op::_generic_slot_terms();
            if (!vx::contains(generic, text_of(head)))
                heads.push_back(head);
        }
        for (const std::u32string& head : heads)
            each_written(written.form, head, claims, true, [&](size_t at) { add(at, head.size()); });
    }
    return members;
}

// The members written on their own: none that lies inside a longer one (美国
// of 栖禾-美国 is no country), in text order. A text that is a value of two
// fields is a member of both.
std::vector<Member> on_their_own(std::vector<Member> members) {
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<Member> kept;
    // Of the members kept, all of which start at or before the one read, the
    // one that reaches farthest (the longest where several do).
    size_t reach_start = 0, reach_end = 0;
    for (const Member& m : members) {
        if (!kept.empty() && reach_end >= m.end && (reach_start < m.start || reach_end > m.end))
            continue;
        if (kept.empty() || m.end > reach_end) {
            reach_start = m.start;
            reach_end = m.end;
        }
        kept.push_back(m);
    }
    return kept;
}

// Whether two members are of one field and written alike.
bool named_alike(const std::u32string& text, const Member& a, const Member& b) {
    const std::u32string_view written(text);
    return a.field == b.field &&
           written.substr(a.start, a.end - a.start) == written.substr(b.start, b.end - b.start);
}

// The member a swap takes back (德国 of 美国和德国的毛利，德国换成日本):
// the one written right before it, where it names again a member of its
// field written earlier; members.size() where there is none. The user lists
// members and swaps one of them: the others stay.
size_t swapped_member(const std::vector<Member>& members, const std::u32string& text, size_t end) {
    size_t named = members.size();
    for (size_t k = 0; k < members.size(); ++k)
        if (members[k].end == end)
            named = k;
    if (named == members.size())
        return named;
    for (size_t k = 0; k < named; ++k)
        if (members[k].end <= members[named].start && named_alike(text, members[k], members[named]))
            return named;
    return members.size();
}

// Where a name put by a correction at `from` ends, when it is one: words the
// lexicon reads as none of its words, up to 的 or another word no name
// holds or a metric; `from` where the words there are no name (销售额, 上周,
// 我自己查吧).
size_t unheld_name_end(const TokenStream& text, size_t from) {
    const size_t limit = text.clause_end(from);
    size_t i = from;
    while (i < limit && !wording::blank(text[i]) && text.word_at(i, W::not_in_name | W::metric | W::question_word |
                                                                        W::request | W::joiner | W::correction) == 0 &&
           text.time_word_at(i) == 0 && !text.time_at(i))
        ++i;
    // A name is a few characters, each a letter of a word (no mark, no
    // number), written right before 的 or a metric (王芳的销量): words that
    // end their clause (我自己查吧) are no name.
    if (i - from < 2 || i - from > 8 || i >= limit || text.word_at(i, W::not_in_name | W::metric) == 0)
        return from;
    for (size_t k = from; k < i; ++k)
        if (!Py_UNICODE_ISALPHA(static_cast<Py_UCS4>(text[k])) || wording::numeral(text[k]))
            return from;
    return i;
}

// Where a known value of the field of `spec` (法国 of the countries) put by a
// correction at `from` ends, when it ends its clause but for a closing word
// (…，不对，法国 / 西班牙吧); `from` where none is written there.
size_t known_value_end(const TokenStream& text, size_t from, nb::handle spec) {
    if (!spec.is_valid())
        return from;
    const size_t limit = text.clause_end(from);
    for (nb::handle value : vx::or_empty_tuple(vx::get(spec, k_known_values))) {
        if (!vx::is_str(value))
            continue;
        const std::u32string written = vx::code_points(value);
        const size_t end = from + written.size();
        if (written.empty() || end > limit || text.points().compare(from, written.size(), written) != 0)
            continue;
        const size_t after = text.skip_blanks(end + text.word_at(end, W::closing));
        if (after >= limit)
            return end;
    }
    return from;
}

// Where a person's name put by a correction at `from` ends, when it ends its
// clause but for a closing word (…李娜的订单数，哦不，王芳): two or three
// characters of no word of the lexicon; `from` where none is written there.
size_t person_name_end(const TokenStream& text, size_t from) {
    const size_t limit = text.clause_end(from);
    size_t end = from;
    while (end < limit && end - from <= 3 && wording::cjk(text[end]) && text.word_at(end, W::closing) == 0)
        ++end;
    if (end - from < 2 || end - from > 3 || text.skip_blanks(end + text.word_at(end, W::closing)) < limit)
        return from;
    for (size_t k = from; k < end; ++k) {
        bool word = wording::numeral(text[k]);
        text.each_at(k, [&](size_t, wording::Classes) { word = true; });
        if (word)
            return from;
    }
    return end;
}

// Where the clause before the one that holds `at` begins, or where that
// clause begins for the first: the members it takes back are written there.
size_t clause_before(const std::vector<Clause>& clauses, size_t at) {
    auto after = std::upper_bound(clauses.begin(), clauses.end(), at,
                                  [](size_t place, const Clause& clause) { return place < clause.start; });
    const auto holding = after - 1;
    return holding == clauses.begin() ? holding->start : (holding - 1)->start;
}

// The clause that holds place `at`.
const Clause& clause_of(const std::vector<Clause>& clauses, size_t at) {
    auto after = std::upper_bound(clauses.begin(), clauses.end(), at,
                                  [](size_t place, const Clause& clause) { return place < clause.start; });
    return *(after - 1);
}

}  // namespace

nb::object without_corrected_members(QuestionForms& forms, nb::handle query, nb::handle visible,
                                     nb::handle contract, nb::handle enum_fn, bool auto_enum, nb::handle adapter,
                                     nb::handle enum_cache) {
    // Corrections are read where the user wrote them, negated stretches
    // included: 不是 on its own is a correction the host also negates.
    const TokenStream& said = forms.stream(query);
    const std::vector<Clause> clauses = clauses_of(said);
    if (vx::str_len(visible) != static_cast<Py_ssize_t>(said.size()))
        return nb::borrow(visible);
    std::u32string text = vx::code_points(visible);
    const std::vector<Correction> corrections = corrections_in(said, text, clauses);
    if (corrections.empty())
        return nb::borrow(visible);
    const Written written = written_of(forms, visible);
    if (written.form.empty())
        return nb::borrow(visible);
    Members read = members_of(forms, visible, written, contract, enum_fn, auto_enum, adapter, enum_cache);
    std::vector<Member> members = on_their_own(std::move(read.written));
    for (Member& member : members) {
        member.start += written.lead;
        member.end += written.lead;
        member.said_from += written.lead;
    }
    // Whether the words [from, at) are a label word of the field, as the
    // lexicon reads them.
    auto labelled = [&](size_t field, size_t from, size_t at) {
        const std::u32string words = wording::keys_of(text.substr(from, at - from));
        for (const std::u32string& label : read.labels[field])
            if (words == label)
                return true;
        return false;
    };
    std::vector<bool> taken_back(members.size(), false);
    for (const Correction& correction : corrections) {
        std::vector<bool> replaced(read.fields, false);
        for (const Member& member : members)
            if (correction.direct ? (member.said_from <= correction.from && correction.from < member.end) ||
                                        (correction.from < member.said_from &&
                                         labelled(member.field, correction.from, member.said_from))
                                  : correction.from <= member.start && member.end <= correction.to)
                replaced[member.field] = true;
        // A swap takes back the member named again right before it, and
        // where it was named earlier: nothing else of its field.
        if (const size_t swapped = correction.swap
                                       ? swapped_member(members, text, said.skip_blanks_back(correction.at))
                                       : members.size();
            swapped < members.size() && replaced[members[swapped].field]) {
            const Member& named = members[swapped];
            replaced[named.field] = false;
            for (size_t k = 0; k <= swapped; ++k)
                if (named_alike(text, members[k], named))
                    taken_back[k] = true;
        }
        // A correction said on its own that puts a name no field holds
        // (王芳 of 李娜，不对，王芳的销量) takes back the members of the field
        // written last before it; the name is asked about.
        if (std::find(replaced.begin(), replaced.end(), true) == replaced.end()) {
            size_t end = unheld_name_end(said, correction.from);
            size_t last = members.size();
            for (size_t k = 0; k < members.size(); ++k)
                if (members[k].end <= correction.at)
                    last = k;
            // A value of the field, or a person, ending the question (…，不对，
            // 是法国 / 我是说王芳), after a 是 that puts it.
            size_t put = correction.from;
            if (end == correction.from && last < members.size()) {
                put = said.skip_blanks(correction.from + said.word_at(correction.from, W::be));
                nb::handle spec = read.specs[members[last].field];
                end = known_value_end(said, put, spec);
                if (end == put && spec.is_valid() && vx::equal(vx::get(spec, k_field_name), k_team_username))
                    end = person_name_end(said, put);
                if (end == put)
                    end = put = correction.from;
            }
            if (end > put && last < members.size() && members[last].end > clause_before(clauses, correction.at)) {
                replaced[members[last].field] = true;
                nb::handle spec = read.specs[members[last].field];
                nb::object name = vx::slice(query, static_cast<Py_ssize_t>(put), static_cast<Py_ssize_t>(end));
                bool known = false;
                for (const auto& [_, put] : forms.unheld_replacements())
                    known = known || vx::equal(put, name);
                if (spec.is_valid() && !known)
                    forms.unheld_replacements().emplace_back(nb::borrow(spec), name);
            }
        }
        for (size_t field = 0; field < read.fields; ++field) {
            if (!replaced[field])
                continue;
            // The members of the field in the last clause before the
            // correction that writes one are those it takes back.
            size_t last = members.size();
            for (size_t k = 0; k < members.size(); ++k)
                if (members[k].field == field && members[k].end <= correction.at)
                    last = k;
            if (last == members.size())
                continue;
            const size_t from = clause_of(clauses, members[last].start).start;
            for (size_t k = 0; k <= last; ++k)
                if (members[k].field == field && members[k].start >= from) {
                    taken_back[k] = true;
                    // A member named again to be taken back (德国和日本的销量，
                    // 日本不对，我是说英国) is taken back where it was first named.
                    for (size_t e = 0; e < k; ++e)
                        if (members[e].start < from && named_alike(text, members[e], members[k]))
                            taken_back[e] = true;
                }
        }
    }
    bool changed = false;
    for (size_t k = 0; k < members.size(); ++k) {
        if (!taken_back[k])
            continue;
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(members[k].start),
                  text.begin() + static_cast<std::ptrdiff_t>(members[k].end), U' ');
        changed = true;
    }
    return changed ? nb::object(text_of(text)) : nb::borrow(visible);
}

}  // namespace blueprint::filters

namespace blueprint {

using wording::W;

const std::vector<QuestionForms::Retraction>& QuestionForms::retractions(nb::handle text) {
    for (const auto& [known, found] : retractions_)
        if (known.is(text) || (PyUnicode_Check(text.ptr()) && vx::str_equal(known, text)))
            return found;
    std::vector<Retraction> found;
    // Most texts write no correction: their negated stretches are not read.
    if (PyUnicode_Check(text.ptr()) &&
        stream(text).holds(W::correction | W::correction_lead | W::correction_still)) {
        const wording::TokenStream& said = stream(text);
        const std::vector<filters::Clause> clauses = filters::clauses_of(said);
        std::u32string seen = said.points();
        for (const Range& range : negated_ranges(text))
            std::fill(seen.begin() + static_cast<std::ptrdiff_t>(std::min(range.from, seen.size())),
                      seen.begin() + static_cast<std::ptrdiff_t>(std::min(range.to, seen.size())), U' ');
        for (const filters::Correction& correction : filters::corrections_in(said, seen, clauses)) {
            // What is taken back: the words before the correction in its
            // clause, or, for a correction said on its own, the last clause
            // before it that says anything.
            size_t back_to = said.skip_blanks_back(correction.at);
            size_t k = static_cast<size_t>(&filters::clause_of(clauses, correction.at) - clauses.data());
            while (k > 0 && (back_to <= clauses[k].start || filters::empty_clause(seen, {clauses[k].start, back_to}))) {
                --k;
                back_to = said.skip_blanks_back(clauses[k].end);
            }
            const size_t back_from = clauses[k].start;
            const size_t put_to = correction.direct ? said.clause_end(correction.from) : correction.to;
            if (back_from < back_to)
                found.push_back({back_from, back_to, correction.from, std::max(correction.from, put_to)});
        }
    }
    return retractions_.emplace_back(nb::borrow(text), std::move(found)).second;
}

}  // namespace blueprint
