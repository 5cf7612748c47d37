// Explicit identifier tier: a question that names a dataset by its alias or
// its English name selects it by identity.
#include "ops.hpp"

namespace scout {
namespace {

// The boundary class the fast search below is built for.
constexpr const char* kDefaultBoundary = "[a-z0-9_]";

bool ascii_letter(Py_UCS4 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `c` matches "[a-z0-9_]" under case-insensitive matching: the four
// letters beyond ASCII that the engine equates with i, s or k do too.
bool boundary_char(Py_UCS4 c) {
    const Py_UCS4 f = vx::ignorecase_ascii(c);
    return (f >= 'a' && f <= 'z') || (f >= '0' && f <= '9') || f == '_';
}

// Whether text character `c` matches the ASCII pattern character `p` under
// case-insensitive matching; characters without case match only themselves.
bool same_letter(Py_UCS4 c, Py_UCS4 p) {
    if (!ascii_letter(p))
        return c == p;
    return vx::ignorecase_ascii(c) == vx::ignorecase_ascii(p);
}

// The case-folded form of a character that matches the boundary class.
char folded(Py_UCS4 c) {
    return (char)vx::ignorecase_ascii(c);
}

// Whether the ASCII identifier stands at `at` in the question, with no
// boundary character after it.
bool stands_at(nb::handle query, Py_ssize_t at, std::string_view ident) {
    PyObject* q = query.ptr();
    const int kind = PyUnicode_KIND(q);
    const void* data = PyUnicode_DATA(q);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(q);
    const Py_ssize_t m = (Py_ssize_t)ident.size();
    if (at + m > len)
        return false;
    for (Py_ssize_t j = 0; j < m; ++j)
        if (!same_letter(PyUnicode_READ(kind, data, at + j), (unsigned char)ident[j]))
            return false;
    return at + m == len || !boundary_char(PyUnicode_READ(kind, data, at + m));
}

// Every maximal run of boundary characters of the question, by its folded text.
void index_runs(nb::handle query, Plan::IdentifierRuns& runs) {
    PyObject* q = query.ptr();
    const int kind = PyUnicode_KIND(q);
    const void* data = PyUnicode_DATA(q);
    const Py_ssize_t len = PyUnicode_GET_LENGTH(q);
    std::string run;
    for (Py_ssize_t i = 0; i <= len; ++i) {
        const bool inside = i < len && boundary_char(PyUnicode_READ(kind, data, i));
        if (inside) {
            run += folded(PyUnicode_READ(kind, data, i));
            continue;
        }
        if (!run.empty())
            runs.starts[run].push_back(i - (Py_ssize_t)run.size());
        run.clear();
    }
}

// The same answer as the compiled boundary pattern for an ASCII identifier and
// the default boundary class, without compiling a pattern per identifier (an
// account may hold hundreds of datasets, each tested twice per question).
// A match is preceded by no boundary character, so the identifier's leading
// boundary characters are a whole run of the question: only the places where
// such a run stands are looked at, found through the question's runs.
bool ascii_identifier_found(Plan& plan, nb::handle query, std::string_view ident) {
    size_t n = 0;
    while (n < ident.size() && boundary_char((unsigned char)ident[n]))
        ++n;
    char small[64];
    std::string large;
    char* folded_head = small;
    if (n > sizeof small) {
        large.resize(n);
        folded_head = large.data();
    }
    for (size_t i = 0; i < n; ++i)
        folded_head[i] = folded((unsigned char)ident[i]);
    const std::string_view head(folded_head, n);
    if (head.empty()) {
        for (Py_ssize_t at = 0; at < vx::str_len(query); ++at)
            if ((at == 0 || !boundary_char(vx::char_at(query, at - 1))) && stands_at(query, at, ident))
                return true;
        return false;
    }
    const Plan::IdentifierRuns& runs = plan.identifier_runs(query, &index_runs);
    auto found = runs.starts.find(head);
    if (found == runs.starts.end())
        return false;
    if (head.size() == ident.size())
        return true;
    for (Py_ssize_t at : found->second)
        if (stands_at(query, at, ident))
            return true;
    return false;
}

}  // namespace

nb::str identifier_boundary() { return vx::lit(kDefaultBoundary); }

nb::tuple permission_enum_terms() {
    return vx::str_tuple({"可用枚举值", "枚举值", "可选值", "合法值", "允许值", "权限值", "enumerate", "enum"});
}

bool identifier_in_query(Plan& plan, nb::handle query, nb::handle identifier) {
    static constinit vx::Key escape{"escape"}, compile{"compile"}, ignorecase{"IGNORECASE"};
    static constinit vx::Key before{"(?<!"}, close{")"}, after{"(?!"};
    vx::expect_str(query, "query");
    vx::expect_str(identifier, "identifier");
    nb::str ident = plan.normal_form(identifier);
    if (vx::str_len(ident) == 0)
        return false;
    nb::object boundary = op::IDENTIFIER_BOUNDARY.get();
    if (PyUnicode_IS_ASCII(ident.ptr()) && vx::is_str(boundary) &&
        PyUnicode_CompareWithASCIIString(boundary.ptr(), kDefaultBoundary) == 0)
        return ascii_identifier_found(plan, query, vx::utf8(ident));
    nb::object re = op::re.get();
    nb::str pattern = vx::concat({before, boundary, close, vx::call_method(re, escape, ident), after, boundary, close});
    nb::object flags = nb::getattr(re, ignorecase);
    nb::object compiled = vx::call_method(re, compile, pattern, flags);
    return vx::found(compiled, query);
}

nb::list explicit_candidates(Plan& plan, nb::handle query, nb::handle profiles) {
    static constinit vx::Key explicit_alias{"explicit_alias"}, explicit_name{"explicit_name"};
    vx::expect_str(query, "query");
    vx::expect_list(profiles, "profiles");
    nb::list candidates;
    for (nb::handle profile : profiles) {
        nb::object card = vx::item(profile, word::card);
        const bool alias_hit = op::_identifier_in_query(plan, query, vx::item(card, word::dataset_alias));
        const bool name_hit = op::_identifier_in_query(plan, query, vx::item(card, word::dataset_name));
        if (!alias_hit && !name_hit)
            continue;
        nb::object score = alias_hit ? op::EXPLICIT_ALIAS_SCORE.get() : op::EXPLICIT_NAME_SCORE.get();
        candidates.append(candidate_of(card, score, vx::make_list({alias_hit ? explicit_alias : explicit_name})));
    }
    sort_candidates(candidates);
    return candidates;
}

bool permission_enum_requested(nb::handle query) {
    vx::expect_str(query, "query");
    for (nb::handle term : op::PERMISSION_ENUM_TERMS.get())
        if (vx::truth(op::_term_matches(term, query)))
            return true;
    return false;
}

}  // namespace scout
