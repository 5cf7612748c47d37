// term_lexicon: business terms -> canonical metric fields, sales intent.
#include "ops.hpp"

VX_MODULE(term_lexicon, m) {
    // Runs before every binding below; the op:: globals those bindings install are read from the
    // module's namespace at each call.
    vx::remember_globals();
    using namespace lexicon;

    // Bound as globals, so normalize reads whatever module the host later installs as unicodedata.
    vx::bind_module(op::re, "re");
    vx::bind_module(op::unicodedata, "unicodedata");
    // Only annotates `card_terms`; any iterable is accepted.
    vx::bind_name(op::Iterable, "collections.abc", "Iterable");

    // Tables are bound before the patterns, each built once at load and shared by every call.
    vx::bind_value(op::FIELD_QUERY_TERMS, field_query_terms());
    vx::bind_value(op::DERIVED_METRIC_COMPONENTS, derived_metric_components());
    vx::bind_value(op::BROAD_SALES_METRIC_FIELDS, broad_sales_metric_fields());

    // Building this pattern also compiles the private sales-person noun pattern.
    vx::bind_value(op::_BROAD_SALES_METRIC_RE, broad_sales_metric_pattern());
    // The same noun text is bound and embedded twice in the context pattern, after the prefix
    // words and before the suffix words.
    nb::str noun = sales_person_noun();
    vx::bind_value(op::_SALES_PERSON_NOUN, noun);
    vx::bind_value(op::_SALES_PERSON_CONTEXT_RE, sales_person_context_pattern(noun));

    vx::def(m, op::normalize, vx::arg("value"), nb::sig("def normalize(value: object) -> str"),
            "NFKC, full case folding and trimming; any non-str value gives ''.");
    vx::def(m, op::has_broad_sales_metric_intent, vx::arg("query"),
            nb::sig("def has_broad_sales_metric_intent(query: str) -> bool"),
            "Whether the question asks about sales in general rather than one metric.");
    vx::def(m, op::sales_person_dimension_requested, vx::arg("query"),
            nb::sig("def sales_person_dimension_requested(query: str) -> bool"),
            "Whether 销售 in the question points at the sales-person dimension.");
    vx::def(m, op::requested_canonical_fields, vx::arg("query"),
            nb::sig("def requested_canonical_fields(query: str) -> dict[str, str]"),
            "Canonical fields the question names, each with the term that caused it.");
    // card_terms may be any iterable; non-str and blank items drop out.
    vx::def(m, op::metric_term_is_covered, vx::arg("requested_term"), vx::arg("card_terms"),
            nb::sig("def metric_term_is_covered(requested_term: str, "
                    "card_terms: collections.abc.Iterable) -> bool"),
            "Whether a card's terms cover a metric word, directly or via its canonical field.");
}
