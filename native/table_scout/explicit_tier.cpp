// Explicit identifier tier: a question that names a dataset by its alias or
// its English name selects it by identity.
#include "scout.hpp"
#include "naming.hpp"

namespace scout {
namespace {

// The boundary class the fast search below is built for.
constexpr const char* kDefaultBoundary = "[a-z0-9_]";

// Characters outside ASCII that the case-insensitive `re` engine equates with
// an ASCII letter: dotted and dotless I, long s and the Kelvin sign.
constexpr Py_UCS4 kCapitalIDot = 0x130, kDotlessI = 0x131, kLongS = 0x17F, kKelvin = 0x212A;

Py_UCS4 ascii_lower(Py_UCS4 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool ascii_letter(Py_UCS4 c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }

// Whether `c` matches "[a-z0-9_]" under case-insensitive matching.
bool boundary_char(Py_UCS4 c) {
    if (c < 128)
        return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_';
    return c == kCapitalIDot || c == kDotlessI || c == kLongS || c == kKelvin;
}

// Whether text character `c` matches the ASCII pattern character `p` under
// case-insensitive matching; characters without case match only themselves.
bool same_letter(Py_UCS4 c, Py_UCS4 p) {
    if (!ascii_letter(p))
        return c == p;
    Py_UCS4 lp = ascii_lower(p);
    if (c < 128)
        return ascii_lower(c) == lp;
    return (lp == 'i' && (c == kCapitalIDot || c == kDotlessI)) || (lp == 's' && c == kLongS) ||
           (lp == 'k' && c == kKelvin);
}

// The same answer as the compiled boundary pattern for an ASCII identifier and
// the default boundary class, without compiling a pattern per identifier (an
// account may hold hundreds of datasets, each tested twice per question).
bool ascii_identifier_found(nb::handle query, std::string_view ident) {
    PyObject* q = query.ptr();
    const int kind = PyUnicode_KIND(q);
    const void* data = PyUnicode_DATA(q);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(q);
    const Py_ssize_t m = (Py_ssize_t)ident.size();
    const Py_UCS4 first = (unsigned char)ident[0];
    for (Py_ssize_t i = 0; i + m <= len; ++i) {
        if (!same_letter(PyUnicode_READ(kind, data, i), first))
            continue;
        if (i > 0 && boundary_char(PyUnicode_READ(kind, data, i - 1)))
            continue;
        Py_ssize_t j = 1;
        while (j < m && same_letter(PyUnicode_READ(kind, data, i + j), (unsigned char)ident[j]))
            ++j;
        if (j < m)
            continue;
        if (i + m == len || !boundary_char(PyUnicode_READ(kind, data, i + m)))
            return true;
    }
    return false;
}

nb::object identifier_in_query(nb::object query, nb::object identifier) {
    vx::expect_str(query, "query");
    vx::expect_str(identifier, "identifier");
    nb::str ident = normal_form(identifier);
    if (vx::str_len(ident) == 0)
        return vx::py_bool(false);
    nb::object boundary = vx::global("IDENTIFIER_BOUNDARY");
    if (PyUnicode_IS_ASCII(ident.ptr()) && vx::is_str(boundary) &&
        PyUnicode_CompareWithASCIIString(boundary.ptr(), kDefaultBoundary) == 0)
        return vx::py_bool(ascii_identifier_found(query, vx::utf8(ident)));
    nb::object re = vx::import_module("re");
    nb::object pattern = nb::str("(?<!") + boundary + nb::str(")") + re.attr("escape")(ident) +
                         nb::str("(?!") + boundary + nb::str(")");
    nb::object found = re.attr("compile")(pattern, re.attr("IGNORECASE")).attr("search")(query);
    return vx::py_bool(!found.is_none());
}

nb::object explicit_candidates(nb::object query, nb::object profiles) {
    vx::expect_str(query, "query");
    vx::expect_list(profiles, "profiles");
    nb::list candidates;
    for (nb::handle profile : profiles) {
        nb::object card = vx::item(profile, "card");
        bool alias_hit = vx::truth(vx::call("_identifier_in_query", query, vx::item(card, "dataset_alias")));
        bool name_hit = vx::truth(vx::call("_identifier_in_query", query, vx::item(card, "dataset_name")));
        if (!alias_hit && !name_hit)
            continue;
        nb::object score = vx::global(alias_hit ? "EXPLICIT_ALIAS_SCORE" : "EXPLICIT_NAME_SCORE");
        candidates.append(vx::make_dict({
            {"dataset_alias", vx::item(card, "dataset_alias")},
            {"dataset_name", vx::item(card, "dataset_name")},
            {"dataset_category", vx::item(card, "dataset_category")},
            {"score", score},
            {"reasons", vx::str_list({alias_hit ? "explicit_alias" : "explicit_name"})},
        }));
    }
    sort_candidates(candidates, true);
    return candidates;
}

nb::object permission_enum_requested(nb::object query) {
    vx::expect_str(query, "query");
    nb::object terms = vx::global("PERMISSION_ENUM_TERMS");
    for (nb::handle term : terms)
        if (vx::truth(vx::call("_term_matches", term, query)))
            return vx::py_bool(true);
    return vx::py_bool(false);
}

}  // namespace

void define_explicit_tier(nb::module_& m) {
    m.def("_identifier_in_query", &identifier_in_query, vx::arg("query"), vx::arg("identifier"));
    m.def("_explicit_candidates", &explicit_candidates, vx::arg("query"), vx::arg("profiles"));
    m.def("_permission_enum_requested", &permission_enum_requested, vx::arg("query"));
}

}  // namespace scout
