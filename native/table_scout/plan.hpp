// The context of one planning call.
#pragma once

#include "vexlor/common.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scout {

// What one planning call works out once and reuses while it runs: the host's
// normal forms of the texts it compares, each card's forms, and the business
// hints its question names. The call that needs a Plan owns it on its stack,
// so nothing of it outlives the call: plan_query makes one for the whole
// plan, and an operation called on its own from Python makes its own.
//
// It rests on what the host promises of `_normalize`: the same text always
// gives the same result. Only exact str texts and None are remembered, and
// everything is dropped as soon as `_normalize` is another object. A card's
// forms are read once per plan; the planner never changes a card.
class Plan {
  public:
    Plan() = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    // `_normalize(value)` as the host returns it.
    nb::object normalize(nb::handle value);
    // The same for a text the plan asks about only once (a card's field text
    // or profile text): not remembered, so it costs no hashing or storing.
    nb::object normalize_once(nb::handle value);
    // The same as text: None reads as the empty text, any other result that
    // is not a str is a TypeError, since every later step compares texts.
    nb::str normal_form(nb::handle value);

    // The card's alias, name, description and remarks in normal form (a
    // missing key as None), joined by single spaces.
    nb::str identity_text(nb::handle card);
    // The normal forms of the card's field terms under each key of
    // `FIELD_TERM_KEYS` (a missing or None list skipped), in order.
    using FieldTerms = std::shared_ptr<const std::vector<nb::object>>;
    FieldTerms field_terms(nb::handle card);
    // The card's field terms as written under each key of `FIELD_TERM_KEYS`,
    // joined by single spaces; a missing key is a KeyError.
    nb::str field_text(nb::handle card);

    // The non-empty normal forms of a domain record's `terms`, then its
    // `description_patterns`, as evidence to look for inside field terms:
    // made once per record and plan (the planner never changes the rules).
    class Evidence {
      public:
        void add(nb::str form);
        // Whether one of the forms lies inside `term` (a str).
        bool inside(PyObject* term) const;

      private:
        vx::Wordings forms_;
        std::vector<nb::str> with_line_feed_;  // rare: left to str's own search
    };
    std::shared_ptr<const Evidence> domain_evidence(nb::handle record);

    // The business hints last named for `query` under the hint table
    // `table`, or null when they are not known.
    nb::object named_hints(nb::handle query, nb::handle table);
    void remember_hints(nb::handle query, nb::handle table, nb::handle named);

    // Where the runs of identifier characters of a question start, keyed by
    // their case-folded text (see the explicit tier).
    struct IdentifierRuns {
        // Looked up by string_view, so a lookup builds no string.
        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
        };
        std::unordered_map<std::string, std::vector<Py_ssize_t>, Hash, std::equal_to<>> starts;
    };
    // The runs of `query`, made by `make` once per question.
    const IdentifierRuns& identifier_runs(nb::handle query, void (*make)(nb::handle query, IdentifierRuns& runs));

  private:
    struct CardForms {
        nb::object card;  // keeps the key's address in use
        nb::object identity;
        FieldTerms terms;
        nb::object terms_keys;  // the FIELD_TERM_KEYS they were read under
        nb::object text, text_keys;
    };
    // The remembered normal form of an exact str, borrowed from the memo,
    // when it is a str made by the current `_normalize`; null otherwise.
    PyObject* known_text_form(PyObject* value);
    // Drops every form when `_normalize` is no longer the one they were made with.
    void follow(nb::handle normalize);
    CardForms& forms_of(nb::handle card);

    // The normal forms of exact strs (and of None) by value: an open
    // addressing table whose keys are compared by identity, then by hash,
    // length, kind and code units, as str equality goes.
    class TextMemo {
      public:
        PyObject* find(PyObject* text) const;  // borrowed, or null
        void put(PyObject* text, PyObject* form);
        void clear();

      private:
        struct Slot {
            Py_hash_t hash = 0;
            nb::object key, form;
            uint64_t shape = 0;      // the key's size in bytes and its kind
            unsigned char head[20];  // the key's first bytes
            bool holds(PyObject* text, Py_hash_t text_hash, uint64_t shape) const;
        };
        size_t probe(PyObject* text, Py_hash_t hash) const;
        void grow();
        std::vector<Slot> slots_;
        size_t used_ = 0;
        nb::object none_form_;
    };

    nb::object normalize_;
    TextMemo texts_;
    std::unordered_map<PyObject*, CardForms> cards_;
    struct DomainForms {
        nb::object record;  // keeps the key's address in use
        std::shared_ptr<const Evidence> evidence;
    };
    std::unordered_map<PyObject*, DomainForms> domains_;
    nb::object hint_query_, hint_table_, hint_named_;
    nb::object runs_query_;
    IdentifierRuns runs_;
};

}  // namespace scout
