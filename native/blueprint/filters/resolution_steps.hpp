// Steps of one resolution run that no caller outside the run reaches: the
// question with its exclusions blanked, the values the exclusions name and
// the clarification of an exclusion, where values are written (whole, on
// their own, outside the texts the run has claimed; departments with their
// numeral forms), and the writes and disclosures that tell a narrower or
// looser match from complete equality.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keys.hpp"
#include "text_index.hpp"

namespace blueprint::filters {

// The question as every recogniser reads it, each negated stretch replaced
// by blanks of the same length, and the stretches themselves, each read on
// its own as the platform scope reads it.
struct Exclusions {
    nb::object visible;
    std::vector<nb::object> stretches;
};
Exclusions read_exclusions(QuestionForms& forms, nb::handle query);

// The question as every recogniser reads it (`visible`) without the members
// the user takes back: a correction (一部，哦不，三部; 算了还是看二部; 换成一部;
// 我是说二部) puts the members written after it instead of the members of
// their field written before it, in the last clause before it that writes
// one. Those are blanked as the exclusions are, yet are no exclusion. The
// members of the fields found by their values are read from the authorized
// values, enumerated into the run's cache as the run enumerates them, and
// only where the question writes a correction.
nb::object without_corrected_members(QuestionForms& forms, nb::handle query, nb::handle visible,
                                     nb::handle contract, nb::handle enum_fn, bool auto_enum, nb::handle adapter,
                                     nb::handle enum_cache);

// After both passes of a planned run: the fields (ASIN, then the enum
// component fields in order) that are not written and whose values a negated
// stretch names are sent to clarification, all of them in one message,
// because a filter can only pin values, never leave one out. Returns the
// contract.
nb::object clarify_first_exclusion(QuestionForms& forms, nb::handle contract,
                                   const std::vector<nb::object>& stretches, nb::handle adapter,
                                   nb::handle enum_cache, nb::handle consumed);

// Sends a field whose values the question only excludes to clarification:
// the user is asked to name the values to query instead.
nb::object clarify_exclusion(nb::handle contract, nb::handle execution, nb::handle label, nb::handle value,
                             nb::handle candidates);

// Whether a filter on the field is already written.
bool field_written(nb::handle execution, nb::handle field_name);

// Where the texts the run has claimed (and `also`, texts a caller treats as
// claimed) are written whole in `text`, a normal form of the question: a
// claimed text hides a value only where it is written.
class Claims {
  public:
    Claims(const std::u32string& text, nb::handle consumed, const Normalizer& normalize,
           const std::vector<std::u32string>& also = {});
    // ends()[p]: the farthest end of a claimed occurrence starting at p.
    const std::vector<size_t>& ends() const { return ends_; }
    // Claims every occurrence of `form` in `text` as well.
    void add(const std::u32string& text, const std::u32string& form);
    // Whether a claimed occurrence holds text[at, at + length).
    bool covers(size_t at, size_t length) const {
        return length > 0 && at < reach_.size() && reach_[at] >= at + length;
    }

  private:
    std::vector<size_t> ends_;
    std::vector<size_t> reach_;
};

// Where a suffix that continues a code written right before text[at] ends:
// FBA or FBM, digits that number a store (2号店), or digits that no time or
// quantity unit follows, right after it or after one blank (栖禾-美国FBA,
// 澜岸-德国 FBM, 澜岸-德国2号店); `at` when none does.
size_t code_suffix_end(const std::u32string& text, size_t at);

// A code written with a suffix (a normal form: 澜岸-德国fbm, 澜岸-德国 fbm)
// read against a field's values: the longest value with "-" it continues,
// and the held value that differs from it by the dash alone, each null when
// none is.
struct SuffixedCode {
    nb::object held;
    nb::object shorter;
};
SuffixedCode read_suffixed_code(const std::u32string& code, nb::handle values, const Normalizer& normalize);

// Where the segments written after text[end) end: "-" and a run of letters
// and digits, or of up to four CJK characters, as often as they follow
// (栖禾-法国 after 栖禾); `end` when none is.
size_t segments_after(const std::u32string& text, size_t end);

// The text of a normal form held as code points.
nb::str text_of(const std::u32string& form);

// written[at, end) of `written`, a normal form of `text`, as the question
// writes it where the normal form keeps its length (widths and letter case
// as written), else as the normal form has it.
nb::str as_written(QuestionForms& forms, nb::handle text, const std::u32string& written, size_t at, size_t end);

// A field's values by their normal forms, read on first need: a code written
// with a glued suffix (澜岸-德国FBM) is the held value it is joined with by
// "-" (澜岸-德国-FBM), if any.
class HeldForms {
  public:
    HeldForms(nb::handle values, const Normalizer& normalize);
    // The first value of that normal form, or null.
    nb::object find(const std::u32string& form);
    // The values that `chosen` holds, in the field's order, once each.
    nb::list in_order(nb::handle chosen) const;

