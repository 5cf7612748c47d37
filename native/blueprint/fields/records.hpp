// Reading field records and the host services field selection relies on.
#pragma once

#include "vexlor/common.hpp"

#include "../core/question_forms.hpp"

namespace blueprint::fields {

inline constinit vx::Key k_field_name{"field_name"};
inline constinit vx::Key k_verbose_name{"verbose_name"};
inline constinit vx::Key k_selection_source{"selection_source"};
inline constinit vx::Key k_explicit{"explicit"};
inline constinit vx::Key k_semantic_alias{"semantic_alias"};
inline constinit vx::Key k_dimensions{"dimensions"};
inline constinit vx::Key k_metrics{"metrics"};
inline constinit vx::Key k_span{"span"};

// A field record is a dict of any dict type. One of a dict subclass (an
// OrderedDict the host built) is read once as dict(record), so every
// operation that takes a record sees a plain dict; anything that is no dict
// gives None and is skipped where the lists are filtered.
nb::object as_record(nb::handle v);

inline bool is_empty_text(nb::handle text) { return vx::str_len(text) == 0; }

// The record's label: the normal form of its verbose_name.
nb::object label_of(nb::handle record);
// The record's field name as text (see vx::entry_text).
nb::str field_name_of(nb::handle record);
// selection_source == "explicit".
bool is_explicit(nb::handle record);

// guidance["field_guidance"][field_type], where a missing or false level
// reads as empty; a present non-mapping level fails on lookup.
nb::object guidance_list(nb::handle guidance, nb::handle field_type);

// Host services, reached through the bindings at call time.
nb::object term_lexicon();  // dataset_guidance.term_lexicon
bool has_broad_sales_metric_intent(nb::handle normalized_query);
bool sales_person_dimension_requested(nb::handle normalized_query);

// Whether every occurrence of the label in the normalized question lies in a
// department it writes: a label word inside a name is no label (销售一部
// names no sales person, 第一部门 asks for no department grouping). The
// question is read, once in the call, only where a 部 stands near the label.
bool label_inside_departments(QuestionForms& forms, nb::handle normalized, nb::handle label);

// The group terms of one character the question writes (各国, 各店), each
// with where it stands: such a term stands for the one dimension label it
// begins, where it begins exactly one (国 → 国家), and for none where it
// begins none (各位, 各种).
std::vector<std::pair<size_t, char32_t>> one_character_group_terms(QuestionForms& forms, nb::handle normalized);
// How many distinct labels (of two characters or more) begin with `c`.
size_t labels_beginning(const std::vector<std::u32string>& labels, char32_t c);

// Where the question groups by dimension labels: 按 and the whole labels
// after it, joined by 和, 、, 及 and the like (按平台和国家看二部), each read
// longest first among every label of the dataset, so that 按销售额 reads the
// metric 销售额 and never the dimension 销售. A label written there names its
// dimension whatever follows it.
class GroupedBy {
  public:
    GroupedBy(QuestionForms& forms, nb::handle normalized, nb::handle guidance);
    // Whether the label is written somewhere in such a grouping.
    bool names(nb::handle label) const;

  private:
    std::vector<std::u32string> grouped_;
};

}  // namespace blueprint::fields
