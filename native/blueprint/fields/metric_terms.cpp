// The metric words a question names, the dimensions that are only a piece of
// such a word, and the fields the question named by a stable alias.
#include "../ops.hpp"
#include "records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace blueprint {
using namespace fields;

namespace {
constinit vx::Key k_metric_terms{"metric_terms"};
constinit vx::Key k_field_query_terms{"FIELD_QUERY_TERMS"};
constinit vx::Key k_values{"values"};
constinit vx::Key k_broad_sales_word{"销售情况"};
constinit vx::Key k_requested{"requested"};
constinit vx::Key k_field_zh{"field_zh"};

nb::object field_query_terms() {
    return nb::getattr(term_lexicon(), k_field_query_terms);
}

// Whether the question writes a word of the lexicon for the sales people
// (销售员, 销售人员, 业务员).
bool sales_person_word_written(nb::handle normalized) {
    const std::u32string text = vx::code_points(normalized);
    for (size_t i = 0; i < text.size(); ++i)
        if (wording::word_at(text, i, wording::W::sales_person) > 0)
            return true;
    return false;
}

// Appends `word` once, keeping the words in the order they were found.
void add_once(nb::list& terms, nb::set& seen, nb::handle word) {
    if (vx::contains(seen, word))
        return;
    seen.add(word);
    terms.append(word);
}
}  // namespace

// Metric terms of the packaged rules (as written there), then the stable
// aliases in table order, then the broad sales word. The rules are always the
// packaged ones, whatever rules the planning call was given.
nb::object requested_metric_terms(nb::handle query) {
    vx::expect_str(query, "query");
    nb::object normalized = op::_normalize(query);
    nb::object rules = op::_load_rules_resource();
    nb::list terms;
    nb::set seen;
    // A null resource is a valid one that names no metric terms.
    nb::object entries = rules.is_none() ? nb::object(nb::tuple()) : vx::get(rules, k_metric_terms, nb::list());
    for (nb::handle entry : entries) {
        nb::object text = op::_normalize(entry);
        if (!is_empty_text(text) && vx::contains(normalized, text))
            add_once(terms, seen, vx::text_or_empty(entry));
    }
    for (nb::handle aliases : vx::call_method(field_query_terms(), k_values))
        for (nb::handle alias : aliases)
            if (vx::contains(normalized, op::_normalize(alias)))
                add_once(terms, seen, alias);
    if (has_broad_sales_metric_intent(normalized))
        terms.append(k_broad_sales_word.get());
    return terms;
}

// 销售 inside 销售额 is not the sales-person dimension, whether or not the
// metric itself was selected: a label swallowed by a named metric word goes,
// unless it also occurs on its own or, for the sales people, the question
// names them by another word (按业务员看销售额).
nb::object drop_dimensions_swallowed_by_metric_terms(nb::handle dimensions, nb::handle metric_terms,
                                                     nb::handle normalized_query) {
    vx::expect_list(dimensions, "dimensions");
    vx::expect_str(normalized_query, "normalized_query");
    std::vector<nb::object> words;
    bool words_read = false;
    std::optional<bool> sales_people;
    nb::list kept;
    for (nb::handle record : dimensions) {
        nb::object label = label_of(record);
        if (is_explicit(record) || is_empty_text(label)) {
            kept.append(record);
            continue;
        }
        if (!words_read) {
            for (nb::handle w : metric_terms)
                words.push_back(op::_normalize(w));
            words_read = true;
        }
        bool swallowed = false;
        for (const nb::object& word : words) {
            swallowed = !vx::str_equal(label, word) && vx::contains(word, label) &&
                        op::_is_swallowed(label, word, normalized_query);
            if (swallowed)
                break;
        }
        if (swallowed && !as_record(record).is_none() && op::_is_sales_person_dimension(as_record(record))) {
            if (!sales_people)
                sales_people = sales_person_word_written(normalized_query);
            swallowed = !*sales_people;
        }
        if (!swallowed)
            kept.append(record);
    }
    return kept;
}

// A field whose own label the question lacks but whose stable alias it
// names: the longest alias named wins, the first on equal length.
nb::object field_alias_mappings(nb::handle fields, nb::handle normalized_query) {
    vx::expect_str(normalized_query, "normalized_query");
    nb::object table;
    nb::list mappings;
    for (nb::handle record : fields) {
        nb::object name = field_name_of(record);
        nb::object label = label_of(record);
        if (is_empty_text(name) || is_empty_text(label) || vx::contains(normalized_query, label))
            continue;
        if (!table)
            table = field_query_terms();
        nb::object requested;
        Py_ssize_t longest = -1;
        for (nb::handle alias : vx::get(table, name, nb::tuple())) {
            if (!vx::contains(normalized_query, op::_normalize(alias)))
                continue;
            const Py_ssize_t length = vx::length(alias);
            if (length > longest) {
                longest = length;
                requested = nb::borrow(alias);
            }
        }
        if (!requested)
            continue;
        mappings.append(vx::make_dict({{k_requested, requested},
                                       {k_field_zh, vx::entry_text(record, k_verbose_name)},
                                       {k_field_name, name}}));
    }
    return mappings;
}

}  // namespace blueprint
