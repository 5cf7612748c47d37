// Residual terms of a question: the words left once request phrasing, stop
// words and what the rules already recognised are taken away, so that no word
// is scored twice; and the test which of them occur in one card text.
#include "scout.hpp"

#include <algorithm>
#include <vector>

namespace scout {
namespace {

bool is_ascii_text(nb::handle s) {
    if (!PyUnicode_Check(s.ptr()))
        vx::raise_wrong_kind("token", "str", s);
    return PyUnicode_IS_ASCII(s.ptr());
}

bool only_digits(nb::handle s) {
    Py_ssize_t n = vx::str_len(s);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = vx::char_at(s, i);
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Drops at most one table entry from the front (direction -1) or the back
// (+1); the tables list longer entries before the entries they contain.
nb::object strip_affix(nb::object token, nb::handle table, int direction) {
    for (nb::handle affix : vx::to_list(table)) {
        if (!vx::tail_match(token, affix, direction))
            continue;
        Py_ssize_t n = vx::str_len(token), k = vx::str_len(affix);
        return direction < 0 ? vx::slice(token, k, n) : vx::slice(token, 0, n - k);
    }
    return token;
}

// Normal forms of the matched terms, made once per question and only when a
// token needs them.
struct MatchedForms {
    explicit MatchedForms(nb::handle t) : terms(t) {}

    nb::handle terms;
    bool ready = false;
    nb::object all;              // set of every normal form
    std::vector<nb::str> cuts;   // non-ASCII forms, longest first

    void prepare() {
        if (ready)
            return;
        ready = true;
        all = vx::make_set();
        nb::object normalize = vx::global("_normalize");
        for (nb::handle term : vx::to_list(terms)) {
            nb::object form = normalize(term);
            if (PySet_Add(all.ptr(), form.ptr()) != 0)
                vx::rethrow();
        }
        for (nb::handle form : vx::to_list(all)) {
            if (vx::str_len(form) == 0 || is_ascii_text(form))
                continue;
            cuts.push_back(nb::borrow<nb::str>(form));
        }
        // Equal lengths in code-point order, so overlapping cuts do not
        // depend on the hash order of the set.
        std::vector<std::pair<Py_ssize_t, nb::str>> keyed;
        for (nb::str& f : cuts)
            keyed.emplace_back(vx::str_len(f), f);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return PyUnicode_Compare(a.second.ptr(), b.second.ptr()) < 0;
        });
        cuts.clear();
        for (auto& k : keyed)
            cuts.push_back(k.second);
    }
};

nb::list pieces_of(nb::object token, MatchedForms& forms) {
    if (is_ascii_text(token))
        return vx::make_list({token});
    forms.prepare();
    nb::str space = vx::lit(" ");
    nb::object text = token;
    for (const nb::str& form : forms.cuts) {
        PyObject* r = PyUnicode_Replace(text.ptr(), form.ptr(), space.ptr(), -1);
        if (!r)
            vx::rethrow();
        text = nb::steal(r);
    }
    return nb::borrow<nb::list>(text.attr("split")());
}

nb::object query_tokens(nb::object query, nb::object matched_terms) {
    vx::expect_str(query, "query");
    vx::expect_set(matched_terms, "matched_terms");
    nb::object normalized = vx::call("_normalize", query);
    nb::list tokens = vx::to_list(vx::global("TOKEN_RE").attr("findall")(normalized));
    nb::object prefixes = vx::global("QUERY_PREFIXES");
    nb::object suffixes = vx::global("QUERY_SUFFIXES");
    nb::object stop_tokens = vx::global("STOP_TOKENS");
    MatchedForms forms(matched_terms);
    nb::list result;
    nb::object taken = vx::make_set();
    for (nb::handle raw : tokens) {
        nb::object token = strip_affix(nb::borrow(raw), prefixes, -1);
        token = strip_affix(token, suffixes, +1);
        for (nb::handle piece : pieces_of(token, forms)) {
            if (vx::str_len(piece) < 2 || only_digits(piece))
                continue;
            if (vx::has_key(stop_tokens, piece) || vx::has_key(taken, piece))
                continue;
            if (is_ascii_text(piece)) {
                forms.prepare();
                if (vx::has_key(forms.all, piece))
                    continue;
            }
            result.append(piece);
            if (PySet_Add(taken.ptr(), piece.ptr()) != 0)
                vx::rethrow();
        }
    }
    return result;
}

nb::object matching_fragments(nb::object fragments, nb::object text) {
    vx::expect_list(fragments, "fragments");
    vx::expect_str(text, "text");
    nb::object normalized = vx::call("_normalize", text);
    nb::object term_matches = vx::global("_term_matches");
    nb::list found;
    for (nb::handle fragment : vx::to_list(fragments))
        if (vx::truth(term_matches(fragment, normalized)))
            found.append(fragment);
    return found;
}

}  // namespace

void define_query_tokens(nb::module_& m) {
    m.def("_query_tokens", &query_tokens, vx::arg("query"), vx::arg("matched_terms"));
    m.def("_matching_fragments", &matching_fragments, vx::arg("fragments"), vx::arg("text"));
}

}  // namespace scout
