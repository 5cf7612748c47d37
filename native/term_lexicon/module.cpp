// term_lexicon: business terms -> canonical metric fields, sales intent.
#include "lexicon.hpp"

NB_MODULE(term_lexicon, m) {
    vx::init_module(m);

    // Load order: host bindings, tables, patterns, then the operations.
    lexicon::bind_host();
    lexicon::build_tables();
    lexicon::compile_patterns();

    m.def("normalize", [](nb::object value) { return lexicon::normalize(value); },
          vx::arg("value"), nb::sig("def normalize(value: object) -> str"),
          "NFKC, full case folding and trimming; any non-str value gives ''.");
    m.def("has_broad_sales_metric_intent",
          [](nb::object query) { return lexicon::has_broad_sales_metric_intent(query); },
          vx::arg("query"), nb::sig("def has_broad_sales_metric_intent(query: str) -> bool"),
          "Whether the question asks about sales in general rather than one metric.");
    m.def("sales_person_dimension_requested",
          [](nb::object query) { return lexicon::sales_person_dimension_requested(query); },
          vx::arg("query"), nb::sig("def sales_person_dimension_requested(query: str) -> bool"),
          "Whether 销售 in the question points at the sales-person dimension.");
    m.def("requested_canonical_fields",
          [](nb::object query) { return lexicon::requested_canonical_fields(query); },
          vx::arg("query"),
          nb::sig("def requested_canonical_fields(query: str) -> dict[str, str]"),
          "Canonical fields the question names, each with the term that caused it.");
    m.def("metric_term_is_covered",
          [](nb::object requested_term, nb::object card_terms) {
              return lexicon::metric_term_is_covered(requested_term, card_terms);
          },
          vx::arg("requested_term"), vx::arg("card_terms"),
          nb::sig("def metric_term_is_covered(requested_term: str, "
                  "card_terms: collections.abc.Iterable) -> bool"),
          "Whether a card's terms cover a metric word, directly or via its canonical field.");
}