  private:
    nb::handle values_;
    const Normalizer& normalize_;
    std::optional<std::unordered_map<std::u32string, nb::object>> forms_;
};

// For each of the values named (for one field or several), whether `text`
// writes it outside every occurrence of a longer one of them, or does not
// write it as such at all: 美国 inside 栖禾-美国, 澜岸 inside 澜岸-德国, when
// both are named, is not named on its own. Only a value found bare (`bare`:
// by a lookup, not read with its label or as a department) can be inside
// another: a value read with its label may run on over others.
std::vector<bool> written_apart(QuestionForms& forms, nb::handle text, const std::vector<nb::object>& values,
                                const std::vector<bool>& bare);

// Whether `text` writes `form` whole somewhere outside the claimed texts.
bool written_outside(const std::u32string& text, const std::u32string& form, const Claims& claims);

// For each form, whether `text` writes it whole at least once outside every
// occurrence of a longer one of the forms and of the occurrences `ends`
// marks (ends[p]: the farthest end of one starting at p).
std::vector<bool> written_on_their_own(const std::u32string& text, const std::vector<std::u32string>& forms,
                                       std::vector<size_t> ends);

// What the reverse lookup of the authorized values finds in `text`, read
// where it is written: the values written whole on their own, outside the
// claimed texts ("exact"), or else those whose head is written outside them
// ("base"). `whole` holds the first kind only. Beside values written whole,
// it tells the values written with one more segment and the heads written
// as members of their own.
struct LookupHits {
    nb::list matched;
    nb::list whole;
    bool exact = false;       // the hits are values written whole
    bool by_head = false;     // the hits are values found by their head
    bool other_tail = false;  // a head is written with "-" and a tail no value has
    // Values written only with one more segment (澜岸-德国-FBA is not
    // 澜岸-德国): what the question writes, and the values it holds.
    nb::list extended;
    nb::list extended_values;
    // Of those, what is written where the value is a segment inside a code
    // (鲸选-日本-FBA, written for 日本): a code names the channel it is.
    nb::list extended_codes;
    // Values written with a glued suffix that joined by "-" is a held value
    // (澜岸-德国FBM is 澜岸-德国-FBM, which `whole` holds instead): the values
    // and the normal forms of what is written, claimed once pinned.
    nb::list continued_values;
    nb::list continued;
    // Values whose head the question writes as a member of its own beside
    // the values written whole (鲸选 in 鲸选和澜岸-美国), and the first such
    // head as written.
    nb::list beside;
    nb::object beside_head;
};
//
// With `names_continue`, a value that ends in a CJK character and is written
// only where more CJK characters continue it that start no word the lexicon
// reads, no clause and no other value of the field (张伟伟, 张伟明的) is not
// written as itself: it counts as written with one more segment, as written.
LookupHits unclaimed_hits(QuestionForms& forms, nb::handle text, nb::handle values, nb::handle normalize_fn,
                          const Normalizer& normalize, nb::handle consumed,
                          const std::vector<std::u32string>& also_claimed = {}, bool names_continue = false);

// The candidates (a list, with their normal forms) that `written`, a normal
// form of a text, names as the lookup reads it: those written whole on their
// own outside the claimed texts, not only with one more segment (a code with
// a glued suffix names the value of `held` it is joined with by "-", if
// any); when none of them is written whole at all, those whose head, two
// characters or more and no generic term, is written outside the claimed
// texts and not followed by "-" and another tail. `longer` receives where a
// candidate is written with one more segment that no held value is.
nb::list named_in(const std::u32string& written, nb::handle candidates, const std::vector<std::u32string>& forms,
                  const Claims& claims, HeldForms* held = nullptr,
                  std::vector<std::pair<size_t, size_t>>* longer = nullptr);

// The departments `text` names, as its reading finds them: the numbered
// departments (with `inner_numbers`, also the number a longer name ends in:
// 一部 of 华东一部) that neither a claimed text nor a longer authorized value
// written whole holds, and the authorized values written whole on their own;
// in enumeration order. `first_read` is the normal form of the department the
// question requests (its first numbered department, else its first name), and
// `containing` the authorized value written whole that holds it, else the longer
// name written with its number where no other field holds the head (华东一部,
// asked about): the department requested there (运营一部, not 一部; 请购部, not 购部).
struct DepartmentReading {
    nb::list whole;
    nb::object first_read;
    nb::object containing;
};
// The authorized departments in the two forms a reading compares, made once
// per field however many texts are read.
struct DepartmentValues {
    DepartmentValues(QuestionForms& forms, nb::handle values, const Normalizer& normalize);
    nb::list values;
    std::vector<nb::str> component;      // component normal forms
    std::vector<nb::object> department;  // department normal forms
};
// Whether the department the reading finds at `span` is the first word of a
// work in parts (三部曲): it names no department.
bool names_work_in_parts(const wording::TokenStream& text, const DepartmentSpan& span);

DepartmentReading read_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                                   const Normalizer& normalize, nb::handle consumed, bool inner_numbers = true);

// The departments `text` names that the account does not hold, as written
// and in question order: those whose whole name no authorized department has
// and that end in no held number (华东一部 names 一部), and that no other step
// has claimed.
nb::list unheld_departments(QuestionForms& forms, nb::handle text, const DepartmentValues& departments,
                            const Normalizer& normalize, nb::handle consumed);

// One field as the negated stretches are read for it.
struct ExcludedReading {
    nb::handle spec, values, normalize_fn, consumed, enum_cache;
    const Normalizer& normalize;
    const DepartmentValues* departments;  // the field's departments, for the department
};

// Those of the candidates (authorized values of the field) that a negated
// stretch of the run names, each stretch read on its own: by the field's
// own reading there (its extractor or label form, for the department its
// numbered departments and values written whole), and as values written
// whole, or by their head, where no longer authorized value that the run has
// enumerated holds them (不要栖禾-美国 names no country 美国). A value the
// question excludes is never pinned, wherever else it is written. A value
// written only with one more segment is not named: `longer` receives, as the
// stretches write them, those of the candidates that no held value is
// (不含澜岸-德国-FBM names 澜岸-德国-FBM, not 澜岸-德国).
nb::set excluded_values(QuestionForms& forms, const ExcludedReading& field, nb::handle candidates,
                        nb::list* longer = nullptr);

// The head the question writes for a value found by it: its text before
// the first "-".
nb::str head_of(nb::handle value);

// Writes one value found by the head the question writes, recorded and
// disclosed as such, not as complete equality.
void write_head_match_filter(nb::handle contract, nb::handle execution, nb::handle field_name,
                             nb::handle label_zh, nb::handle requested, nb::handle resolved, nb::handle head);

// A value the question names beside the pinned ones that the account does
// not hold: the answer must not present the result as the whole request.
void disclose_unheld_value(nb::handle contract, nb::handle label_zh, nb::handle value, nb::handle pinned);

// A code written right after a label word of a component field, after
// blanks and a copula at most (公司SKU ABC12345, 渠道SKU为QH-001), with a
// digit and a letter or an inner mark; or a Latin name written right after
// a label word, or right before one that ends a name there (品牌 Nova的,
// NovaHome品牌); as written, with the field it labels, in question order. A
// label word that is a verb too (销售) labels nothing without a copula and
// no Latin name, a label word after a word that groups (各, 按) labels
// nothing, and a shorter label word inside a longer one (渠道 of 渠道SKU)
// labels nothing.
struct LabelledCode {
    nb::object field_name;
    nb::str code;
};
// With `field_name`, only what the label words of that field name.
std::vector<LabelledCode> codes_after_labels(QuestionForms& forms, nb::handle text,
                                             nb::handle field_name = nb::handle());

// A label of the account's fields that no component field has (关键词,
// 广告活动), or the word that ends the labels of several component fields
// (SKU of 公司SKU and 渠道SKU), folded as the lexicon reads it: `shown` as
// the question may be told it, `fields` the labels it may stand for.
struct AccountLabel {
    std::u32string form;
    nb::str shown, fields;
};
// The codes and Latin names (dog bed, SummerSale) written right after such
// a label, a copula between them or not, and those a joiner adds (SKU HX-01
// 和 HX-02); a label inside a longer label word of a component field (SKU of
// 公司SKU) labels nothing.
struct LabelledValue {
    const AccountLabel* label;
    nb::str value;
};
// Whether the text writes a code or a Latin name after some other
// character: a value a label may stand before.
bool writes_code_or_latin_name(nb::handle text);
std::vector<LabelledValue> values_after_account_labels(QuestionForms& forms, nb::handle text,
                                                       const std::vector<AccountLabel>& labels);

// What a step after both passes of a run works with: the run's question as
// every recogniser reads it, its enumerations and what it has claimed.
struct Run {
    nb::handle contract, query, enum_fn, adapter, enum_cache, consumed;
    bool auto_enum;
};

// Asks about a value named for a field (its entry of _ENUM_COMPONENT_SPECS)
// the chosen dataset cannot filter on, and about what the question names for
// every other such field, in one clarification.
nb::object ask_field_not_in_dataset(QuestionForms& forms, const Run& run, nb::handle spec, nb::handle value);

// Asks about a value a negated stretch names for a field the chosen dataset
// cannot filter on (除了一部 over a dataset with no department), as about a
// value named for it: left out, the plan would answer over what the user
// excluded. Returns the contract unchanged where no stretch names one.
nb::object ask_exclusion_outside_dataset(QuestionForms& forms, const Run& run);

// The last step of a planned run: a value the account holds, written whole
// outside every negated stretch and not inside a longer held value, that no
// step pinned, excluded or named, is asked about; one the question writes as
// a count, or as the threshold of a comparison over its own field, is named
// in a disclosure instead. A code written right after a label word that no
// step pinned is asked about too. Returns the contract.
nb::object ask_unplaced_values(QuestionForms& forms, const Run& run);

// Appends a text to the answer's required disclosures once.
void add_required_disclosure(nb::handle contract, nb::handle text);

// The heads of a field's values (its entry of _ENUM_COMPONENT_SPECS and its
// values) that `text` writes as names of another field, with that field's
// label word (栖禾品牌, 品牌栖禾): each with that field's entry, as written.
std::vector<std::pair<nb::object, nb::list>> heads_labelled_as_other_fields(QuestionForms& forms, nb::handle spec,
                                                                           nb::handle text, nb::handle values,
                                                                           nb::handle consumed);

// Removes the entries of the list under `key` that `drop` picks.
template <typename Drop>
void drop_entries(nb::handle owner, const vx::Key& key, Drop&& drop) {
    nb::object list = vx::get(owner, key);
    if (!PyList_Check(list.ptr()))
        return;
    nb::list kept;
    for (nb::handle entry : vx::to_list(list))
        if (!drop(entry))
            kept.append(entry);
    owner[key.get()] = kept;
}

// Appends the candidates of one more field to a clarification.
void append_candidates(nb::handle contract, nb::handle label_zh, nb::handle candidates);

}  // namespace blueprint::filters
